#pragma once
// What the device offers for showing a document: whether an installed app
// takes documents (the open-in menu has something to offer) and whether the
// system's previewer shows the next document. Set by the simulator
// ("sim/openIn", "sim/preview") and by tests; read by
// DocumentInteractionController.

#include <mutex>

class DocumentServices {
public:
    static DocumentServices& current();

    // True at first: an app on the device opens documents.
    bool openInAvailable() const;
    void setOpenInAvailable(bool available);
    // The next preview request fails to show (once).
    void failNextPreview();
    bool previewFailurePending() const;
    // True (and the failure is used up) when the next preview is to fail.
    bool takePreviewFailure();
    // Back to the first state (tests).
    void reset();

private:
    mutable std::mutex mutex_;  // guards the fields below
    bool openInAvailable_ = true;
    bool failNextPreview_ = false;
};
