/*
 * Throttles progress: with an unknown total every write emits and restarts the timer; with a known
 * total a write emits only once at least 100 ms of the clock have passed since the last event.
 */
#include "plugins/files/filesystem/ProgressDelegate.h"

void ProgressDelegate::emitProgress(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) {
    const ClockTime now = clock_->now();
    if (totalBytesExpected < 1) {
        emitter(totalBytesWritten, 0);
        lastEmitTimestamp = now;
        return;
    }
    if (lastEmitTimestamp && now - *lastEmitTimestamp < minimumInterval) return;
    emitter(totalBytesWritten, totalBytesExpected);
    lastEmitTimestamp = now;
}
