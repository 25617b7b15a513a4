#pragma once
// What the camera tests share: a device of their own (container, cameras,
// library, album, bundle) installed for the test's lifetime, a plugin on a
// test host, and a way to let every queue of the device run until nothing
// is left to do.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/camera/CameraDevice.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/photos/ItemProvider.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/support/images/ImageFixtures.h"

class CameraDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("camera-device-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        AppContainer::setCurrent(container);
        CameraDevice::setCurrent(camera);
        PhotoLibrary::setShared(library);
        SavedPhotosAlbum::setCurrent(album);
        previousBundle = Bundle::main();
        bundle = std::make_shared<Bundle>(root / "bundle");
        bundle->setInfoDictionary(BridgeObject{{"NSPhotoLibraryAddUsageDescription", "Save"},
                                               {"NSPhotoLibraryUsageDescription", "Pick"},
                                               {"NSCameraUsageDescription", "Take"}});
        Bundle::setMain(bundle);
    }
    void TearDown() override {
        settle();
        plugin.reset();
        Bundle::setMain(previousBundle);
        SavedPhotosAlbum::setCurrent(nullptr);
        PhotoLibrary::setShared(nullptr);
        CameraDevice::setCurrent(nullptr);
        AppContainer::setCurrent(nullptr);
        std::filesystem::remove_all(root);
    }

    // Runs the main queue and waits for every reply, load and background
    // task, until none of them has anything left.
    void settle() {
        for (int round = 0; round < 1000; ++round) {
            camera->authorisation().waitForReplies();
            library->waitForReplies();
            ItemProvider::waitForLoads();
            if (plugin) plugin->waitForUtilityWork();
            if (MainQueue::shared().drain() == 0 && library->repliesIdle() && camera->authorisation().repliesIdle() &&
                ItemProvider::loadsIdle())
                return;
        }
        FAIL() << "the device never settled";
    }

    // Calls a method of the plugin; its answers go to the returned sink.
    std::shared_ptr<RecordingSink> invoke(const std::string& method, BridgeObject options = {}) {
        auto [call, sink] = host.makeCall(method, std::move(options));
        EXPECT_TRUE(plugin->invokeMethod(method, call));
        return sink;
    }

    // What the host view controller shows on top, if it is a T.
    template <class T>
    std::shared_ptr<T> shown() const {
        std::shared_ptr<ViewController> top = host.viewController->presentedViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return std::dynamic_pointer_cast<T>(top);
    }

    // A JPEG file below the device root, with EXIF.
    std::filesystem::path jpegFile(const std::string& name, const TestExif& exif = {.orientation = 1, .make = "Pellora"}) {
        const auto path = root / name;
        const auto data = withExif(encodeTestJpeg(blockImage(2, 2)), exif);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return path;
    }
    std::string addLibraryPhoto(const TestExif& exif = {.orientation = 1, .make = "Pellora"}) {
        return library->addPhoto(withExif(encodeTestJpeg(blockImage(2, 2)), exif));
    }

    ManualClockScope clock;
    TestHost host;
    std::filesystem::path root;
    std::shared_ptr<AppContainer> container;
    std::shared_ptr<CameraDevice> camera = std::make_shared<CameraDevice>();
    std::shared_ptr<PhotoLibrary> library = std::make_shared<PhotoLibrary>();
    std::shared_ptr<SavedPhotosAlbum> album = std::make_shared<SavedPhotosAlbum>();
    std::shared_ptr<Bundle> previousBundle;
    std::shared_ptr<Bundle> bundle;
    std::unique_ptr<PLRCameraPlugin> plugin =
        std::make_unique<PLRCameraPlugin>(host.host.get(), "PLRCameraPlugin", "Camera");
};
