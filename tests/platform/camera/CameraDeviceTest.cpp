// The cameras' authorisation with a scripted prompt, and their availability.
#include "platform/camera/CameraDevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Replies arrive on another thread than the test's, so the mutex guards both vectors, which are
// filled in step for each reply.
struct Replies {
    std::mutex mutex;
    std::vector<bool> granted;
    std::vector<std::thread::id> threads;
    void add(bool answer) {
        std::lock_guard lock(mutex);
        granted.push_back(answer);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(CameraDevice, ThePromptAnswerBecomesTheStatusAndLaterRequestsShowNoPrompt) {
    CameraDevice camera;
    Replies replies;
    // The first request takes the scripted answer and it becomes the status, so the second request
    // replies from that status; both get false, and requests() counts both.
    camera.authorisation().setAnswer(AVAuthorizationStatus::denied);
    camera.requestAccess([&](bool granted) { replies.add(granted); });
    camera.authorisation().setAnswer(AVAuthorizationStatus::authorized);  // too late: the status is set
    camera.requestAccess([&](bool granted) { replies.add(granted); });
    // Blocks until the replies due so far are delivered, so the vectors are read without a race.
    camera.authorisation().waitForReplies();
    EXPECT_EQ(replies.granted, (std::vector<bool>{false, false}));
    EXPECT_EQ(camera.authorizationStatus(), AVAuthorizationStatus::denied);
    EXPECT_EQ(camera.authorisation().requests(), 2u);
    EXPECT_NE(replies.threads[0], std::this_thread::get_id());  // on the reply thread

    // setStatus changes the status itself rather than the scripted answer, and the next request
    // replies true from it.
    camera.authorisation().setStatus(AVAuthorizationStatus::authorized);  // changed in the settings
    camera.requestAccess([&](bool granted) { replies.add(granted); });
    camera.authorisation().waitForReplies();
    EXPECT_TRUE(replies.granted.back());
}

TEST(CameraDevice, APendingPromptWaitsForTheUser) {
    CameraDevice camera;
    Replies replies;
    // No answer leaves the prompt open: both requests wait unanswered and the status stays
    // notDetermined.
    camera.authorisation().setAnswer(std::nullopt);
    camera.requestAccess([&](bool granted) { replies.add(granted); });
    camera.requestAccess([&](bool granted) { replies.add(granted); });
    camera.authorisation().waitForReplies();
    EXPECT_TRUE(replies.granted.empty());
    EXPECT_EQ(camera.authorisation().waitingPrompts(), 2u);
    EXPECT_EQ(camera.authorizationStatus(), AVAuthorizationStatus::notDetermined);

    // Answering later settles every waiting prompt, here both with true, and sets the status.
    camera.authorisation().setAnswer(AVAuthorizationStatus::authorized);
    camera.authorisation().waitForReplies();
    EXPECT_EQ(replies.granted, (std::vector<bool>{true, true}));
    EXPECT_EQ(camera.authorisation().waitingPrompts(), 0u);
    EXPECT_EQ(camera.authorizationStatus(), AVAuthorizationStatus::authorized);
}

TEST(CameraDevice, CamerasAreAvailableOnlyWhenTheDeviceHasACamera) {
    CameraDevice camera;
    EXPECT_TRUE(camera.isCameraAvailable());
    // Going by the checks, the second flag is the front camera and the third the rear, and a false
    // first flag makes no camera available, the rear included.
    camera.setCameras({true, false, true});
    EXPECT_FALSE(camera.isCameraDeviceAvailable(CameraDevicePosition::front));
    EXPECT_TRUE(camera.isCameraDeviceAvailable(CameraDevicePosition::rear));
    camera.setCameras({false, true, true});
    EXPECT_FALSE(camera.isCameraAvailable());
    EXPECT_FALSE(camera.isCameraDeviceAvailable(CameraDevicePosition::rear));
}

}  // namespace
