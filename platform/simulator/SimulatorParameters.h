#pragma once
// The one reader of sim/ method parameters. Every refusal is a SimulatorError
// that names the parameter, shows the value it was given (as JSON) and says
// what the parameter may be:
//   "ms must be a whole number from 0 to 86400000, not -1"
//   "fail[1] must be \"engineCreation\", \"engineStart\", \"pattern\", \"player\" or \"playerStart\", not \"boom\""
//   "Must provide state: \"active\", \"inactive\" or \"background\""
// A parameter that is absent or null is not given; a method that gives null
// a meaning of its own reads it with `nullable`. Nested objects and array
// elements are named by their path ("options.sourceApplication", "fixes[0].latitude").
// A name the method (or its object) does not take is refused, null-valued or
// not, before the values beside it are read:
//   "unknown parameter heigth; sim/keyboard takes action, height, duration"
//   "unknown parameter options.source; options takes sourceApplication, openInPlace"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Url.h"
#include "platform/simulator/SimulatorMethods.h"

// What a number may be: within [min, max], or above min when `aboveMin`.
struct NumberRange {
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool aboveMin = false;

    static NumberRange any() { return {}; }
    static NumberRange nonNegative() { return {0}; }
    static NumberRange positive() { return {0, std::numeric_limits<double>::infinity(), true}; }
    static NumberRange within(double min, double max) { return {min, max}; }

    bool holds(double value) const;
    // "a number from 0 to 1", "a number of 0 or more", ...
    std::string described() const;
};

struct IntegerRange {
    std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t max = std::numeric_limits<std::int64_t>::max();

    bool holds(std::int64_t value) const { return value >= min && value <= max; }
    std::string described() const;
};

// The texts a parameter may take and what each stands for, in the order the refusal lists them.
template <class T>
using Choices = std::vector<std::pair<std::string, T>>;

// "\"a\", \"b\" or \"c\"", or with `otherwise` last: "\"a\", \"b\" or a whole number".
std::string describedChoices(const std::vector<std::string>& names, const std::string& otherwise = {});

// Refuses the first key (in key order) that is not among `known`, whatever its
// value: "unknown parameter <path>.<key>; <owner> takes <known>" (the key alone
// when `path` is empty; "takes no parameters" when `known` is).
void refuseUnknownNames(const BridgeObject& given, const ParameterNames& known, const std::string& owner,
                        const std::string& path = {});

// Parameters that exclude each other, those of them a request gave, in the
// order the method names them: refuses two or more ("token cannot be given
// with tokenText or error").
void refuseGivenTogether(const std::vector<std::string>& given);

// The value as a 64-bit whole number: an integer, or a floating number that
// is whole (JSON writes 3 and 3.0 alike for many clients) and in range.
std::optional<std::int64_t> wholeNumberOf(const BridgeValue& value);

class SimulatorParameters;

// One parameter: its name and its value (none when absent). Each reader
// answers the value as the asked kind or refuses it; an absent value is
// refused as missing.
class SimulatorParameter {
public:
    SimulatorParameter(std::string name, const BridgeValue* value) : name_(std::move(name)), value_(value) {}

    const std::string& name() const { return name_; }
    // Present (null included).
    bool present() const { return value_ != nullptr; }
    bool isNull() const { return value_ && value_->isNull(); }
    // The value as given; refused as missing when absent.
    const BridgeValue& value() const;

    bool boolean() const;
    std::string text() const;
    // Nothing for null.
    std::optional<std::string> textOrNull() const;
    double number(NumberRange range = NumberRange::any()) const;
    std::int64_t integer(IntegerRange range) const;
    // A text parsed as a URL.
    Url url() const;
    // One of the texts; `otherwise` names what else the method takes, for the refusal.
    template <class T>
    T choice(const Choices<T>& choices, const std::string& otherwise = {}) const;
    // An object the method defines, taking those names only (refused otherwise).
    SimulatorParameters object(const ParameterNames& takes) const;
    // An object of the app's own keys (a notification's data, a defaults
    // domain, a photo's metadata): any key is taken.
    const BridgeObject& dataObject() const;
    // The elements, named "<name>[i]".
    std::vector<SimulatorParameter> array() const;
    std::vector<std::string> texts() const;

    // Refuses the value: "<name> must be <expected>, not <value>" (or "Must provide <name>: <expected>").
    [[noreturn]] void refuse(const std::string& expected) const;

private:
    std::string name_;
    const BridgeValue* value_;
};

// A method's parameters (or a nested object of them).
class SimulatorParameters {
public:
    explicit SimulatorParameters(const BridgeObject& params, std::string path = {})
        : params_(params), path_(std::move(path)) {}

    // Given (present and not null).
    bool given(const std::string& key) const;
    // The parameter, whether given or not (its readers refuse it as missing).
    SimulatorParameter required(const std::string& key) const;
    // Nothing when absent or null.
    std::optional<SimulatorParameter> optional(const std::string& key) const;
    // Nothing when absent; null is handed over.
    std::optional<SimulatorParameter> nullable(const std::string& key) const;

    // Shorthands for optional parameters of one kind.
    std::optional<bool> boolean(const std::string& key) const;
    bool boolean(const std::string& key, bool fallback) const { return boolean(key).value_or(fallback); }
    std::optional<std::string> text(const std::string& key) const;
    std::optional<double> number(const std::string& key, NumberRange range = NumberRange::any()) const;
    std::optional<std::int64_t> integer(const std::string& key, IntegerRange range) const;
    template <class T>
    std::optional<T> choice(const std::string& key, const Choices<T>& choices) const {
        auto parameter = optional(key);
        return parameter ? std::optional<T>(parameter->choice(choices)) : std::nullopt;
    }

    const BridgeObject& values() const { return params_; }
    // The full name of a parameter: "<path>.<key>", or the key alone at the top.
    std::string nameOf(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

private:
    const BridgeObject& params_;
    std::string path_;
};

template <class T>
T SimulatorParameter::choice(const Choices<T>& choices, const std::string& otherwise) const {
    if (const auto* given = value_ ? value_->getString() : nullptr)
        for (const auto& [name, chosen] : choices)
            if (*given == name) return chosen;
    std::vector<std::string> names;
    for (const auto& [name, chosen] : choices) names.push_back(name);
    refuse(describedChoices(names, otherwise));
}

// The name of a value in a table of choices (the first name when none matches).
template <class T>
std::string choiceName(const Choices<T>& choices, const T& value) {
    for (const auto& [name, chosen] : choices)
        if (chosen == value) return name;
    return choices.front().first;
}
