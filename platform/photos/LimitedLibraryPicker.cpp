/*
 * Closing puts the optional new selection into the library if the library still exists. It then
 * takes the completion out under the mutex and reads back the resulting selection. Last it
 * dismisses the picker; once dismissed, the completion is posted to the main queue with those
 * identifiers.
 */
#include "platform/photos/LimitedLibraryPicker.h"

#include "platform/foundation/MainQueue.h"
#include "platform/photos/PhotoLibrary.h"

LimitedLibraryPickerViewController::LimitedLibraryPickerViewController(std::weak_ptr<PhotoLibrary> library,
                                                                       Completion completion)
    : library_(std::move(library)), completion_(std::move(completion)) {}

void LimitedLibraryPickerViewController::close(const std::optional<std::vector<std::string>>& selected) {
    auto library = library_.lock();
    if (library && selected) library->setLimitedSelection(*selected);
    Completion completion;
    {
        std::lock_guard lock(completionMutex_);
        completion = std::move(completion_);
        // A moved-from `std::function` is left in an unspecified state; clearing it means a second
        // `close` finds no completion and runs none.
        completion_ = nullptr;
    }
    // The selection is read after it is set, so identifiers unknown to the library are already
    // dropped; if the library is gone, the list is empty.
    auto identifiers = library ? library->limitedSelection() : std::vector<std::string>{};
    // `self` keeps the picker alive until the dismissal callback has run.
    auto self = shared_from_this();
    dismiss(true, [self, completion = std::move(completion), identifiers = std::move(identifiers)]() mutable {
        if (!completion) return;
        MainQueue::shared().async([completion = std::move(completion), identifiers = std::move(identifiers)] {
            completion(identifiers);
        });
    });
}
