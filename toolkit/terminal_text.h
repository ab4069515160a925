// Text from outside (the runtime, a client) on its way to a terminal: nothing in it may steer the
// terminal or hide what is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// How a tab, a line feed and a carriage return are written.
enum class LineBreaks {
    kHex,    // \x09, \x0A, \x0D, as every other C0 control
    kShort,  // \t, \n, \r
};

/// `text` with every C0 control, DEL and byte that belongs to no valid UTF-8 sequence written as
/// \xNN, and every C1 control, bidirectional control (Unicode's Bidi_Control: U+061C, U+200E,
/// U+200F, U+202A to U+202E, U+2066 to U+2069) and zero-width character (U+200B to U+200D,
/// U+2060, U+FEFF) as \uNNNN; all else unchanged.
std::string terminalSafe(std::string_view text, LineBreaks lineBreaks = LineBreaks::kHex);

/// JSON text (such as nlohmann's dump gives, valid UTF-8) with every character that
/// terminalSafe escapes and that JSON lets through raw (DEL, C1 controls, bidirectional controls,
/// zero-width characters) written as \uNNNN, and U+FFFD, which an encoder writes for bytes that
/// are no UTF-8, as \uFFFD; such a character can only stand inside a string, whose value stays
/// the same.
std::string jsonTerminalSafe(std::string_view jsonText);

/// True when `text` is valid UTF-8 throughout (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

/// The number of characters (code points) in valid UTF-8 text, such as terminalSafe gives.
size_t characterCount(std::string_view text);

/// At most `limit` characters of valid UTF-8 text; a longer text is cut and ends in "...".
std::string clipped(std::string_view text, size_t limit);

/// The first `limit` characters of valid UTF-8 text, cut on a character boundary.
std::string clippedAtCharacter(std::string_view text, size_t limit);
