// The camera plugin over the transport: its methods are reachable and the
// saved-photos album is driven by sim/photoAlbum.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

TEST(CameraE2E, EveryMethodIsReachableAndAnswersNotImplementedForNow) {
    ProgramHarness program;
    for (const char* method : {"takePhoto", "chooseFromGallery", "editURIPhoto", "editPhoto", "recordVideo",
                               "playVideo", "getPhoto", "pickImages", "checkPermissions", "requestPermissions",
                               "pickLimitedLibraryPhotos", "getLimitedLibraryPhotos"}) {
        const auto answer = program.call(std::string("Camera.") + method, {{"quality", 50}});
        EXPECT_EQ(answer["error"]["code"], -32001) << method;
        EXPECT_EQ(answer["error"]["message"], "Not implemented") << method;
    }
    EXPECT_EQ(program.call("Camera.takeVideo")["error"]["code"], -32601);
}

TEST(CameraE2E, TheAlbumFailureIsSetAndCleared) {
    ProgramHarness program;
    EXPECT_EQ(program.call("sim/photoAlbum")["result"],
              (json{{"saved", json::array()}, {"failure", nullptr}, {"pending", 0}}));
    EXPECT_EQ(program.call("sim/photoAlbum", {{"failure", "No space left"}})["result"]["failure"], "No space left");
    EXPECT_EQ(program.call("sim/photoAlbum")["result"]["failure"], "No space left");
    EXPECT_EQ(program.call("sim/photoAlbum", {{"failure", nullptr}})["result"]["failure"], nullptr);
    EXPECT_EQ(program.call("sim/photoAlbum", {{"failure", 7}})["error"]["message"], "failure must be a text or null");
}

}  // namespace
