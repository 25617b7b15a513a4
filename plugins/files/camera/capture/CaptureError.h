#pragma once
// The capture library's errors: a case and its text. A case's number is its
// place in the enumeration, counted from 0, and never changes: the web
// application sees it in the camera's error codes.

#include <stdexcept>
#include <string>

enum class CaptureErrorCase {
    cameraUnavailable,           // 0
    cameraAccessDenied,          // 1
    photoLibraryAccessDenied,    // 2
    userCancelled,               // 3
    invalidTakePhotoOptions,     // 4
    photoCaptureFailed,          // 5
    invalidEditInput,            // 6
    editFailed,                  // 7
    fileWriteFailed,             // 8
    presentationFailed,          // 9
    saveToGalleryFailed,         // 10
    invalidRecordVideoOptions,   // 11
    videoCaptureFailed,          // 12
    mediaNotFound,               // 13
    invalidGalleryOptions,       // 14
    galleryItemLoadFailed,       // 15
    unsupportedMediaType,        // 16
    videoPlaybackError,          // 17
    mediaResultConversion,       // 18
};

class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(CaptureErrorCase errorCase);

    CaptureErrorCase errorCase() const { return case_; }
    int code() const { return static_cast<int>(case_); }
    std::string localizedDescription() const { return what(); }

private:
    CaptureErrorCase case_;
};

// The case's text.
std::string captureErrorDescription(CaptureErrorCase errorCase);
