/*
 * Holds a fixed configuration and a weak delegate. `finish` checks the results against the
 * selection limit and the filter before telling the delegate, so a call that throws leaves the
 * delegate unaware of it.
 */
#include "platform/photos/PhotoPicker.h"

PhotoPickerViewController::PhotoPickerViewController(PhotoPickerConfiguration configuration)
    : configuration_(std::move(configuration)) {}

std::shared_ptr<PhotoPickerViewControllerDelegate> PhotoPickerViewController::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void PhotoPickerViewController::setDelegate(std::weak_ptr<PhotoPickerViewControllerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void PhotoPickerViewController::finish(std::vector<PhotoPickerResult> results) {
    const int limit = configuration_.selectionLimit;
    // A limit of 0 or less means no limit; with a limit of 2, three results throw.
    if (limit > 0 && results.size() > static_cast<std::size_t>(limit))
        throw std::invalid_argument("The picker allows at most " + std::to_string(limit) + " items");
    // The library holds photos only, so a picker for videos alone offers nothing.
    if (configuration_.filter == PhotoPickerFilter::videos && !results.empty())
        throw std::invalid_argument("The picker shows videos only");
    // An empty result list reaches the delegate the same way as a cancellation.
    if (auto d = delegate()) d->pickerDidFinishPicking(*this, results);
}
