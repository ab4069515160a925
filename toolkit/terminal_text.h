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
/// \xNN, and every C1 control, bidirectional override or isolate and zero-width character as
/// \uNNNN; all else unchanged.
std::string terminalSafe(std::string_view text, LineBreaks lineBreaks = LineBreaks::kHex);

/// JSON text (such as nlohmann's dump gives, valid UTF-8) with every character that
/// terminalSafe escapes as \uNNNN and that JSON lets through raw (DEL, C1 controls,
/// bidirectional overrides and isolates, zero-width characters) written as \uNNNN too; such a
/// character can only stand inside a string, whose value stays the same.
std::string jsonTerminalSafe(std::string_view jsonText);

/// True when `text` is valid UTF-8 throughout (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

/// The number of characters (code points) in valid UTF-8 text, such as terminalSafe gives.
size_t characterCount(std::string_view text);

/// At most `limit` characters of valid UTF-8 text; a longer text is cut and ends in "...".
std::string clipped(std::string_view text, size_t limit);

/// The first `limit` characters of valid UTF-8 text, cut on a character boundary.
std::string clippedAtCharacter(std::string_view text, size_t limit);
