#pragma once
// The photo picker: the user picks up to the configuration's selection limit
// of items from the photo library (0: any number). Picking ends with the
// delegate's finish callback, with no result when the user cancelled; the
// delegate dismisses the picker. What the user picks comes from a test or
// "sim/photoPicker".

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/photos/ItemProvider.h"
#include "platform/ui/PresentationController.h"

class PhotoLibrary;

enum class PhotoPickerFilter { any, images, videos };

struct PhotoPickerConfiguration {
    // Results carry asset identifiers only when the picker works on a library.
    std::shared_ptr<PhotoLibrary> photoLibrary;
    int selectionLimit = 1;  // 0: no limit
    PhotoPickerFilter filter = PhotoPickerFilter::any;
};

struct PhotoPickerResult {
    std::shared_ptr<ItemProvider> itemProvider;
    std::optional<std::string> assetIdentifier;
};

class PhotoPickerViewController;

class PhotoPickerViewControllerDelegate {
public:
    virtual ~PhotoPickerViewControllerDelegate() = default;
    virtual void pickerDidFinishPicking(PhotoPickerViewController& picker, const std::vector<PhotoPickerResult>& results) = 0;
};

class PhotoPickerViewController : public PopoverPresentableViewController {
public:
    explicit PhotoPickerViewController(PhotoPickerConfiguration configuration);

    const PhotoPickerConfiguration& configuration() const { return configuration_; }
    std::shared_ptr<PhotoPickerViewControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<PhotoPickerViewControllerDelegate> delegate);
    std::string typeName() const override { return "PhotoPicker"; }

    // The user's side: ends picking with these results (none: cancelled).
    // Throws std::invalid_argument for more results than the selection limit
    // allows, or for results that do not pass the filter (nothing happens then).
    void finish(std::vector<PhotoPickerResult> results);

private:
    // Gone with the screen below it: cancelled (no result).
    void leftWithPresenter() override { finish({}); }
    const PhotoPickerConfiguration configuration_;
    mutable std::mutex delegateMutex_;  // guards delegate_
    std::weak_ptr<PhotoPickerViewControllerDelegate> delegate_;
};
