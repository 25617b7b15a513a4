/*
 * Checks that a Bundle has no info dictionary when Info.json is cut short, is an array, or nests a
 * hundred thousand arrays deep, and that a string is read from a valid file.
 */
#include "platform/foundation/Bundle.h"

#include "tests/platform/foundation/FileSystemTestSupport.h"

using BundleTest = FileSystemTestFolder;

TEST_F(BundleTest, AnInformationFileThatCantBeUsedLeavesTheBundleWithoutOne) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {std::string("{\"CFBundleName\": "), std::string("[1]"),
                                    "{\"CFBundleName\": \"x\", \"deep\": " + deep + "}"}) {
        put("Info.json", text);
        Bundle bundle(root);
        EXPECT_FALSE(bundle.infoDictionary().has_value()) << text.substr(0, 40);
    }
    put("Info.json", R"({"CFBundleName": "Pellora"})");
    EXPECT_EQ(Bundle(root).infoString("CFBundleName"), "Pellora");
}
