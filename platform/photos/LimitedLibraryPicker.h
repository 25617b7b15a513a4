#pragma once
// The limited-library picker: the screen on which a user with limited
// access changes which photos the app may see. Shown by
// PhotoLibrary::presentLimitedLibraryPicker; the user closes it (a test or
// "sim/limitedPicker"), optionally with a new selection, and the library's
// completion then hears the selected identifiers.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

class PhotoLibrary;

class LimitedLibraryPickerViewController : public ViewController {
public:
    using Completion = std::function<void(std::vector<std::string>)>;

    LimitedLibraryPickerViewController(std::weak_ptr<PhotoLibrary> library, Completion completion);

    std::shared_ptr<PhotoLibrary> library() const { return library_.lock(); }
    std::string typeName() const override { return "LimitedLibraryPicker"; }

    // The user's side: `selected` (when given) becomes the library's limited
    // selection; the picker is dismissed, then the completion runs once, on
    // a later turn of the main queue.
    void close(const std::optional<std::vector<std::string>>& selected);

private:
    // Gone with the screen below it: closed with the selection unchanged.
    void leftWithPresenter() override { close(std::nullopt); }

    const std::weak_ptr<PhotoLibrary> library_;
    std::mutex completionMutex_;  // guards completion_
    Completion completion_;
};
