#pragma once
// The image picker: takes a photo (or a video) with a camera, or picks one
// from the library, optionally letting the user edit it. The user cancels or
// finishes with the picked media's information (a test or "sim/imagePicker");
// the delegate hears it and dismisses the picker.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/CameraDevice.h"
#include "platform/foundation/Url.h"
#include "platform/photos/ItemProvider.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PlatformImage.h"
#include "platform/ui/PresentationController.h"
#include "platform/values/BridgeValue.h"

// The platform's numbers.
enum class ImagePickerSourceType { photoLibrary = 0, camera = 1, savedPhotosAlbum = 2 };

inline const std::string kMovieTypeIdentifier = "public.movie";

// What the picker hands its delegate; every entry may be absent.
struct ImagePickerMediaInfo {
    std::optional<std::string> mediaType;          // "public.image" or "public.movie"
    std::optional<PlatformImage> originalImage;
    std::optional<PlatformImage> editedImage;      // only when editing is allowed
    std::optional<BridgeObject> mediaMetadata;     // properties of a camera photo
    std::optional<PhotoAsset> asset;               // a photo picked from the library
    std::optional<Url> mediaUrl;                   // a recorded video

    bool empty() const {
        return !mediaType && !originalImage && !editedImage && !mediaMetadata && !asset && !mediaUrl;
    }
};

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                    const ImagePickerMediaInfo& info) = 0;
};

class ImagePickerController : public PopoverPresentableViewController {
public:
    // The camera source needs a camera (CameraDevice); the library is always there.
    static bool isSourceTypeAvailable(ImagePickerSourceType source);
    static bool isCameraDeviceAvailable(CameraDevicePosition position);

    struct Settings {
        ImagePickerSourceType sourceType = ImagePickerSourceType::photoLibrary;
        bool allowsEditing = false;
        // The rear camera unless one is chosen (only for the camera source).
        CameraDevicePosition cameraDevice = CameraDevicePosition::rear;
        std::vector<std::string> mediaTypes{kImageTypeIdentifier};
        double videoMaximumDuration = 600;  // seconds
    };
    Settings settings() const;
    void setSettings(Settings settings);

    std::shared_ptr<ImagePickerControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate);
    std::string typeName() const override { return "ImagePicker"; }

    // The user's side: the delegate hears of it.
    void cancel();
    void finish(const ImagePickerMediaInfo& info);

private:
    // Gone with the screen below it: cancelled.
    void leftWithPresenter() override { cancel(); }
    mutable std::mutex pickerMutex_;  // guards settings_ and delegate_
    Settings settings_;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};
