// The capture library's option records decode strictly, its errors keep
// their numbers, and its media results write their JSON form.
#include "plugins/files/camera/capture/CaptureOptions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/files/camera/capture/CaptureError.h"
#include "plugins/files/camera/capture/MediaResult.h"

namespace {

// A null value counts as left out, so quality falls back to 90, and a key the record does not
// know, even one holding an array, is passed over without failing the decoding.
TEST(CaptureOptions, DefaultsForWhatIsLeftOutOrNull) {
    const auto photo = decodeCaptureOptions<TakePhotoOptions>(R"({"quality": null, "unknown": [1, 2]})");
    EXPECT_EQ(photo.quality, 90);
    EXPECT_FALSE(photo.targetWidth);
    EXPECT_TRUE(photo.correctOrientation);
    EXPECT_EQ(photo.cameraDirection, CaptureCameraDirection::rear);
    // An empty object gives the gallery defaults of photo media, no multiple selection and a limit
    // of 0, and leaves the video record's duration unset.
    const auto gallery = decodeCaptureOptions<GalleryOptions>("{}");
    EXPECT_EQ(gallery.mediaType, GalleryMediaType::photo);
    EXPECT_FALSE(gallery.allowMultipleSelection);
    EXPECT_EQ(gallery.limit, 0);
    EXPECT_FALSE(decodeCaptureOptions<RecordVideoOptions>("{}").duration);
}

TEST(CaptureOptions, EachValueIsReadAsGiven) {
    // 55.0 is accepted as the whole number 55 because its fraction is zero, whereas 55.5 in the
    // next test fails; "front" maps to the front direction.
    const auto photo = decodeCaptureOptions<TakePhotoOptions>(
        R"({"quality": 55.0, "targetWidth": 640, "targetHeight": 480, "correctOrientation": false, "allowEditing": true,
            "saveToGallery": true, "includeMetadata": true, "cameraDirection": "front"})");
    EXPECT_EQ(photo.quality, 55);
    EXPECT_EQ(photo.targetWidth, 640);
    EXPECT_EQ(photo.targetHeight, 480);
    EXPECT_FALSE(photo.correctOrientation);
    EXPECT_TRUE(photo.allowEditing && photo.saveToGallery && photo.includeMetadata);
    EXPECT_EQ(photo.cameraDirection, CaptureCameraDirection::front);
    // Values given for the gallery record replace the defaults one by one.
    const auto gallery =
        decodeCaptureOptions<GalleryOptions>(R"({"mediaType": "all", "allowMultipleSelection": true, "limit": 4})");
    EXPECT_EQ(gallery.mediaType, GalleryMediaType::all);
    EXPECT_EQ(gallery.limit, 4);
    // The edit and play records keep their uri text unchanged, scheme included.
    EXPECT_EQ(decodeCaptureOptions<PhotoEditOptions>(R"({"uri": "file:///a.jpg"})").uri, "file:///a.jpg");
    EXPECT_EQ(decodeCaptureOptions<RecordVideoOptions>(R"({"duration": 30})").duration, 30);
    EXPECT_EQ(decodeCaptureOptions<PlayVideoOptions>(R"({"uri": "file:///v.mp4"})").uri, "file:///v.mp4");
}

// Each case is a closure, so one loop can run them all and name the one that fails; the cases
// cover wrong types, fractions, range limits, enum texts in the wrong case (as "REAR" shows) and
// required uris that are missing or null.
TEST(CaptureOptions, AnythingElseFailsTheDecoding) {
    const struct {
        const char* name;
        std::function<void()> decode;
    } cases[] = {
        {"not an object", [] { decodeCaptureOptions<TakePhotoOptions>("[1]"); }},
        {"not JSON", [] { decodeCaptureOptions<TakePhotoOptions>("{"); }},
        {"a text for a number", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"quality": "high"})"); }},
        {"a fraction for a whole number", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"quality": 55.5})"); }},
        {"a quality above 100", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"quality": 101})"); }},
        {"a target of 0", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"targetWidth": 0})"); }},
        {"a number for a boolean", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"saveToGallery": 1})"); }},
        {"an unknown direction", [] { decodeCaptureOptions<TakePhotoOptions>(R"({"cameraDirection": "REAR"})"); }},
        {"an unknown media type", [] { decodeCaptureOptions<GalleryOptions>(R"({"mediaType": "photos"})"); }},
        {"a negative limit", [] { decodeCaptureOptions<GalleryOptions>(R"({"limit": -1})"); }},
        {"no uri to edit", [] { decodeCaptureOptions<PhotoEditOptions>("{}"); }},
        {"a uri of another type", [] { decodeCaptureOptions<PhotoEditOptions>(R"({"uri": 5})"); }},
        {"a duration of 0", [] { decodeCaptureOptions<RecordVideoOptions>(R"({"duration": 0})"); }},
        {"no video to play", [] { decodeCaptureOptions<PlayVideoOptions>(R"({"uri": null})"); }},
    };
    // Each case must throw OptionsDecodingError itself; any other exception, or none at all, fails
    // with the case's name attached.
    for (const auto& c : cases) EXPECT_THROW(c.decode(), OptionsDecodingError) << c.name;
}

// The table pins the numeric code of a sample of cases, from cameraUnavailable at 0 to
// mediaResultConversion at 18, so any change that moves these numbers fails here.
TEST(CaptureError, TheCodeIsTheCasesPlace) {
    const struct {
        CaptureErrorCase errorCase;
        int code;
    } cases[] = {
        {CaptureErrorCase::cameraUnavailable, 0},          {CaptureErrorCase::invalidTakePhotoOptions, 4},
        {CaptureErrorCase::invalidEditInput, 6},           {CaptureErrorCase::invalidRecordVideoOptions, 11},
        {CaptureErrorCase::invalidGalleryOptions, 14},     {CaptureErrorCase::videoPlaybackError, 17},
        {CaptureErrorCase::mediaResultConversion, 18},
    };
    // Every sampled case must also have a non-empty message; only the last case's wording is
    // checked exactly.
    for (const auto& c : cases) {
        const CaptureError error(c.errorCase);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    EXPECT_EQ(CaptureError(CaptureErrorCase::mediaResultConversion).localizedDescription(),
              "The media result could not be converted");
}

TEST(MediaResult, WritesItsJsonWithAnIsoDate) {
    MediaResult result;
    result.uri = "file:///tmp/capture-a.jpeg";
    result.thumbnail = "abc";
    result.saved = true;
    // A time point of zero seconds must be written as 1970-01-01T00:00:00.000Z, in UTC with
    // milliseconds, and the empty fifth metadata field must not appear in the JSON; the type left
    // at its default is written as "image".
    result.metadata = MediaMetadata{10, "jpeg", "4x3", std::chrono::system_clock::time_point(std::chrono::seconds(0)), {}};
    const auto json = nlohmann::json::parse(*result.jsonEncoded());
    EXPECT_EQ(json, (nlohmann::json{{"type", "image"},
                                    {"uri", "file:///tmp/capture-a.jpeg"},
                                    {"thumbnail", "abc"},
                                    {"saved", true},
                                    {"metadata",
                                     {{"size", 10}, {"format", "jpeg"}, {"resolution", "4x3"},
                                      {"creationDate", "1970-01-01T00:00:00.000Z"}}}}));
    // A result with only its type set writes an empty uri and saved false, and its unset thumbnail
    // and metadata are left out rather than written as null, since the whole object is compared.
    MediaResult video;
    video.type = CaptureMediaType::video;
    EXPECT_EQ(nlohmann::json::parse(*video.jsonEncoded()), (nlohmann::json{{"type", "video"}, {"uri", ""}, {"saved", false}}));
}

}  // namespace
