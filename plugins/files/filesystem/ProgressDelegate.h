#pragma once
// The progress of one download as "progress" events: every write while the
// length is unknown, at most one per 0.1 s of the clock while it is known
// (so the last write can go unreported). Used by the download's thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"

class ProgressDelegate {
public:
    // Bytes written so far and the expected total (0 when unknown).
    using Emitter = std::function<void(std::int64_t bytes, std::int64_t contentLength)>;

    static constexpr std::chrono::milliseconds minimumInterval{100};

    ProgressDelegate(Emitter emitter, std::shared_ptr<const Clock> clock)
        : emitter(std::move(emitter)), clock_(std::move(clock)) {}

    // A write happened: the total written and the expected total (below 1
    // when unknown, as for a body that was decoded).
    void emitProgress(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected);

    Emitter emitter;
    // When the last event went out; none before the first.
    std::optional<ClockTime> lastEmitTimestamp;

private:
    std::shared_ptr<const Clock> clock_;
};
