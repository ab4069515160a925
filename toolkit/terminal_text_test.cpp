/*
 * Checks the escaping, validating and clipping functions of terminal_text with tables of input and
 * expected output. The rows give bytes as hex escapes, so that the invisible or broken ones can be
 * read in the source. A literal is split in two where a letter or digit after a hex escape would
 * otherwise be read as part of it.
 */
#include "toolkit/terminal_text.h"

#include <gtest/gtest.h>

namespace {

// Unicode's Bidi_Control characters, each as UTF-8 and as escaped: U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069.
const std::string kBidiControls =
    "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
    "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9";
// Must list the same characters in the same order as kBidiControls; the plain text and the JSON
// test both compare the two.
const std::string kBidiControlsEscaped =
    "\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069";

// One row: `name` appears in a failure's trace, `text` goes in and `safe` must come out.
struct SafeCase {
    const char* name;
    std::string text;
    std::string safe;
};

// Covers both sides of each rule: what must be escaped, and valid or neighbouring characters that
// must pass unchanged. U+200A and U+2010, for example, sit just outside the ranges U+200B to
// U+200F.
TEST(TerminalText, ControlCharactersAndBrokenUtf8AreWrittenAsEscapes) {
    const std::vector<SafeCase> rows = {
        {"plain", "Acme Tracker 3", "Acme Tracker 3"},
        {"empty", "", ""},
        {"escape sequence", "\x1b[2Jgone", "\\x1B[2Jgone"},
        {"newline and tab", "a\nb\tc\r", "a\\x0Ab\\x09c\\x0D"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7F"},
        {"C1 control as UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\u009B31m"},
        {"C1 control as a lone byte", "a\x9b", "a\\x9B"},
        {"valid two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae"},
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut off at the end", "ab\xe2\x82", "ab\\xE2\\x82"},
        {"stray continuation", "\x80x", "\\x80x"},
        {"bidirectional embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xae", "\\u202A\\u202E"},
        {"bidirectional isolates",
         "a\xe2\x81\xa6"
         "b\xe2\x81\xa9",
         "a\\u2066b\\u2069"},
        {"zero-width space, joiner and marks of direction", "\xe2\x80\x8b\xe2\x80\x8d\xe2\x80\x8f",
         "\\u200B\\u200D\\u200F"},
        {"word joiner and zero-width no-break space", "\xe2\x81\xa0\xef\xbb\xbf", "\\u2060\\uFEFF"},
        {"every bidirectional control", kBidiControls, kBidiControlsEscaped},
        {"visible neighbours: hair space, hyphen, per mille, superscript zero",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xb0\xe2\x81\xb0",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xb0\xe2\x81\xb0"},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(terminalSafe(row.text), row.safe);
    }
}

// kShort changes only tab, line feed and carriage return; the second row holds the other escapes
// to their usual form.
TEST(TerminalText, LineBreaksMayBeWrittenShort) {
    const std::vector<SafeCase> rows = {
        {"tab, line feed, carriage return", "a\tb\nc\r", "a\\tb\\nc\\r"},
        {"other controls as ever", "\x1b[2J\x7f\xc2\x9b", "\\x1B[2J\\x7F\\u009B"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(terminalSafe(row.text, LineBreaks::kShort), row.safe);
    }
}

// JSON lets these through raw inside a string; a terminal that shows the JSON would obey them.
TEST(TerminalText, JsonTextGetsTheSameCharactersEscapedAsCodePoints) {
    const std::vector<SafeCase> rows = {
        {"plain", R"({"a":"b"})", R"({"a":"b"})"},
        {"right-to-left override", "{\"a\":\"x\xe2\x80\xaey\"}", R"({"a":"x\u202Ey"})"},
        {"isolates and zero-width characters",
         "[\"\xe2\x81\xa6\xe2\x80\x8b\xef\xbb\xbf\xe2\x81\xa9\"]",
         R"(["\u2066\u200B\uFEFF\u2069"])"},
        {"C1 control",
         "[\"\xc2\x9b"
         "31m\"]",
         R"(["\u009B31m"])"},
        {"DEL", "[\"a\x7f\"]", R"(["a\u007F"])"},
        {"every bidirectional control", "[\"" + kBidiControls + "\"]",
         "[\"" + kBidiControlsEscaped + "\"]"},
        {"the replacement character, which stands for bytes that are no UTF-8",
         "[\"a\xef\xbf\xbd\"]", R"(["a\uFFFD"])"},
        {"escapes JSON made already stay", R"(["\u001b[2J\n"])", R"(["\u001b[2J\n"])"},
        {"other characters beyond ASCII stay", "[\"J\xc3\xbcrgen \xe2\x82\xac\"]",
         "[\"J\xc3\xbcrgen \xe2\x82\xac\"]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(jsonTerminalSafe(row.text), row.safe);
    }
}

// The false rows fail for different reasons: a lone E9 followed by a slash, an overlong form, a
// surrogate, and a sequence cut off at the end.
TEST(TerminalText, Utf8IsToldFromWhatIsNot) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", true},
        {"/home/J\xc3\xbcrgen/trackref", true},
        {"/home/Caf\xe9/trackref", false},
        {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},
        {"ab\xe2\x82", false},
    };
    for (const auto& [text, utf8] : rows) {
        // Some rows are not valid UTF-8, so the trace shows them escaped.
        SCOPED_TRACE(terminalSafe(text));
        EXPECT_EQ(isUtf8(text), utf8);
    }
}

// Covers a text below the limit, one exactly at it, and longer ones; only the longer ones are cut.
TEST(TerminalText, ClippedCountsCharactersNotBytes) {
    EXPECT_EQ(clipped("short", 8), "short");
    EXPECT_EQ(clipped("exactly8", 8), "exactly8");
    EXPECT_EQ(clipped("ninechars", 8), "ninec...");
    // Five two-byte characters are ten bytes; at limit 4 one character stays and the dots fill the
    // other three places.
    EXPECT_EQ(clipped("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4), "\xc3\xa9...");
    // Two, three and one bytes make three characters.
    EXPECT_EQ(characterCount("\xc3\xa9\xe2\x82\xac"
                             "a"),
              3u);
    // The limit holds even when it is too small for all three dots.
    EXPECT_EQ(clipped("abcdef", 2), "..");
}

}  // namespace
