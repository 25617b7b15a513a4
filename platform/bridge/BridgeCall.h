#pragma once
// One call from the web application: its options and the way to answer it.
//
// Option readers give nothing (or the fallback) for an absent key or a value
// of another type; null counts as absent. Numbers: `intOption` takes an
// integer, or a finite floating number truncated toward zero; `doubleOption`
// and `floatOption` take integers and floating numbers; booleans are never
// numbers and numbers never booleans.
//
// Answers are accepted from any thread. A promise call is answered once: a
// later answer is dropped and logged, never sent. While kept open, every
// answer goes out as a repeat answer; `setKeepOpen(false)` makes the next
// answer the last. Once the last answer went out, nothing reopens the call:
// `setKeepOpen` does nothing and every later answer is dropped.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"

struct BridgeCallAnswer {
    enum class Kind { resolved, rejected, unimplemented };
    Kind kind = Kind::resolved;
    std::optional<BridgeObject> data;      // resolve's data, or reject's data
    std::string message;                   // reject and unimplemented
    std::optional<std::string> code;       // reject
    std::optional<std::string> error;      // reject: the platform error's description
    bool final = true;                     // false for the repeat answers of a kept-open call
};

class BridgeCall;
using CallPtr = std::shared_ptr<BridgeCall>;

// Where answers go: the runtime's transport, or a test.
class BridgeCallSink {
public:
    virtual ~BridgeCallSink() = default;
    virtual void deliver(const BridgeCall& call, const BridgeCallAnswer& answer) = 0;
};

class BridgeCall {
public:
    BridgeCall(std::string callId, std::string methodName, BridgeObject options, std::shared_ptr<BridgeCallSink> sink);

    const std::string& callId() const { return callId_; }
    const std::string& calledMethodName() const { return methodName_; }
    const BridgeObject& optionMap() const { return options_; }

    std::optional<std::string> stringOption(const std::string& key) const;
    std::string stringOption(const std::string& key, const std::string& fallback) const;
    // Whether the option is there with a value that is neither text nor null:
    // one that `stringOption` reads as absent though the caller gave it.
    bool hasNonTextOption(const std::string& key) const;
    std::optional<bool> boolOption(const std::string& key) const;
    bool boolOption(const std::string& key, bool fallback) const;
    std::optional<std::int64_t> intOption(const std::string& key) const;
    std::int64_t intOption(const std::string& key, std::int64_t fallback) const;
    std::optional<double> doubleOption(const std::string& key) const;
    double doubleOption(const std::string& key, double fallback) const;
    std::optional<float> floatOption(const std::string& key) const;
    float floatOption(const std::string& key, float fallback) const;
    std::optional<BridgeArray> arrayOption(const std::string& key) const;
    BridgeArray arrayOption(const std::string& key, const BridgeArray& fallback) const;
    std::optional<BridgeObject> objectOption(const std::string& key) const;
    BridgeObject objectOption(const std::string& key, const BridgeObject& fallback) const;

    void resolve();
    void resolve(BridgeObject data);
    void reject(const std::string& message, std::optional<std::string> code = std::nullopt,
                std::optional<std::string> error = std::nullopt, std::optional<BridgeObject> data = std::nullopt);
    void rejectUnimplemented(std::optional<std::string> message = std::nullopt);

    void setKeepOpen(bool keepOpen);
    bool isKeptOpen() const;
    // True once the last answer went out.
    bool isFinished() const;
    // Ends a kept-open call that never gave its last answer (the runtime's
    // release of a retained call): the last answer is an empty resolve.
    void release();
    // Ends the call with a rejection as its last answer, whatever keep-open
    // says (the transport's end of input). One step under the call's lock:
    // no `setKeepOpen` or answer of another thread comes between deciding
    // that this answer is the last and sending it. False, and nothing sent,
    // when the last answer had gone out already.
    bool end(const std::string& message);

private:
    // `last`: final whatever keep-open says. False when the answer was dropped.
    bool answer(BridgeCallAnswer answer, bool last = false);

    std::string callId_;
    std::string methodName_;
    BridgeObject options_;
    std::shared_ptr<BridgeCallSink> sink_;
    std::mutex answerOrder_;    // held by one answer from its turn through its delivery; taken before mutex_
    mutable std::mutex mutex_;  // guards keepOpen_ and finished_
    bool keepOpen_ = false;
    bool finished_ = false;
};

// The text of the runtime's standard not-implemented answer.
inline const std::string kNotImplementedMessage = "Not implemented";
