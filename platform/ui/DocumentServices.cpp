/*
 * One process-wide DocumentServices holds the open-in flag and a one-shot preview failure, each
 * read and changed under one mutex.
 */
#include "platform/ui/DocumentServices.h"

#include <utility>

DocumentServices& DocumentServices::current() {
    // A function-local static is built once, on first use, even when threads race.
    static DocumentServices services;
    return services;
}

bool DocumentServices::openInAvailable() const {
    std::lock_guard lock(mutex_);
    return openInAvailable_;
}

void DocumentServices::setOpenInAvailable(bool available) {
    std::lock_guard lock(mutex_);
    openInAvailable_ = available;
}

void DocumentServices::failNextPreview() {
    std::lock_guard lock(mutex_);
    failNextPreview_ = true;
}

bool DocumentServices::previewFailurePending() const {
    std::lock_guard lock(mutex_);
    return failNextPreview_;
}

bool DocumentServices::takePreviewFailure() {
    std::lock_guard lock(mutex_);
    // The flag is read and cleared under the same lock, so of two callers only one sees true.
    return std::exchange(failNextPreview_, false);
}

void DocumentServices::reset() {
    std::lock_guard lock(mutex_);
    openInAvailable_ = true;
    failNextPreview_ = false;
}
