// The media-type table and the type identifiers derived from it.
#include <gtest/gtest.h>

#include "platform/types/UniformTypes.h"

namespace {

// Mixes tabs and spaces, upper and lower case, comments, a type without extensions, an extension
// listed twice, a word with no slash and a type with an empty first half.
const char* const kTable = R"(# comment line
application/pdf					pdf
Image/JPEG		jpeg jpg JPE
text/plain	txt text
text/x-sh	sh
application/x-sh	sh bash
image/svg+xml	svg svgz  # trailing comment
application/vnd.no-extension
notatype	xyz
/broken	brk
)";

// Lookups are case-insensitive, and types come back in lower case.
TEST(MediaTypeTable, ReadsTypesAndExtensionsCaseInsensitively) {
    auto table = MediaTypeTable::parse(kTable);
    EXPECT_EQ(table.knownMediaType("APPLICATION/PDF"), "application/pdf");
    EXPECT_EQ(table.knownMediaType("image/jpeg"), "image/jpeg");
    EXPECT_EQ(table.knownMediaType("application/vnd.no-extension"), "application/vnd.no-extension");
    EXPECT_EQ(table.mediaTypeForExtension("JPG"), "image/jpeg");
    EXPECT_EQ(table.mediaTypeForExtension("jpe"), "image/jpeg");
    EXPECT_EQ(table.mediaTypeForExtension("svgz"), "image/svg+xml");
    // The first type that lists an extension keeps it.
    EXPECT_EQ(table.mediaTypeForExtension("sh"), "text/x-sh");
    EXPECT_EQ(table.mediaTypeForExtension("bash"), "application/x-sh");
    // Comments, words that are no media type and unknown tags give nothing.
    for (const char* extension : {"#", "comment", "trailing", "xyz", "brk", "", "pd"})
        EXPECT_FALSE(table.mediaTypeForExtension(extension)) << extension;
    // A type with parameters, a bare word, an empty type half and empty text are all expected to
    // be unknown.
    for (const char* type : {"notatype", "/broken", "application/pdf; charset=x", "application", ""})
        EXPECT_FALSE(table.knownMediaType(type)) << type;
}

TEST(UniformTypes, MimeTypeAndExtensionsOfATypeShareOneIdentifier) {
    UniformTypes types(MediaTypeTable::parse(kTable));
    // The identifier is org.iana. followed by the lowercased type, with '/' turned into '.' and
    // '+' into '-'. For example, image/svg+xml becomes org.iana.image.svg-xml.
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::mimeType, "application/pdf"), "org.iana.application.pdf");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::filenameExtension, "PDF"), "org.iana.application.pdf");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::mimeType, "image/svg+xml"), "org.iana.image.svg-xml");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::filenameExtension, "svg"), "org.iana.image.svg-xml");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::mimeType, "Image/Jpeg"),
              types.preferredIdentifier(TypeTagClass::filenameExtension, "jpg"));
    // A MIME type is not an extension and the other way round.
    EXPECT_FALSE(types.preferredIdentifier(TypeTagClass::mimeType, "pdf"));
    EXPECT_FALSE(types.preferredIdentifier(TypeTagClass::filenameExtension, "application/pdf"));
    EXPECT_FALSE(types.preferredIdentifier(TypeTagClass::mimeType, "application/x-unheard-of"));
}

// Unlike the tests above, this depends on the media-type table installed on the machine running
// the test.
TEST(UniformTypes, DeviceUsesTheSystemTable) {
    const auto& types = UniformTypes::current();
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::mimeType, "application/pdf"), "org.iana.application.pdf");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::filenameExtension, "docx"),
              "org.iana.application.vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(types.preferredIdentifier(TypeTagClass::filenameExtension, "png"), "org.iana.image.png");
}

// A missing file is expected to yield an empty table rather than an error.
TEST(MediaTypeTable, AnUnreadableFileIsAnEmptyTable) {
    EXPECT_TRUE(MediaTypeTable::load("/nonexistent/mime.types").empty());
}

}  // namespace
