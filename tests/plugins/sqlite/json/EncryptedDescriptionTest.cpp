// The encrypted description: its byte layout, an independent decryption of
// it, and every way its opening fails.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>

#include "platform/values/BridgeJson.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/UtilsJsonEncryption.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

namespace {

using engine_test::readTextFile;
using engine_test::writeTextFile;

// Used both to store the passphrase in SetUp and to read it back on every encryption and
// decryption, so each test depends on the value stored under this exact key.
const std::string account = "shop_PelloraSQLitePlugin";
const std::string passphrase = "correct horse ✓";

const BridgeObject sample{{"database", "shop"}, {"version", 2}, {"encrypted", true}, {"mode", "full"},
                          {"tables", BridgeArray{BridgeObject{{"name", "t"}, {"values", BridgeArray{BridgeArray{1, "x", 2.5, nullptr}}}}}}};

// Strict block decoding of standard Base64: four characters give three bytes, so the buffer is
// sized before any padding is taken away; a decoder error returns -1, which is clamped to an empty
// result.
std::vector<std::uint8_t> decodedBase64(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    bytes.resize(static_cast<std::size_t>(std::max(written, 0)));
    // The block decoder counts padding as zero bytes.
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && !bytes.empty(); ++it) bytes.pop_back();
    return bytes;
}

std::string encodedBase64(const std::vector<std::uint8_t>& bytes) {
    // Four characters for every started group of three bytes, e.g. 21 bytes give 28 characters and
    // 49 bytes give 68; EVP_EncodeBlock returns the length without its terminating NUL, which the
    // resize drops.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                         static_cast<int>(bytes.size()))));
    return text;
}

// Each test starts with the passphrase stored for the account; tests that change or empty it rely
// on SetUp to restore it for the next one.
class EncryptedDescriptionTest : public engine_test::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        UtilsSecret::setPassphrase(account, passphrase);
    }

    // Returns the message of the decryption failure after checking it carries the decryption case;
    // if nothing is thrown it records a test failure and returns an empty string, which no
    // expected message matches.
    static std::string decryptionFailure(const std::string& expData) {
        try {
            UtilsJson::decryptBase64ToDictionary(expData, account);
        } catch (const UtilsJsonError& error) {
            EXPECT_TRUE(error.is(UtilsJsonError::Case::decryptBase64ToDictionary)) << error.caseName();
            return error.message();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }

    // Runs a node script on files of this test's root: what it writes to
    // standard output, or nothing when node is not installed.
    std::optional<std::string> runNode(const std::string& script, const std::vector<std::string>& inputs) {
        // A nonzero status from the probe is taken as node being absent, and the test then skips
        // instead of failing.
        if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
        const auto scriptPath = root / "script.js";
        writeTextFile(scriptPath, script);
        std::string command = "node " + scriptPath.string();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto path = root / ("input" + std::to_string(i));
            writeTextFile(path, inputs[i]);
            command += " " + path.string();
        }
        const auto outputPath = root / "output";
        // A script that fails still yields a value rather than nullopt, so the comparison fails
        // visibly instead of the test being skipped.
        if (std::system((command + " > " + outputPath.string()).c_str()) != 0) return std::string("<node failed>");
        return readTextFile(outputPath);
    }
};

// Independent of the product's code: the byte layout read with node's crypto.
const char* const nodeDecrypt = R"js(
const c = require('crypto'), fs = require('fs');
const data = Buffer.from(fs.readFileSync(process.argv[2], 'utf8'), 'base64');
const pass = fs.readFileSync(process.argv[3]);
const key = c.pbkdf2Sync(pass, data.subarray(0, 21), 10000, 32, 'sha256');
const d = c.createDecipheriv('aes-256-gcm', key, data.subarray(21, 33));
d.setAuthTag(data.subarray(data.length - 16));
process.stdout.write(Buffer.concat([d.update(data.subarray(33, data.length - 16)), d.final()]));
)js";

// An export made elsewhere with a fixed ASCII salt.
const char* const nodeEncryptWithSalt = R"js(
const c = require('crypto'), fs = require('fs');
const plain = fs.readFileSync(process.argv[2]), pass = fs.readFileSync(process.argv[3]);
const salt = fs.readFileSync(process.argv[4]), nonce = c.randomBytes(12);
const e = c.createCipheriv('aes-256-gcm', c.pbkdf2Sync(pass, salt, 10000, 32, 'sha256'), nonce);
const sealed = Buffer.concat([e.update(plain), e.final()]);
process.stdout.write(Buffer.concat([salt, nonce, sealed, e.getAuthTag()]).toString('base64'));
)js";

TEST_F(EncryptedDescriptionTest, EncryptionIsFreshEachTimeAndDecryptsBack) {
    const std::string first = UtilsJson::encryptDictionaryToBase64(sample, account);
    const std::string second = UtilsJson::encryptDictionaryToBase64(sample, account);
    // The salt is the first 21 bytes, and 21 bytes encode to exactly 28 Base64 characters, so
    // these prefixes compare the salts alone.
    EXPECT_NE(first.substr(0, 28), second.substr(0, 28)) << "each export has its own salt";
    // The layout adds 49 bytes to the JSON text: a 21 byte salt, a 12 byte nonce, and a 16 byte
    // tag at the end.
    EXPECT_EQ(decodedBase64(first).size(), 49 + toJson(BridgeValue(sample)).dump().size());
    // Only the standard alphabet and padding may appear, with no line breaks, because the reading
    // refuses anything else.
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(UtilsJson::decryptBase64ToDictionary(first, account), sample);
    EXPECT_EQ(UtilsJson::decryptBase64ToDictionary(second, account), sample);
}

TEST_F(EncryptedDescriptionTest, AnIndependentDecryptionOfTheLayoutGivesTheSameJson) {
    const std::string expData = UtilsJson::encryptDictionaryToBase64(sample, account);
    const auto plain = runNode(nodeDecrypt, {expData, passphrase});
    if (!plain) GTEST_SKIP() << "node is not installed";
    // Compared as parsed JSON, so key order and spacing in the decrypted text do not matter.
    EXPECT_EQ(nlohmann::json::parse(*plain), toJson(BridgeValue(sample)));
}

TEST_F(EncryptedDescriptionTest, AnExportMadeWithAFixedSaltStillDecrypts) {
    const auto expData =
        runNode(nodeEncryptWithSalt, {toJson(BridgeValue(sample)).dump(), passphrase, "abcdefghijklmnopqrstu"});
    if (!expData) GTEST_SKIP() << "node is not installed";
    // A fixed salt of 21 ASCII bytes shows up unchanged as the first 28 characters of the export.
    EXPECT_EQ(expData->substr(0, 28), encodedBase64({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                                     'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u'}));
    EXPECT_EQ(UtilsJson::decryptBase64ToDictionary(*expData, account), sample);

    const auto array = runNode(nodeEncryptWithSalt, {"[1, 2]", passphrase, "abcdefghijklmnopqrstu"});
    // A decrypted JSON text that is an array rather than an object reads as an empty dictionary,
    // not as a failure.
    EXPECT_TRUE(UtilsJson::decryptBase64ToDictionary(*array, account).empty());
}

TEST_F(EncryptedDescriptionTest, ADecryptedTextThatDoesNotParseIsNamedByItsPlaceAlone) {
    const auto expData =
        runNode(nodeEncryptWithSalt, {R"({"password": "Hunter2-Correct-Horse)", passphrase, "abcdefghijklmnopqrstu"});
    if (!expData) GTEST_SKIP() << "node is not installed";
    // The message gives the parser's position and reason but does not repeat the decrypted text
    // itself.
    EXPECT_EQ(decryptionFailure(*expData),
              "Decrypted text is not JSON: dataCorrupted(The given data was not valid JSON. Parse error at byte 36, "
              "line 1, column 36: syntax error while parsing value - invalid string: missing closing quote)");
}

TEST_F(EncryptedDescriptionTest, AnyAlteredByteFailsTheOpening) {
    const std::string expData = UtilsJson::encryptDictionaryToBase64(sample, account);
    const auto bytes = decodedBase64(expData);
    ASSERT_EQ(encodedBase64(bytes), expData);
    // Offsets 0 and 20 are the first and last salt bytes, 21 is the first nonce byte, 33 is the
    // first byte of the sealed text, and the last byte lies in the tag; each alteration fails with
    // the same message.
    for (std::size_t offset : {std::size_t{0}, std::size_t{20}, std::size_t{21}, std::size_t{33}, bytes.size() - 1}) {
        auto altered = bytes;
        altered[offset] ^= 0x01;
        EXPECT_EQ(decryptionFailure(encodedBase64(altered)), "Authentication failed: wrong passphrase or altered data")
            << "byte " << offset;
    }
    UtilsSecret::setPassphrase(account, "another passphrase");
    // A wrong passphrase cannot be told apart from altered data, because both end in the same tag
    // check.
    EXPECT_EQ(decryptionFailure(expData), "Authentication failed: wrong passphrase or altered data");
}

TEST_F(EncryptedDescriptionTest, TextThatIsNotStrictBase64FailsFirst) {
    const std::string expData = UtilsJson::encryptDictionaryToBase64(sample, account);
    // With the passphrase emptied, the malformed texts below must still fail on their Base64,
    // which shows that the Base64 check runs before the passphrase is looked up.
    UtilsSecret::setPassphrase(account, "");
    // The four texts are an embedded line break, a length that is not a multiple of four, a
    // character outside the alphabet, and padding in the middle.
    for (const std::string& text : {expData.substr(0, 40) + "\n" + expData.substr(40), expData.substr(1),
                                    "*" + expData.substr(1), expData.substr(0, 8) + "=" + expData.substr(9)}) {
        EXPECT_EQ(decryptionFailure(text), "Conversion from Base64 to Dictionary failed");
    }
    EXPECT_EQ(decryptionFailure(expData), "No passphrase stored");
}

TEST_F(EncryptedDescriptionTest, DataTooShortForTheLayoutFailsWithoutReadingBeyondIt) {
    // Every size up to 48 is shorter than the 49 bytes of salt, nonce and tag, so each is refused
    // before any slice is taken.
    for (std::size_t size : {0, 1, 21, 33, 48}) {
        EXPECT_EQ(decryptionFailure(encodedBase64(std::vector<std::uint8_t>(size, 7))), "Encrypted data too short")
            << size;
    }
    // At exactly 49 bytes the length check passes with an empty sealed text, and the tag check
    // then fails.
    EXPECT_EQ(decryptionFailure(encodedBase64(std::vector<std::uint8_t>(49, 7))),
              "Authentication failed: wrong passphrase or altered data");
}

TEST_F(EncryptedDescriptionTest, EncryptionNeedsAStoredPassphrase) {
    // An empty stored passphrase counts as none stored, so encryption throws with its own case.
    UtilsSecret::setPassphrase(account, "");
    try {
        UtilsJson::encryptDictionaryToBase64(sample, account);
        FAIL() << "no failure";
    } catch (const UtilsJsonError& error) {
        EXPECT_TRUE(error.is(UtilsJsonError::Case::encryptDictionaryToBase64));
        EXPECT_EQ(error.message(), "No passphrase stored");
    }
}

}  // namespace
