/*
 * Walks text one UTF-8 sequence at a time and writes what a terminal would obey or not show as
 * visible escapes. sequenceAt is the one decoder: both escaping functions and isUtf8 take its
 * length off the front of the text and each handle its 0 in their own way. Counting and clipping
 * do not decode; they only tell continuation bytes from the rest, so their results are in
 * characters only for valid UTF-8.
 */
#include "toolkit/terminal_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Continuation bytes have 10 as their top two bits, which is 0x80 to 0xBF.
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

/// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when
/// the bytes there are no valid sequence (overlong forms and surrogates included).
size_t sequenceAt(std::string_view text, uint32_t& codePoint) {
    // Reads the first byte unchecked, so `text` must not be empty; the callers loop only while it
    // is not.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    // The smallest code point that needs this length; anything below it is an overlong form.
    uint32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC,
        // the euro sign.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Checked only once all bits are in: C0 AF decodes to 0x2F, below 0x80, and is refused as an
    // overlong slash. `codePoint` is already written by then, so it means nothing when the result
    // is 0.
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
    // Room for the longest result: backslash, letter, eight hex digits of a 32-bit value and the
    // terminating NUL.
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

/// Unicode's Bidi_Control characters (PropList.txt): they reorder the text around them, so that
/// what a reader sees is not what was sent.
bool isBidiControl(uint32_t codePoint) {
    return codePoint == 0x061C ||                           // Arabic letter mark
           codePoint == 0x200E || codePoint == 0x200F ||    // marks of direction
           (codePoint >= 0x202A && codePoint <= 0x202E) ||  // embeddings and overrides
           (codePoint >= 0x2066 && codePoint <= 0x2069);    // isolates
}

/// Characters that render as nothing: zero-width space, non-joiner and joiner, word joiner,
/// zero-width no-break space.
bool isZeroWidth(uint32_t codePoint) {
    return (codePoint >= 0x200B && codePoint <= 0x200D) || codePoint == 0x2060 ||
           codePoint == 0xFEFF;
}

/// The characters beyond ASCII's controls that terminalSafe writes as \uNNNN.
bool isEscapedAsCodePoint(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || isBidiControl(codePoint) ||
           isZeroWidth(codePoint);
}

/// The replacement character, which a JSON encoder writes for bytes that are no UTF-8.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Null for every other character, which sends terminalSafe on to its general rules.
const char* shortEscape(uint32_t codePoint) {
    switch (codePoint) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
    }
    return nullptr;
}

}  // namespace

std::string terminalSafe(std::string_view text, LineBreaks lineBreaks) {
    std::string safe;
    safe.reserve(text.size());
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, codePoint);
        // Must be decided before the C0 test below, which would otherwise write these three as
        // \xNN.
        const char* const escape =
            lineBreaks == LineBreaks::kShort && length == 1 ? shortEscape(codePoint) : nullptr;
        if (escape != nullptr) {
            safe += escape;
            text.remove_prefix(1);
        } else if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) {
            // Takes one byte even from a broken longer sequence, so decoding starts afresh at the
            // next: ED A0 80 becomes \xED\xA0\x80, and a valid character after a broken byte is
            // kept.
            appendEscape(safe, "\\x%02X", static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
        } else if (isEscapedAsCodePoint(codePoint)) {
            // Every character chosen here lies at or below U+FEFF, so four digits are enough.
            appendEscape(safe, "\\u%04X", codePoint);
            text.remove_prefix(length);
        } else {
            safe.append(text.data(), length);
            text.remove_prefix(length);
        }
    }
    return safe;
}

std::string jsonTerminalSafe(std::string_view jsonText) {
    std::string safe;
    safe.reserve(jsonText.size());
    while (!jsonText.empty()) {
        uint32_t codePoint = 0;
        // A byte that starts no valid sequence counts as length 1 and is copied as it is; this
        // also keeps the loop moving.
        const size_t length = std::max<size_t>(sequenceAt(jsonText, codePoint), 1);
        // C0 controls are not touched: raw line feeds can be the indentation between JSON tokens,
        // where an escape would break the JSON.
        const bool escaped =
            length > 1 ? isEscapedAsCodePoint(codePoint) || codePoint == kReplacementCharacter
                       : jsonText[0] == '\x7F';
        if (escaped) {
            appendEscape(safe, "\\u%04X", length > 1 ? codePoint : 0x7F);
        } else {
            safe.append(jsonText.data(), length);
        }
        jsonText.remove_prefix(length);
    }
    return safe;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, codePoint);
        // Empty text never gets here and is valid.
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

// Each character has exactly one byte that is no continuation, so counting those counts
// characters.
size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (const char byte : text) {
        if (!isContinuation(static_cast<unsigned char>(byte))) {
            ++count;
        }
    }
    return count;
}

std::string clippedAtCharacter(std::string_view text, size_t limit) {
    size_t characters = 0;
    size_t end = 0;
    while (end < text.size()) {
        if (!isContinuation(static_cast<unsigned char>(text[end]))) {
            // Stops at the first byte of character `limit` + 1, so the continuation bytes of the
            // last kept character are still taken.
            if (characters == limit) {
                break;
            }
            ++characters;
        }
        ++end;
    }
    return std::string(text.substr(0, end));
}

std::string clipped(std::string_view text, size_t limit) {
    if (characterCount(text) <= limit) {
        return std::string(text);
    }
    // The dots count towards the limit: nine characters at limit 8 keep 5 and add three dots. At
    // limit 3 or less no text is kept and the dots themselves are cut, so limit 2 gives "..".
    const size_t kept = limit > 3 ? limit - 3 : 0;
    return clippedAtCharacter(text, kept) + std::string("...").substr(0, limit - kept);
}
