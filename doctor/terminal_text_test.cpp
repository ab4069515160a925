/*
 * Checks that text is made harmless for a terminal byte by byte, and that lengths and cuts count
 * code points instead of bytes.
 */
#include "terminal_text.h"

#include <gtest/gtest.h>

namespace doctor {
namespace {

struct SafeCase {
    const char* name;
    // A std::string, not a char pointer, so that a row can hold a NUL: "a\0b" is built with its
    // length of 3 and would otherwise end after the a.
    std::string text;
    std::string safe;
};

TEST(TerminalText, ControlCharactersAndBrokenUtf8AreWrittenAsEscapes) {
    // A hex escape swallows the hex digits that follow it, so the literal with \x9b is split
    // before "31m".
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(terminalSafe(row.text), row.safe);
    }
}

TEST(TerminalText, ClippedCountsCharactersNotBytes) {
    EXPECT_EQ(clipped("short", 8), "short");
    EXPECT_EQ(clipped("exactly8", 8), "exactly8");
    EXPECT_EQ(clipped("ninechars", 8), "ninec...");
    // Five characters of two bytes each: the limit of 4 leaves one of them and the three dots.
    EXPECT_EQ(clipped("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4), "\xc3\xa9...");
    EXPECT_EQ(characterCount("\xc3\xa9\xe2\x82\xac"
                             "a"),
              3u);
    // With a limit below three even the dots are cut, so the result still keeps to the limit.
    EXPECT_EQ(clipped("abcdef", 2), "..");
}

}  // namespace
}  // namespace doctor
