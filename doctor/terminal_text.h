// Text from the runtime on its way to a terminal: nothing in it may steer the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace doctor {

/// `text` with every control character (C0, DEL and C1) and every byte that is not part of
/// valid UTF-8 written as \xNN (a C1 character as \u00NN); all else unchanged.
std::string terminalSafe(std::string_view text);

/// The number of characters (code points) in valid UTF-8 text, such as terminalSafe gives.
size_t characterCount(std::string_view text);

/// At most `limit` characters of valid UTF-8 text; a longer text is cut and ends in "...".
std::string clipped(std::string_view text, size_t limit);

/// The first `limit` characters of valid UTF-8 text, cut on a character boundary.
std::string clippedAtCharacter(std::string_view text, size_t limit);

}  // namespace doctor
