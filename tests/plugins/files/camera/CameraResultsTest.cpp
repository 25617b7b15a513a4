// The camera's answers: Base64, data URLs and temporary files, the album, and
// the capture library's results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/Base64.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "tests/support/images/ImageFixtures.h"
#include "tests/support/BridgeTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A media result whose JSON text is given directly; an empty optional acts as a result that has no
// JSON form.
struct JsonResult final : CaptureMediaResult {
    explicit JsonResult(std::optional<std::string> text) : text(std::move(text)) {}
    std::optional<std::string> jsonEncoded() const override { return text; }
    std::optional<std::string> text;
};

// Writes the bytes exactly as given and replaces any existing file.
void writeFile(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Reads the whole file as bytes; if the file is missing, the stream fails and the result is empty.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Metadata in the image-properties shape. kExif is the flattened form the answers carry:
// "Orientation" stays at the top, the entries of "{Exif}" are lifted to the top level, and "{GPS}"
// is renamed to "GPS".
const BridgeObject kMetadata{{"Orientation", 1},
                             {"{Exif}", BridgeObject{{"DateTimeOriginal", "2024:05:06 07:08:09"}}},
                             {"{GPS}", BridgeObject{{"LatitudeRef", "N"}}}};
const BridgeObject kExif{{"DateTimeOriginal", "2024:05:06 07:08:09"}, {"Orientation", 1},
                         {"GPS", BridgeObject{{"LatitudeRef", "N"}}}};

class CameraResultsTest : public ::testing::Test {
protected:
    // remove_all clears anything left by an earlier run with the same process id. The container
    // and album are then made current, so the plugin's file writes and album saves land in this
    // test's own tree.
    void SetUp() override {
        root = fs::temp_directory_path() / ("camera-results-" + std::to_string(::getpid()));
        fs::remove_all(root);
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        AppContainer::setCurrent(container);
        SavedPhotosAlbum::setCurrent(album);
    }
    // The current container and album are cleared before the tree is deleted, so no later test
    // sees them.
    void TearDown() override {
        SavedPhotosAlbum::setCurrent(nullptr);
        AppContainer::setCurrent(nullptr);
        fs::remove_all(root);
    }

    // Starts a flow with these settings; its answers go to the returned sink.
    std::shared_ptr<RecordingSink> flow(CameraSettings settings, bool multiple = false) {
        // The returned flow is kept in `current` so tests can hand it to the result methods, and
        // each new flow replaces the one before.
        auto [call, sink] = host.makeCall("getPhoto");
        current = plugin->beginPhotoFlow(call, std::move(settings), multiple);
        return sink;
    }
    // Default settings, with only the result type changed.
    static CameraSettings resultType(CameraResultType type) {
        CameraSettings settings;
        settings.resultType = type;
        return settings;
    }
    fs::path tmp() const { return container->temporaryFolder(); }
    // Turns a photo answer's "path" file URL back into a filesystem path.
    static fs::path pathOf(const BridgeObject& photo) {
        return Url::parse(*photo.at("path").getString())->decodedPath();
    }

    ManualClockScope clock;
    TestHost host;
    fs::path root;
    std::shared_ptr<AppContainer> container;
    std::shared_ptr<SavedPhotosAlbum> album = std::make_shared<SavedPhotosAlbum>();
    std::unique_ptr<PLRCameraPlugin> plugin =
        std::make_unique<PLRCameraPlugin>(host.host.get(), "PLRCameraPlugin", "Camera");
    // Judging by the decoded sizes, each block is 8 pixels: 2×2 blocks decode as 16×16, and 3×1
    // blocks decode as 24×8.
    PlatformImage image = blockImage(2, 2);
    FlowPtr current;  // the flow `flow` started
};

// For both text forms the answer is resolved with the given saved flag and the flattened exif. The
// JPEG text is either base64String or the part after the data URL prefix, and it decodes to a JPEG
// that still holds the exif.
TEST_F(CameraResultsTest, Base64AndDataUrlAnswersCarryTheJpeg) {
    for (auto type : {CameraResultType::base64, CameraResultType::dataURL}) {
        auto sink = flow(resultType(type));
        plugin->returnProcessedImage(current, image, kMetadata, {}, true);
        const auto answer = sink->single();
        ASSERT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        const auto& data = *answer.data;
        EXPECT_EQ(data.at("format"), BridgeValue("jpeg"));
        EXPECT_EQ(data.at("saved"), BridgeValue(true));
        EXPECT_EQ(data.at("exif"), BridgeValue(kExif));
        std::string base64;
        if (type == CameraResultType::base64) {
            base64 = *data.at("base64String").getString();
            EXPECT_FALSE(data.count("dataUrl"));
        } else {
            const std::string prefix = "data:image/jpeg;base64,";
            const auto& url = *data.at("dataUrl").getString();
            ASSERT_EQ(url.rfind(prefix, 0), 0u);
            base64 = url.substr(prefix.size());
        }
        // The Base64 text must not be wrapped into lines.
        EXPECT_EQ(base64.find('\n'), std::string::npos);
        auto jpeg = base64Decode(base64, false);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(readExifIndependently(*jpeg).dateTimeOriginal, "2024:05:06 07:08:09");
        EXPECT_EQ(decodeTestJpeg(*jpeg)->storedSize(), (PixelSize{16, 16}));
    }
    // Neither text form touches the disk: the counter stays 0 and the temporary folder stays
    // empty.
    EXPECT_EQ(plugin->imageCounter(), 0);  // no file was written
    EXPECT_TRUE(fs::is_empty(tmp()));
}

// A uri answer writes photo-<counter>.jpg into the temporary folder, starting at photo-1. "path"
// is its file URL, and "webPath" is the host's local scheme and prefix followed by that URL's
// path.
TEST_F(CameraResultsTest, UriAnswersNameATemporaryFileAndItsWebPath) {
    auto sink = flow(resultType(CameraResultType::uri));
    plugin->returnProcessedImage(current, image, kMetadata, {}, false);
    const auto data = *sink->single().data;
    const auto file = tmp() / "photo-1.jpg";
    EXPECT_EQ(data.at("path"), BridgeValue(Url::fileUrl(file.string()).absoluteString()));
    EXPECT_EQ(data.at("webPath"), BridgeValue("pellora://localhost/_pellora_file_" + Url::fileUrl(file.string()).path()));
    EXPECT_EQ(data.at("format"), BridgeValue("jpeg"));
    EXPECT_EQ(data.at("saved"), BridgeValue(false));
    EXPECT_EQ(data.at("exif"), BridgeValue(kExif));
    EXPECT_EQ(readExifIndependently(readFile(file)).dateTimeOriginal, "2024:05:06 07:08:09");
    EXPECT_EQ(plugin->imageCounter(), 1);
}

// When multiple is set, even one image is answered as a "photos" list of files. That entry has no
// "saved" key, and no metadata yields an empty exif object.
TEST_F(CameraResultsTest, WhileMultipleOnePhotoIsAListOfFiles) {
    auto sink = flow(resultType(CameraResultType::base64), true);  // the result type no longer counts
    plugin->returnProcessedImage(current, image, {}, {}, true);
    const auto photos = *sink->single().data->at("photos").getArray();
    ASSERT_EQ(photos.size(), 1u);
    const auto& photo = *photos[0].getObject();
    EXPECT_EQ(pathOf(photo), tmp() / "photo-1.jpg");
    EXPECT_FALSE(photo.count("saved"));
    EXPECT_EQ(photo.at("exif"), BridgeValue(BridgeObject{}));
}

// Files are written and numbered in list order, and the second image of 3×1 blocks is stored as
// 24×8. An empty list resolves with an empty "photos" array rather than a rejection.
TEST_F(CameraResultsTest, SeveralPhotosAreFilesInTheirOrder) {
    auto sink = flow({}, true);
    plugin->returnProcessedImages(current, {{blockImage(1, 1), {}, {}}, {blockImage(3, 1), kMetadata, {}}});
    const auto photos = *sink->single().data->at("photos").getArray();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(pathOf(*photos[0].getObject()), tmp() / "photo-1.jpg");
    EXPECT_EQ(pathOf(*photos[1].getObject()), tmp() / "photo-2.jpg");
    EXPECT_EQ(decodeTestJpeg(readFile(tmp() / "photo-2.jpg"))->storedSize(), (PixelSize{24, 8}));
    EXPECT_EQ(photos[1].getObject()->at("exif"), BridgeValue(kExif));

    auto empty = flow({}, true);
    plugin->returnProcessedImages(current, {});
    EXPECT_EQ(empty->single().data, (BridgeObject{{"photos", BridgeArray{}}}));
}

// photo-1.jpg already exists, so the counter moves on and the data goes to photo-2.jpg while the
// old file keeps its bytes.
TEST_F(CameraResultsTest, ATakenNameIsSkippedAndLeftAlone) {
    writeFile(tmp() / "photo-1.jpg", {1, 2, 3});
    auto file = plugin->writeTemporaryFile({9, 9, 9, 9});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileUrl.decodedPath(), (tmp() / "photo-2.jpg").string());
    EXPECT_EQ(plugin->imageCounter(), 2);
    EXPECT_EQ(readFile(tmp() / "photo-1.jpg"), (Bytes{1, 2, 3}));
    EXPECT_EQ(readFile(tmp() / "photo-2.jpg"), (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp()), fs::directory_iterator()), 2);  // nothing half-written left
}

// With no temporary folder, the uri write fails and the call is rejected with a message but no
// code.
TEST_F(CameraResultsTest, NoWayToWriteTheFileIsRejected) {
    fs::remove_all(tmp());
    auto sink = flow(resultType(CameraResultType::uri));
    plugin->returnProcessedImage(current, image, {}, {}, false);
    EXPECT_EQ(sink->single().message, "Unable to get portable path to file");
    EXPECT_FALSE(sink->single().code);

    // A plugin with no host cannot write a temporary file, even once the folder exists again.
    PLRCameraPlugin hostless;
    fs::create_directories(tmp());
    EXPECT_FALSE(hostless.writeTemporaryFile({1}));

    // A disk that fails the write: the reserved name goes away again, and no part is left.
    auto failing = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem installed(failing);
    failing->inject(FileFault(FileOperation::write, ENOSPC));
    sink = flow(resultType(CameraResultType::uri));
    plugin->returnProcessedImage(current, image, {}, {}, false);
    EXPECT_EQ(sink->single().message, "Unable to get portable path to file");
    EXPECT_TRUE(fs::is_empty(tmp()));
}

// A default PlatformImage has no JPEG form; with multiple set, one such image in the list rejects
// the whole answer.
TEST_F(CameraResultsTest, AnImageWithNoJpegFormIsRejected) {
    for (bool multiple : {false, true}) {
        auto sink = flow({}, multiple);
        if (multiple) plugin->returnProcessedImages(current, {{blockImage(1, 1), {}, {}}, {PlatformImage(), {}, {}}});
        else plugin->returnProcessedImage(current, PlatformImage(), {}, {}, false);
        EXPECT_EQ(sink->single().message, "Unable to convert image to jpeg");
    }
}

// With no saved call, the flow still writes the file even though no one gets the answer.
TEST_F(CameraResultsTest, WithNoSavedCallTheFileIsStillWritten) {
    current = plugin->beginPhotoFlow(nullptr, resultType(CameraResultType::uri), false);
    plugin->returnProcessedImage(current, image, {}, {}, false);
    EXPECT_TRUE(fs::exists(tmp() / "photo-1.jpg"));
}

// When saveToGallery is set, album writes are held until the album answers. A failed write still
// resolves, with saved false. Flags containing edited are saved even alongside gallery, while
// gallery alone skips the album and answers at once.
TEST_F(CameraResultsTest, CameraPhotosAreSavedToTheAlbumWhenAsked) {
    CameraSettings settings;
    settings.saveToGallery = true;
    const struct {
        const char* name;
        PhotoFlags flags;
        std::optional<std::string> failure;
        bool written;
        bool saved;
    } cases[] = {
        {"taken", {}, std::nullopt, true, true},
        {"edited", PhotoFlags::edited(), std::nullopt, true, true},
        {"edited, no camera metadata", PhotoFlags::edited() | PhotoFlags::gallery(), std::nullopt, true, true},
        {"the album fails", {}, "Album unavailable", true, false},
        {"gallery alone", PhotoFlags::gallery(), std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        album->failWrites(c.failure);
        auto sink = flow(settings);
        const auto before = album->savedImages().size();
        plugin->saveOrReturnPhoto(current, {image, {}, c.flags});
        EXPECT_EQ(sink->count(), c.written ? 0u : 1u) << c.name;  // a write waits for the album's answer
        clock.drain();
        EXPECT_EQ(sink->single().data->at("saved"), BridgeValue(c.saved)) << c.name;
        EXPECT_EQ(album->savedImages().size(), before + (c.saved ? 1 : 0)) << c.name;
    }

    // Without saveToGallery, the answer comes at once with saved false.
    auto sink = flow({});  // not asked
    plugin->saveOrReturnPhoto(current, {image, {}, {}});
    EXPECT_EQ(sink->single().data->at("saved"), BridgeValue(false));
}

// The turned image is stored 40×30 and shown 30×40. A width of 15 scales the shown size to 15×20
// and stores it upright with Orientation reset to 1. The default settings store 30×40 upright.
// With correction off, the image and metadata stay as given, and resizing with width and height 0
// changes nothing.
TEST_F(CameraResultsTest, ProcessingFollowsTheSavedSettings) {
    const auto turned = coordinateImage({40, 30}, PixelFormat::rgb8, ImageOrientation::right);  // shown 30 x 40
    const BridgeObject metadata{{"Orientation", 6}, {"{TIFF}", BridgeObject{{"Orientation", 6}}}};
    const BridgeObject reset{{"Orientation", 1}, {"{TIFF}", BridgeObject{{"Orientation", 1}}}};

    CameraSettings resize;
    resize.shouldResize = true;
    resize.width = 15;
    CameraSettings leave;
    leave.shouldCorrectOrientation = false;
    CameraSettings noLimit = leave;
    noLimit.shouldResize = true;  // but no width or height
    const struct {
        const char* name;
        CameraSettings settings;
        PixelSize storedSize;
        ImageOrientation orientation;
        BridgeObject metadata;
    } cases[] = {
        {"resize", resize, {15, 20}, ImageOrientation::up, reset},
        {"correct the orientation", CameraSettings{}, {30, 40}, ImageOrientation::up, reset},
        {"leave as it is", leave, {40, 30}, ImageOrientation::right, metadata},
        {"resize without a size", noLimit, {40, 30}, ImageOrientation::right, metadata},
    };
    for (const auto& c : cases) {
        const auto flow = plugin->beginPhotoFlow(nullptr, c.settings, false);
        const auto processed = PLRCameraPlugin::processImage(flow, turned, metadata);
        EXPECT_EQ(processed.image.storedSize(), c.storedSize) << c.name;
        EXPECT_EQ(processed.image.orientation(), c.orientation) << c.name;
        EXPECT_EQ(processed.metadata, c.metadata) << c.name;
        // processImage adds no photo flags.
        EXPECT_TRUE(processed.flags.isEmpty());
    }
    // Absent metadata comes back as an empty object.
    EXPECT_TRUE(PLRCameraPlugin::processImage(plugin->currentFlow(), turned, std::nullopt).metadata.empty());
}

// The JSON is parsed, webPath is added from the host, and the file's exif is read into
// metadata.exif, so an exposure of 1/50 becomes 0.02. The answer itself waits for the main queue.
TEST_F(CameraResultsTest, MediaResultsGainWebPathsAndExif) {
    const auto photo = tmp() / "edited.jpg";
    writeFile(photo, withExif(encodeTestJpeg(image), {.orientation = 3, .exposureTime = std::pair{1u, 50u}}));
    const auto uri = Url::fileUrl(photo.string()).absoluteString();
    const auto webPath = *host.host->webPathForFile(Url::fileUrl(photo.string()));
    const BridgeObject converted{{"uri", uri},
                                 {"webPath", webPath.absoluteString()},
                                 {"metadata", BridgeObject{{"exif", BridgeObject{{"ExposureTime", 0.02}, {"Orientation", 3}}},
                                                           {"size", 10}}},
                                 {"saved", false}};

    auto sink = flow({});
    plugin->returnMediaResult(current, JsonResult(R"({"uri":")" + uri + R"(","metadata":{"size":10},"saved":false})"));
    EXPECT_EQ(sink->count(), 0u);  // answered on the main queue
    clock.drain();
    EXPECT_EQ(sink->single().data, converted);

    // Several results are answered under "results". An entry with an empty uri and a thumbnail
    // keeps only "outputImage" and drops its other keys.
    sink = flow({});
    plugin->returnMediaResults(current, {std::make_shared<JsonResult>(R"({"uri":")" + uri + R"(","metadata":{"size":10},"saved":false})"),
                                std::make_shared<JsonResult>(R"({"uri":"","thumbnail":"abc","extra":1})")});
    clock.drain();
    EXPECT_EQ(sink->single().data,
              (BridgeObject{{"results", BridgeArray{converted, BridgeObject{{"outputImage", "abc"}}}}}));
}

// For a file outside the device, webPath and metadata.exif are removed. A thumbnail that is not a
// string, a uri that does not parse, or metadata that is not an object leaves the result
// unchanged.
TEST_F(CameraResultsTest, MediaResultConversionCases) {
    const struct {
        const char* name;
        BridgeObject result;
        BridgeObject expected;
    } cases[] = {
        {"a file outside the device loses its web path and exif",
         {{"uri", "file:///etc/hostname"}, {"webPath", "x"}, {"metadata", BridgeObject{{"exif", 1}}}},
         {{"uri", "file:///etc/hostname"}, {"metadata", BridgeObject{}}}},
        {"a thumbnail alone", {{"uri", ""}, {"thumbnail", "t"}, {"other", 2}}, {{"outputImage", "t"}}},
        {"a thumbnail of another type", {{"thumbnail", 3}, {"other", 2}}, {{"thumbnail", 3}, {"other", 2}}},
        {"a text that is no URL", {{"uri", "a b"}}, {{"uri", "a b"}}},
        {"metadata of another type", {{"uri", "file:///missing.jpg"}, {"metadata", "m"}},
         {{"uri", "file:///missing.jpg"}, {"metadata", "m"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin->convertMediaResult(c.result), c.expected) << c.name;
}

// A result with no JSON or with broken JSON becomes camera error 0018 with this message, and one
// such entry among several rejects them all.
TEST_F(CameraResultsTest, UnconvertibleMediaResultsAreCameraErrors) {
    for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>("{not json")}) {
        auto sink = flow({});
        plugin->returnMediaResult(current, JsonResult(text));
        clock.drain();
        EXPECT_EQ(sink->single().code, "QV-PLUG-CAMR-0018");
        EXPECT_EQ(sink->single().message, "The media result could not be converted");
    }
    auto sink = flow({});
    plugin->returnMediaResults(current, {std::make_shared<JsonResult>("{}"), std::make_shared<JsonResult>(std::nullopt)});
    clock.drain();
    EXPECT_EQ(sink->single().code, "QV-PLUG-CAMR-0018");

    sink = flow({});
    // JSON that is not a dictionary resolves with an empty object.
    plugin->returnMediaResult(current, JsonResult("[1, 2]"));  // JSON, but no dictionary
    clock.drain();
    EXPECT_EQ(sink->single().data, BridgeObject{});

    sink = flow({});
    // If "results" holds anything that is not a dictionary, the whole result is passed through
    // without conversion.
    plugin->returnMediaResult(current, JsonResult(R"({"results":[{"uri":""}, 5]})"));  // not all dictionaries: unchanged
    clock.drain();
    EXPECT_EQ(sink->single().data, (BridgeObject{{"results", BridgeArray{BridgeObject{{"uri", ""}}, 5}}}));
}

// fileExif reads the exif of an image on the device, giving GPS latitude with its reference. A
// plain JPEG, empty or non-URL text, a file outside the device, or a missing file all give no
// value.
TEST_F(CameraResultsTest, FileExifReadsImagesOfTheDeviceOnly) {
    const auto withMetadata = tmp() / "a.jpg";
    const auto plain = tmp() / "b.jpg";
    writeFile(withMetadata, withExif(encodeTestJpeg(image), {.orientation = 6, .latitude = 10.5, .latitudeRef = "S"}));
    writeFile(plain, encodeTestJpeg(image));
    const auto exif = plugin->fileExif(Url::fileUrl(withMetadata.string()).absoluteString());
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->at("Orientation"), BridgeValue(6));
    EXPECT_EQ(exif->at("GPS").getObject()->at("LatitudeRef"), BridgeValue("S"));
    EXPECT_NEAR(*exif->at("GPS").getObject()->at("Latitude").getDouble(), 10.5, 1e-6);

    EXPECT_FALSE(plugin->fileExif(Url::fileUrl(plain.string()).absoluteString()));
    EXPECT_FALSE(plugin->fileExif(""));
    EXPECT_FALSE(plugin->fileExif("not a url"));
    EXPECT_FALSE(plugin->fileExif("file:///etc/hostname"));
    EXPECT_FALSE(plugin->fileExif(Url::fileUrl((tmp() / "missing.jpg").string()).absoluteString()));
}

// A web path exists only for an existing file reached inside the device; a space in the name is
// allowed. webPathForUri returns the same string as webPathForFile.
TEST_F(CameraResultsTest, WebPathsExistOnlyForFilesOfTheDevice) {
    const auto file = tmp() / "a b.jpg";
    writeFile(file, {1});
    fs::create_symlink("/etc/hostname", tmp() / "outside");
    const auto& bridgeHost = *host.host;
    auto webPath = bridgeHost.webPathForFile(Url::fileUrl(file.string()));
    ASSERT_TRUE(webPath);
    EXPECT_EQ(webPath->absoluteString(), "pellora://localhost/_pellora_file_" + Url::fileUrl(file.string()).path());
    EXPECT_EQ(plugin->webPathForUri(Url::fileUrl(file.string()).absoluteString()), webPath->absoluteString());

    // No web path is given for a missing file, a folder, an outside path, a symlink leading
    // outside, ".." steps that climb out, a non-file scheme, or a file URL with another host.
    for (const auto& url : {Url::fileUrl((tmp() / "missing.jpg").string()), Url::fileUrl(tmp().string()),
                            Url::fileUrl("/etc/hostname"), Url::fileUrl((tmp() / "outside").string()),
                            Url::fileUrl((tmp() / ".." / ".." / ".." / "etc" / "hostname").string()),
                            *Url::parse("https://example.com/a.jpg"), *Url::parse("file://elsewhere" + Url::fileUrl(file.string()).path())})
        EXPECT_FALSE(bridgeHost.webPathForFile(url)) << url.absoluteString();
    EXPECT_FALSE(plugin->webPathForUri(""));
    EXPECT_FALSE(plugin->webPathForUri("not a url"));
}

}  // namespace
