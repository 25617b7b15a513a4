// The end of input over the transport, run many times on fresh devices: a
// call whose work was done just before the end gets its own answer, one that
// still waits for input (a screen up, an open watch) is ended, and every
// request gets exactly one final answer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/CameraE2ESupport.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/images/ImageFixtures.h"

namespace {

using json = nlohmann::json;

// Each row of the tests below is repeated this many times, each run on its own device folder, so
// the order in which the last call's work and the end of input land can differ from run to run.
constexpr int kRuns = 50;

// The whole error object is compared, so the code, the message and an empty "data" object must all
// match for a call that the end of input ended.
const json kInputEnded{{"code", -32000}, {"message", "Input ended before the call was answered"}, {"data", json::object()}};

class EndOfInputE2E : public DeviceRootTest {
protected:
    // The prefix names the temporary folder that root_ points at; each run makes its own subfolder
    // in it.
    EndOfInputE2E() : DeviceRootTest("pellora-end-of-input-e2e-") {}

    // A fresh device for one run: the camera's usage keys and a photo in Documents.
    std::filesystem::path freshDevice(const std::string& run) {
        // Each run gets a folder under root_ named after the run, so no run sees the files of an
        // earlier one.
        const auto root = root_ / run;
        const auto device = root / "device";
        std::filesystem::create_directories(device / "bundle");
        std::filesystem::create_directories(device / "home/Documents");
        // The bundle's Info.json is written as one JSON object holding the camera's three usage
        // keys.
        std::ofstream(device / "bundle/Info.json") << json{{"NSPhotoLibraryAddUsageDescription", "Save"},
                                                           {"NSPhotoLibraryUsageDescription", "Pick"},
                                                           {"NSCameraUsageDescription", "Take"}}
                                                          .dump();
        // A small JPEG from the image fixtures is written byte for byte into Documents; the
        // limited-library test adds it to the photo library.
        const auto photo = encodeTestJpeg(blockImage(2, 1));
        std::ofstream(device / "home/Documents/shared.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
        // The folder above "device" is returned, because the harness options take that folder as
        // their root.
        return root;
    }
    ProgramHarness& start(const std::string& run) {
        // The previous run's program is ended before the next one is made, so two programs never
        // share the root at once.
        program_.reset();
        ProgramHarness::Options options;
        options.root = freshDevice(run);
        program_ = std::make_unique<ProgramHarness>(options);
        return *program_;
    }
};

// Once the program has ended: the request's final answer, which must be its only one.
json onlyAnswer(ProgramHarness& program, int id) {
    // When the program has already exited, the only answers left to read are the ones it wrote
    // before the end.
    auto answer = program.waitForAnswer(id);
    // A second wait for the same id must throw; if it returned instead, the request had two
    // answers.
    EXPECT_THROW(program.waitForAnswer(id), std::runtime_error) << "a second answer to " << id;
    return answer;
}

TEST_F(EndOfInputE2E, APhotoPickedJustBeforeTheEndIsAnsweredWithThePhoto) {
    const struct {
        const char* source;
        const char* screen;
        const char* simulator;
        json finish;  // null: the user never finishes, the picker is still up at the end
    } rows[] = {
        {"PHOTOS", "PhotoPicker", "sim/photoPicker", {{"action", "finish"}, {"images", {{{"width", 64}, {"height", 48}}}}}},
        {"CAMERA", "ImagePicker", "sim/imagePicker", {{"action", "finish"}, {"image", {{"width", 64}, {"height", 48}}}}},
        {"PHOTOS", "PhotoPicker", "sim/photoPicker", nullptr},
    };
    for (const auto& row : rows) {
        for (int run = 0; run < kRuns; ++run) {
            // The name is, for example, "PHOTOS-up-7" for the row that is never finished and
            // "PHOTOS-7" for the one that is, so the two PHOTOS rows get their own folders and
            // traces.
            const std::string name = std::string(row.source) + (row.finish.is_null() ? "-up-" : "-") + std::to_string(run);
            SCOPED_TRACE(name);
            auto& program = start(name);
            program.call("sim/device", {{"simulator", false}});
            program.call("sim/cameraAuthorisation", {{"photos", "authorized"}});
            int photo = program.send("Camera.getPhoto", {{"source", row.source}});
            // Waiting for the screen ensures the end of input comes while the picker is up, not
            // before it has been shown.
            waitForPresented(program, row.screen);
            // The simulator's finish is a call that is awaited, so the photo work is done before
            // the input is closed.
            if (!row.finish.is_null()) program.call(row.simulator, row.finish);
            // Closing the input is the end being tested; the program must still exit with 0.
            program.closeInput();
            ASSERT_EQ(program.waitForExit(), 0);

            auto answer = onlyAnswer(program, photo);
            if (row.finish.is_null()) {
                EXPECT_EQ(answer["error"], kInputEnded) << answer;
            } else {
                ASSERT_TRUE(answer.contains("result")) << answer;
                EXPECT_TRUE(answer["result"].contains("base64String"));
                EXPECT_EQ(answer["result"]["format"], "jpeg");
            }
        }
    }
}

TEST_F(EndOfInputE2E, LimitedLibraryPhotosFetchedJustBeforeTheEndAreAnswered) {
    const struct {
        const char* method;
        bool picker;  // the user shares the photo in the limited-library picker
    } rows[] = {{"Camera.getLimitedLibraryPhotos", false}, {"Camera.pickLimitedLibraryPhotos", true}};
    for (const auto& row : rows) {
        for (int run = 0; run < kRuns; ++run) {
            const std::string name = std::string(row.picker ? "pick-" : "get-") + std::to_string(run);
            SCOPED_TRACE(name);
            auto& program = start(name);
            // The photo library answers with the ids it added; exactly one id is expected for the
            // one photo.
            const auto added = program.call("sim/photoLibrary", {{"add", {"home/Documents/shared.jpg"}}})["result"]["added"];
            ASSERT_EQ(added.size(), 1u);
            // For the plain fetch the photo is selected beforehand, while the picker row shares it
            // through the picker instead.
            if (!row.picker) program.call("sim/photoLibrary", {{"selected", added}});
            program.call("sim/cameraAuthorisation", {{"photos", "limited"}});
            int id = program.send(row.method);
            if (row.picker) {
                waitForPresented(program, "LimitedLibraryPicker");
                // Closing the picker with the photo selected completes the pick before the end of
                // input.
                program.call("sim/limitedPicker", {{"action", "close"}, {"selected", added}});
            }
            program.closeInput();
            ASSERT_EQ(program.waitForExit(), 0);

            auto answer = onlyAnswer(program, id);
            ASSERT_TRUE(answer.contains("result")) << answer;
            EXPECT_EQ(answer["result"]["photos"].size(), 1u) << answer;
        }
    }
}

// Services off, the permission undecided: the position calls are refused
// while the watch stays open, until the end ends it.
TEST_F(EndOfInputE2E, AWatchLeftOpenGetsExactlyOneFinalAnswerAfterItsErrors) {
    // The whole input is built first and given to the program at once, so the end of input follows
    // right after the fourth request.
    std::string input;
    auto request = [&](int id, const std::string& method, const json& params) {
        input += json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
    };
    request(1, "sim/locationServices", {{"enabled", false}});
    request(2, "Geolocation.getCurrentPosition", {{"timeout", 100}});
    request(3, "Geolocation.watchPosition", {{"timeout", 100}});
    request(4, "Geolocation.requestPermissions", json::object());
    // With location services off, this is the code expected in the position errors.
    const std::string disabled = "QV-PLUG-GLOC-0007";

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto root = root_ / ("watch-" + std::to_string(run));
        // Unlike the other tests, this one runs the program to completion and reads its whole
        // standard output afterwards.
        auto result = runProgram({"--root", root.string(), "--manual-clock"}, input);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;

        std::map<int, json> finals;
        std::map<int, int> times;
        int watchErrors = 0;
        std::istringstream out(result.standardOutput);
        for (std::string line; std::getline(out, line);) {
            const auto message = json::parse(line);
            // Callback notifications may only come from the watch (id 3), and each one must carry
            // the disabled-services error.
            if (message.value("method", "") == "callback") {
                const auto& params = message["params"];
                EXPECT_EQ(params["id"], 3) << line;
                // The output is read in order, so a callback seen after id 3 has been counted came
                // after the watch's final answer.
                EXPECT_EQ(times.count(3), 0u) << "a callback after the watch's final answer: " << line;
                EXPECT_EQ(params["error"]["data"]["code"], disabled) << line;
                ++watchErrors;
                continue;
            }
            // Every line that is not a callback must be an answer with an id.
            ASSERT_TRUE(message.contains("id")) << line;
            const int id = message["id"];
            ++times[id];
            finals[id] = message;
        }
        // Each of the four requests must be answered exactly once, and no other id may be
        // answered.
        EXPECT_EQ(times, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}})) << result.standardOutput;
        EXPECT_GE(watchErrors, 1) << result.standardOutput;
        EXPECT_TRUE(finals[1].contains("result"));
        EXPECT_EQ(finals[2]["error"]["data"]["code"], disabled);
        // Only the watch is still open at the end, so only its final answer is the end-of-input
        // error.
        EXPECT_EQ(finals[3]["error"], kInputEnded) << finals[3];
        EXPECT_EQ(finals[4]["error"]["data"]["code"], disabled);
    }
}

}  // namespace
