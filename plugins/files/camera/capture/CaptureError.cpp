/*
 * Builds capture errors whose message is the fixed English text of their case, so what() and
 * localizedDescription give the same text while code gives the case's index.
 */
#include "plugins/files/camera/capture/CaptureError.h"

// The text is computed before the base is built, since runtime_error takes its message at
// construction.
CaptureError::CaptureError(CaptureErrorCase errorCase)
    : std::runtime_error(captureErrorDescription(errorCase)), case_(errorCase) {}

std::string captureErrorDescription(CaptureErrorCase errorCase) {
    // Each enumerator has a case that returns directly; a value outside the enumeration, such as
    // one cast from an unknown integer, falls through the switch.
    switch (errorCase) {
    case CaptureErrorCase::cameraUnavailable: return "The camera is not available on this device";
    case CaptureErrorCase::cameraAccessDenied: return "Access to the camera was denied";
    case CaptureErrorCase::photoLibraryAccessDenied: return "Access to the photo library was denied";
    case CaptureErrorCase::userCancelled: return "The user cancelled";
    case CaptureErrorCase::invalidTakePhotoOptions: return "The options for taking a photo are invalid";
    case CaptureErrorCase::photoCaptureFailed: return "The photo could not be taken";
    case CaptureErrorCase::invalidEditInput: return "The image to edit is invalid";
    case CaptureErrorCase::editFailed: return "The photo could not be edited";
    case CaptureErrorCase::fileWriteFailed: return "The media file could not be written";
    case CaptureErrorCase::presentationFailed: return "The screen could not be shown";
    case CaptureErrorCase::saveToGalleryFailed: return "The media could not be saved to the gallery";
    case CaptureErrorCase::invalidRecordVideoOptions: return "The options for recording a video are invalid";
    case CaptureErrorCase::videoCaptureFailed: return "The video could not be recorded";
    case CaptureErrorCase::mediaNotFound: return "The media file does not exist";
    case CaptureErrorCase::invalidGalleryOptions: return "The gallery options are invalid";
    case CaptureErrorCase::galleryItemLoadFailed: return "A picked item could not be loaded";
    case CaptureErrorCase::unsupportedMediaType: return "The media type is not supported";
    case CaptureErrorCase::videoPlaybackError: return "The video could not be played";
    case CaptureErrorCase::mediaResultConversion: return "The media result could not be converted";
    }
    // Reached only for values no case names, such as static_cast<CaptureErrorCase>(19).
    return "Unknown capture error";
}
