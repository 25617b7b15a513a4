// The sim/ methods refuse a parameter of the wrong type or out of its range,
// naming the parameter, the value they got and what it may be, and a
// parameter name they do not take, naming it and the names they take.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/e2e/CameraE2ESupport.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// One request that must be refused, with the exact error message it must produce.
struct Refusal {
    const char* method;
    json params;
    const char* message;
};

// All rows go to one program in order, and that program's state is checked after the last, so a
// row that changed anything would show there. Messages are compared whole: a text value is quoted,
// other values print as json dumps them, so 1e20 appears as 1e+20 and -1 as -1. Some rows carry
// valid values and are refused for the state instead, such as sim/share with no sheet shown.
const Refusal kRefusals[] = {
    {"sim/haptics", {{"supportsHaptics", "yes"}}, R"(supportsHaptics must be true or false, not "yes")"},
    {"sim/haptics", {{"fail", {"engineStart", "boom"}}},
     R"(fail[1] must be "engineCreation", "engineStart", "pattern", "player" or "playerStart", not "boom")"},
    {"sim/haptics", {{"fail", "pattern"}}, R"(fail must be an array, not "pattern")"},
    {"sim/share", {{"completed", "yes"}}, R"(completed must be true or false, not "yes")"},
    {"sim/advanceClock", {{"ms", -1}}, "ms must be a whole number from 0 to 86400000, not -1"},
    {"sim/advanceClock", {{"ms", 1.5}}, "ms must be a whole number from 0 to 86400000, not 1.5"},
    {"sim/advanceClock", json::object(), "Must provide ms: a whole number from 0 to 86400000"},
    {"sim/appState", {{"state", "asleep"}}, R"(state must be "active", "inactive" or "background", not "asleep")"},
    {"sim/openUrl", {{"url", "not a url"}}, R"(url must be a URL, not "not a url")"},
    {"sim/openUrl", {{"url", "app:x"}, {"options", {{"openInPlace", 1}}}}, "options.openInPlace must be true or false, not 1"},
    {"sim/keyboard", {{"action", "willShow"}, {"height", "tall"}}, R"(height must be a number of 0 or more, not "tall")"},
    {"sim/keyboard", {{"action", "explode"}},
     R"(action must be "willShow", "didShow", "willHide" or "didHide", not "explode")"},
    {"sim/resize", {{"width", -5}, {"height", 10}}, "width must be a number of 0 or more, not -5"},
    {"sim/device", {{"batteryLevel", 2}}, "batteryLevel must be a number from 0 to 1, not 2"},
    {"sim/device", {{"width", 100}}, "Must provide height: a number above 0"},
    {"sim/device", {{"languages", {"de", 3}}}, "languages[1] must be a text, not 3"},
    {"sim/device", {{"vendorId", "x"}}, R"(vendorId must be a UUID text or null, not "x")"},
    {"sim/device", {{"vendorId", 3}}, "vendorId must be a UUID text or null, not 3"},
    {"sim/orientation", {{"value", 7}}, "value must be a whole number from 0 to 6, not 7"},
    {"sim/browser", {{"action", true}},
     R"(action must be "load", "loadFailed", "done", "dismiss" or "dismissPopover", not true)"},
    {"sim/location", {{"latitude", 91}, {"longitude", 0}}, "latitude must be a number from -90 to 90, not 91"},
    {"sim/location", {{"fixes", {{{"latitude", 1}, {"longitude", "x"}}}}},
     R"(fixes[0].longitude must be a number from -180 to 180, not "x")"},
    {"sim/locationServices", {{"enabled", "on"}}, R"(enabled must be true or false, not "on")"},
    {"sim/locationAuthorisation", {{"status", true}},
     R"(status must be "notDetermined", "restricted", "denied", "always", "whenInUse" or a whole number, not true)"},
    {"sim/keychain", {{"fail", {{"operation", "add"}, {"status", 0}}}},
     "fail.status must be a non-zero status from -2147483648 to 2147483647, not 0"},
    {"sim/biometric", {{"answer", 3}}, R"(answer must be "success", "pending", a negative error code or an error object, not 3)"},
    {"sim/cameraAvailable", {{"front", "no"}}, R"(front must be true or false, not "no")"},
    {"sim/pushSettings", {{"grant", 1}}, "grant must be true or false, not 1"},
    {"sim/screenCapture", {{"captured", "yes"}}, R"(captured must be true or false, not "yes")"},
    {"sim/openIn", {{"available", "no"}}, R"(available must be true or false, not "no")"},
    {"sim/defaults", {{"global", {1, 2}}}, "global must be an object, not [1,2]"},
    {"sim/photoAlbum", {{"failure", 3}}, "failure must be a text or null, not 3"},
    // Every parameter is checked, whichever path the others choose, before anything changes.
    {"sim/keychain",
     {{"add", {{"service", "app.pellora.shell"}, {"account", "old"}, {"value", "legacy"}}},
      {"fail", {{"operation", "copy"}, {"status", 0}}}},
     "fail.status must be a non-zero status from -2147483648 to 2147483647, not 0"},
    {"sim/pushRegistration", {{"token", "00ff"}, {"error", 5}}, "error must be a text, not 5"},
    {"sim/pushRegistration", {{"tokenText", "x"}, {"failWithoutError", "yes"}},
     R"(failWithoutError must be true or false, not "yes")"},
    {"sim/pushRegistration", {{"token", "00ff"}, {"tokenText", "x"}, {"error", "denied"}},
     "token cannot be given with tokenText or error"},
    {"sim/location", {{"fixes", json::array()}, {"latitude", "x"}}, R"(latitude must be a number from -90 to 90, not "x")"},
    {"sim/location", {{"fixes", json::array()}, {"latitude", 1}, {"longitude", 2}},
     "fixes cannot be given with latitude or longitude"},
    {"sim/share", {{"activityType", "x"}}, "No share sheet is shown"},
    // The parameters are checked before whether the screen they act on is up.
    {"sim/actionSheet", {{"choice", true}},
     R"(choice must be "photos", "camera", "cancel" or an action's index, not true)"},
    {"sim/actionSheet", {{"choice", -1}}, "choice must be a whole number of 0 or more, not -1"},
    {"sim/photoPicker", {{"images", {{{"width", "x"}, {"height", 2}}}}},
     R"(images[0].width must be a whole number from 1 to 4096, not "x")"},
    // Beside a library photo a generated image's keys go unused, but their values are checked all the same.
    {"sim/photoPicker", {{"images", {{{"asset", "x"}, {"orientation", 9}}}}},
     "images[0].orientation must be a whole number from 1 to 8, not 9"},
    {"sim/imagePicker", {{"image", 3}}, "image must be a file path or {width, height}, not 3"},
    {"sim/actionSheet", {{"choice", "camera"}}, "No action sheet is shown"},
    {"sim/actionSheet", {{"choice", 1e20}}, "choice must be a whole number of 0 or more within 64 bits, not 1e+20"},
    {"sim/advanceClock", {{"ms", 9.1e18}}, "ms must be a whole number from 0 to 86400000, not 9.1e+18"},
    {"sim/pushDeliver", {{"notification", {{"id", "n"}, {"badge", 1e20}}}},
     "notification.badge must be a whole number within 64 bits, not 1e+20"},
    {"sim/photoLibrary", {{"selected", {"bogus"}}}, R"(selected[0] must be the identifier of an asset in the library, not "bogus")"},
    {"sim/limitedPicker", {{"selected", {"bogus"}}}, R"(selected[0] must be the identifier of an asset in the library, not "bogus")"},
    // A name the method does not take, checked before the values and the screen.
    {"sim/advanceClock", {{"ms", 10}, {"msec", 10}}, "unknown parameter msec; sim/advanceClock takes ms"},
    {"sim/openUrl", {{"url", "app:x"}, {"options", {{"source", "com.mail"}}}},
     "unknown parameter options.source; options takes sourceApplication, openInPlace"},
    {"sim/location", {{"fixes", {{{"latitude", 1}, {"longitude", 2}, {"altitud", 3}}}}},
     "unknown parameter fixes[0].altitud; fixes[0] takes latitude, longitude, accuracy, altitude, altitudeAccuracy, "
     "speed, course, timestamp"},
    {"sim/location", {{"latitude", 1}, {"longitude", "x"}, {"lat", 1}},
     "unknown parameter lat; sim/location takes latitude, longitude, accuracy, altitude, altitudeAccuracy, speed, "
     "course, timestamp, fixes"},
    {"sim/photoPicker", {{"action", "cancel"}, {"images", {{{"width", 4}, {"height", 4}, {"colour", "red"}}}}},
     "unknown parameter images[0].colour; images[0] takes asset, width, height, orientation"},
    {"sim/imagePicker", {{"image", {{"width", 4}, {"height", 4}, {"asset", "x"}}}},
     "unknown parameter image.asset; image takes width, height, orientation"},
    {"sim/imagePicker", {{"action", "finish"}, {"imageFile", "a.jpg"}},
     "unknown parameter imageFile; sim/imagePicker takes action, image, edited, metadata, asset, video"},
};

// A name the method does not take, and the method whose answer would show the refused request's change.
struct UnknownName {
    const char* method;
    json params;
    const char* message;
    // The simulator method read before and after the refused call; its answer must not change.
    const char* read;
};

// Each row goes to one program, with the read method's answer compared before and after;
// pushSettings and pushDeliver are read through sim/pushState, the method whose answer would show
// their change.
const UnknownName kUnknownNames[] = {
    {"sim/device", {{"language", {"de-DE"}}},
     "unknown parameter language; sim/device takes idiom, width, height, vendorId, name, systemVersion, languages, "
     "batteryLevel, batteryState, simulator",
     "sim/device"},
    // Given with null, a name counts all the same; the known names beside it change nothing.
    {"sim/device", {{"languages", {"de-DE"}}, {"batteryLevel", 0.5}, {"batteryLevl", nullptr}},
     "unknown parameter batteryLevl; sim/device takes idiom, width, height, vendorId, name, systemVersion, languages, "
     "batteryLevel, batteryState, simulator",
     "sim/device"},
    {"sim/orientation", {{"value", 3}, {"sytemVersion", 16}},
     "unknown parameter sytemVersion; sim/orientation takes value, systemVersion, geometryError", "sim/orientation"},
    {"sim/openIn", {{"available", false}, {"Action", "dismiss"}},
     "unknown parameter Action; sim/openIn takes available, action", "sim/openIn"},
    {"sim/photoAlbum", {{"failure", "disk full"}, {"code", -1}}, "unknown parameter code; sim/photoAlbum takes failure",
     "sim/photoAlbum"},
    {"sim/defaults", {{"global", {{"units", "metric"}}}, {"globals", json::object()}},
     "unknown parameter globals; sim/defaults takes global, registration", "sim/defaults"},
    {"sim/pushSettings", {{"grant", false}, {"status", "denied"}, {"verbose", true}},
     "unknown parameter verbose; sim/pushSettings takes status, grant, error", "sim/pushState"},
    {"sim/pushState", {{"verbose", true}}, "unknown parameter verbose; sim/pushState takes no parameters", "sim/pushState"},
    // The keys of an object the method defines, null-valued too.
    {"sim/keychain",
     {{"add", {{"service", "app.pellora.shell"}, {"account", "old"}, {"value", "legacy"}, {"label", "x"}}}},
     "unknown parameter add.label; add takes service, account, value", "sim/keychain"},
    {"sim/pushDeliver", {{"notification", {{"id", "n1"}, {"badge", 4}, {"titel", "Hi"}}}},
     "unknown parameter notification.titel; notification takes id, title, subtitle, body, badge, data", "sim/pushState"},
    {"sim/biometric", {{"available", false}, {"error", {{"code", -6}, {"domian", nullptr}}}},
     "unknown parameter error.domian; error takes code, description, failureReason, domain", "sim/biometric"},
    {"sim/cameraAuthorisation", {{"camera", "denied"}, {"answer", {{"camera", "denied"}, {"photo", "denied"}}}},
     "unknown parameter answer.photo; answer takes camera, photos", "sim/cameraAuthorisation"},
};

// Being ASSERT, a missing error ends only this helper, so the calling loop goes on to the next
// row; every refusal must carry the code -32000 and the message in full.
void expectRefused(ProgramHarness& program, const Refusal& refusal) {
    auto answer = program.call(refusal.method, refusal.params);
    ASSERT_TRUE(answer.contains("error")) << refusal.method << " " << refusal.params << ": " << answer;
    EXPECT_EQ(answer["error"]["code"], -32000) << refusal.method;
    EXPECT_EQ(answer["error"]["message"], refusal.message) << refusal.method << " " << refusal.params;
}

TEST(SimulatorParametersE2E, WrongTypesAndRangesAreRefusedByName) {
    ProgramHarness::Options options;
    options.extraArguments = {"--manual-clock"};
    ProgramHarness program(options);
    // Every refusal goes to this one program, in table order.
    for (const auto& refusal : kRefusals) expectRefused(program, refusal);
    // A refused request changed nothing.
    auto device = program.call("sim/device")["result"];
    EXPECT_NEAR(device["batteryLevel"].get<double>(), 0.8, 1e-6);
    EXPECT_EQ(device["width"], 390.0);
    EXPECT_EQ(device["languages"], json{"en-US"});
    // The keychain is empty, so the row that paired a valid add with a zero status added nothing.
    EXPECT_EQ(program.call("sim/keychain")["result"]["items"], json::array());
    const json item{{"service", "app.pellora.shell"}, {"account", "old"}, {"value", "legacy"}};
    // The same add with a non-zero status is accepted and adds the item, so the earlier refusal
    // came from the status alone.
    auto planted = program.call("sim/keychain", {{"add", item}, {"fail", {{"operation", "copy"}, {"status", -25308}}}});
    ASSERT_TRUE(planted.contains("result")) << planted;
    EXPECT_EQ(planted["result"]["items"].size(), 1u);
    // A whole number written with a point is that number, for every integer parameter.
    EXPECT_TRUE(program.call("sim/biometric", {{"answer", -3.0}}).contains("result"));
}

// Starts the program on a device root whose bundle declares the photo library and camera usage
// descriptions.
class SimulatorParametersOnScreenE2E : public DeviceRootTest {
protected:
    SimulatorParametersOnScreenE2E() : DeviceRootTest("pellora-sim-parameters-e2e-") {}

    ProgramHarness& start() {
        // The bundle folder is created and Info.json written before startOnRoot, so the
        // descriptions are in place for the whole run.
        std::filesystem::create_directories(root_ / "device/bundle");
        std::ofstream(root_ / "device/bundle/Info.json") << json{{"NSPhotoLibraryAddUsageDescription", "Save"},
                                                                 {"NSPhotoLibraryUsageDescription", "Pick"},
                                                                 {"NSCameraUsageDescription", "Take"}}
                                                                .dump();
        return startOnRoot();
    }
};

// With a picker on screen, a parameter the action does not use is checked
// all the same; the refused request leaves the picker to its proper answer.
TEST_F(SimulatorParametersOnScreenE2E, APickersParametersAreCheckedWhicheverTheAction) {
    auto& program = start();
    program.call("sim/device", {{"simulator", false}});
    // Both permissions are granted so getPhoto can go on to present its picker.
    program.call("sim/cameraAuthorisation", {{"photos", "authorized"}, {"camera", "authorized"}});
    // A 4 by 4 image, within the 1 to 4096 range the width rows enforce.
    const json image{{"width", 4}, {"height", 4}};
    // Per picker: the getPhoto source, the screen to wait for, the refusals to send while it is
    // up, and the parameters that end it with a result.
    const struct {
        const char* source;
        const char* screen;
        std::vector<Refusal> refusals;
        json finish;
    } pickers[] = {
        {"PHOTOS",
         "PhotoPicker",
         {{"sim/photoPicker", {{"action", "cancel"}, {"images", 5}}, "images must be an array, not 5"},
          {"sim/photoPicker", {{"images", {{{"width", 0}, {"height", 4}}}}},
           "images[0].width must be a whole number from 1 to 4096, not 0"},
          {"sim/photoPicker", {{"action", "finish"}, {"images", {image}}, {"errors", {1}}},
           "errors[0] must be a whole number from 0 to 0, not 1"},
          {"sim/photoPicker", {{"action", "finish"}, {"errors", {0}}},
           "errors[0] must be a position in images (none given), not 0"},
          {"sim/photoPicker", {{"action", "cancel"}, {"image", nullptr}},
           "unknown parameter image; sim/photoPicker takes action, images, errors"}},
         {{"action", "finish"}, {"images", {image}}}},
        {"CAMERA",
         "ImagePicker",
         {{"sim/imagePicker", {{"action", "cancel"}, {"image", 5}}, "image must be a file path or {width, height}, not 5"},
          {"sim/imagePicker", {{"action", "cancel"}, {"image", nullptr}, {"edited", "yes"}},
           R"(edited must be true or false, not "yes")"},
          {"sim/imagePicker", {{"action", "cancel"}, {"images", nullptr}},
           "unknown parameter images; sim/imagePicker takes action, image, edited, metadata, asset, video"},
          {"sim/imagePicker", {{"action", "cancel"}, {"image", {{"width", 4}, {"height", 4}, {"exif", 6}}}},
           "unknown parameter image.exif; image takes width, height, orientation"}},
         // The photo's metadata is the app's: any key.
         {{"action", "finish"}, {"image", image}, {"metadata", {{"{Vendor}", {{"anyKey", 1}}}}}}},
    };
    for (const auto& picker : pickers) {
        SCOPED_TRACE(picker.screen);
        // send leaves the getPhoto call pending while the picker is driven; the id collects its
        // answer at the end.
        const int id = program.send("Camera.getPhoto", {{"source", picker.source}});
        // Refusals are sent only once the picker's screen is presented, so they are checked
        // against a live picker.
        waitForPresented(program, picker.screen);
        // Several refusals carry action cancel; had any of them acted, the picker would be gone
        // and the finish below would not produce a result. The errors rows show the range: with
        // one image errors may name only position 0, and with none given no position at all.
        for (const auto& refusal : picker.refusals) expectRefused(program, refusal);
        // The first refusal's method is the picker's own sim method, reused to end it with valid
        // parameters.
        program.call(picker.refusals.front().method, picker.finish);
        EXPECT_TRUE(program.waitForAnswer(id).contains("result"));  // no refused cancel ended it
    }
}

TEST(SimulatorParametersE2E, NamesAMethodDoesNotTakeAreRefusedBeforeAnythingChanges) {
    ProgramHarness program;
    for (const auto& row : kUnknownNames) {
        // The read answer is taken before each refusal and compared after it, so the check covers
        // only what that row could change.
        const auto before = program.call(row.read)["result"];
        expectRefused(program, {row.method, row.params, row.message});
        // The comparison is on the whole result object, so any field the refused row would have
        // set shows as a difference.
        EXPECT_EQ(program.call(row.read)["result"], before) << row.method << " " << row.params;
    }
    // What the misspelt request meant, spelt right, changes the device.
    EXPECT_EQ(program.call("sim/device", {{"languages", {"de-DE"}}})["result"]["languages"], json{"de-DE"});
}

TEST(SimulatorParametersE2E, AMisspeltKeyboardHeightShowsNoKeyboard) {
    ProgramHarness program;
    // A listener for keyboardWillShow is registered so any keyboard event the simulator sends
    // reaches the harness as a notification.
    ASSERT_TRUE(program.call("Keyboard.addListener", {{"eventName", "keyboardWillShow"}}).contains("result"));
    expectRefused(program, {"sim/keyboard", {{"action", "willShow"}, {"heigth", 300}},
                            "unknown parameter heigth; sim/keyboard takes action, height, duration"});
    ASSERT_TRUE(program.call("sim/keyboard", {{"action", "willShow"}, {"height", 300}}).contains("result"));
    // The first keyboard the app hears of is the one spelt right; no other follows.
    EXPECT_EQ(program.waitForEvent("Keyboard", "keyboardWillShow")["data"]["keyboardHeight"], 300.0);
    // collect gathers what else has arrived; none of it may be a further keyboardWillShow, so the
    // refused request sent no event.
    program.collect();
    for (const auto& message : program.notifications())
        EXPECT_FALSE(isEvent(message, "Keyboard", "keyboardWillShow")) << message;
}

// The objects that carry the app's own data take any key, also one a method takes elsewhere.
TEST(SimulatorParametersE2E, TheAppsDataKeepsAnyKey) {
    ProgramHarness program;
    // The domain's keys include heigth, which sim/keyboard refuses, and nested objects; the
    // defaults keep them all and answer them back unchanged.
    const json domain{{"heigth", 300}, {"AppleLanguages", {"fr"}}, {"nested", {{"any", {{"key", true}}}}}};
    EXPECT_EQ(program.call("sim/defaults", {{"global", domain}, {"registration", domain}})["result"]["global"], domain);
    const json data{{"titel", "x"}, {"id", "other"}, {"deep", {{"label", 1}}}};
    // The app lists its notifications once registered.
    program.call("PushNotifications.addListener", {{"eventName", "registrationError"}});
    ASSERT_TRUE(program.call("sim/pushRegistration", {{"failWithoutError", true}}).contains("result"));
    // The data holds titel and id, names the notification object itself refuses or takes, but
    // inside data they are kept as given.
    ASSERT_TRUE(program.call("sim/pushDeliver", {{"notification", {{"id", "n1"}, {"data", data}}}}).contains("result"));
    auto listed = program.call("PushNotifications.getDeliveredNotifications")["result"]["notifications"];
    ASSERT_EQ(listed.size(), 1u) << listed;
    // The data comes back exactly as delivered.
    EXPECT_EQ(listed[0]["data"], data);
    // A value of any shape as the page's script answer.
    EXPECT_TRUE(program.call("sim/scriptResult", {{"value", {{"unknown", 1}}}}).contains("result"));
}

TEST(SimulatorParametersE2E, ALongValueIsQuotedByItsStart) {
    ProgramHarness program;
    // The refused value is 200 characters long, well past what the message quotes.
    auto answer = program.call("sim/appState", {{"state", std::string(200, 'z')}});
    const std::string message = answer["error"]["message"];
    // The quote keeps the first 59 characters and ends with ... instead of a closing quote; the
    // rest of the 200 is dropped.
    EXPECT_EQ(message, R"(state must be "active", "inactive" or "background", not ")" + std::string(59, 'z') + "...");
}

}  // namespace
