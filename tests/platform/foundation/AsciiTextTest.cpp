// ASCII case and classes: letters change, every other byte stays.
#include "platform/foundation/AsciiText.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiTextTest, CaseChangesOnlyAsciiLetters) {
    struct Case {
        std::string_view text, lower, upper;
    };
    const Case cases[] = {
        {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
        {"", "", ""},
        {"@[`{", "@[`{", "@[`{"},            // the neighbours of A-Z and a-z
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // "Été": UTF-8 bytes untouched
    };
    // Each text is checked in both directions; bytes that are not ASCII letters, punctuation
    // beside the letter ranges included, come back unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(Ascii::lowerCased(c.text), c.lower) << c.text;
        EXPECT_EQ(Ascii::upperCased(c.text), c.upper) << c.text;
    }
}

TEST(AsciiTextTest, ComparisonsIgnoreCase) {
    EXPECT_TRUE(Ascii::equalsIgnoringCase("FiLe", "file"));
    EXPECT_FALSE(Ascii::equalsIgnoringCase("file", "files"));
    // The two sequences differ only in bytes above 127, which have no case here.
    EXPECT_FALSE(Ascii::equalsIgnoringCase("\xC3\x89", "\xC3\xA9")) << "no case beyond ASCII";
    EXPECT_TRUE(Ascii::startsWithIgnoringCase("HTTPS://x", "https:"));
    // A text shorter than the prefix, or than the suffix below, gives false.
    EXPECT_FALSE(Ascii::startsWithIgnoringCase("htt", "http"));
    EXPECT_TRUE(Ascii::endsWithIgnoringCase("nameSQLITE.DB", "SQLite.db"));
    EXPECT_FALSE(Ascii::endsWithIgnoringCase("db", ".db"));
}

TEST(AsciiTextTest, ClassesAndDigits) {
    // Hex digits take either case; any other character gives -1, as '/' just below '0' and 'g'
    // just after 'f' show.
    EXPECT_EQ(Ascii::hexDigitValue('0'), 0);
    EXPECT_EQ(Ascii::hexDigitValue('9'), 9);
    EXPECT_EQ(Ascii::hexDigitValue('a'), 10);
    EXPECT_EQ(Ascii::hexDigitValue('F'), 15);
    EXPECT_EQ(Ascii::hexDigitValue('g'), -1);
    EXPECT_EQ(Ascii::hexDigitValue('/'), -1);
    // These six count as spaces; the control byte below and the byte 0xA0 do not.
    for (char c : std::string_view(" \t\n\v\f\r")) EXPECT_TRUE(Ascii::isSpace(c)) << int(c);
    EXPECT_FALSE(Ascii::isSpace('\x1c'));
    for (char c : std::string_view("azAZ")) EXPECT_TRUE(Ascii::isLetter(c)) << c;
    // Neighbours of the letter ranges, digits, underscore and a byte above 127 are not letters.
    for (char c : std::string_view("@[`{09_\xC3")) EXPECT_FALSE(Ascii::isLetter(c)) << int(c);
    EXPECT_TRUE(Ascii::isLetterOrDigit('7'));
    EXPECT_FALSE(Ascii::isLetterOrDigit('$'));
    EXPECT_FALSE(Ascii::isSpace('\xA0'));
    // Trimming takes spaces off both ends; text of spaces alone trims to empty.
    EXPECT_EQ(Ascii::trimmed(" \t value \n"), "value");
    EXPECT_EQ(Ascii::trimmed("   "), "");
}

}  // namespace
