/*
 * Finds the end of the first HTTP request in a byte buffer. firstRequest looks for the blank line,
 * scans the header lines before it for Content-Length and adds the declared body size. It keeps
 * nothing between calls, so a caller repeats the call with the grown buffer until the result is no
 * longer Incomplete.
 */
#include "request_framing.h"

#include <cctype>
#include <optional>

namespace recorder {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

/// The declared body length, within kMaxBodyBytes; empty when the value is anything else.
std::optional<size_t> bodyLength(std::string_view value) {
    value = trimmed(value);
    if (value.empty()) {
        return std::nullopt;
    }
    size_t length = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<size_t>(digit - '0');
        // Checked after every digit, so `length` cannot overflow however long the value is: a run
        // of nines stops at the seventh, 9999999.
        if (length > kMaxBodyBytes) {
            return std::nullopt;
        }
    }
    return length;
}

}  // namespace

RequestExtent firstRequest(std::string_view bytes) {
    const std::string_view blankLine = "\r\n\r\n";
    const size_t headEnd = bytes.find(blankLine);
    if (headEnd == std::string_view::npos) {
        // A head of the largest size may be followed by three of the four blank-line bytes, so up
        // to 65539 bytes can still become valid.
        const bool tooLong = bytes.size() > kMaxHeadBytes + blankLine.size() - 1;
        return {tooLong ? RequestExtent::State::Refused : RequestExtent::State::Incomplete, 0};
    }
    if (headEnd > kMaxHeadBytes) {
        return {RequestExtent::State::Refused, 0};
    }
    const size_t headLength = headEnd + blankLine.size();

    std::optional<size_t> declared;
    std::string_view rest = bytes.substr(0, headEnd);
    // The request line comes first; header lines follow it.
    size_t lineEnd = rest.find("\r\n");
    while (lineEnd != std::string_view::npos) {
        rest.remove_prefix(lineEnd + 2);
        // The last header line has no line end left in `rest`. The npos then makes substr take all
        // that remains, and the loop ends after that line.
        lineEnd = rest.find("\r\n");
        const std::string_view line = rest.substr(0, lineEnd);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !sameNameIgnoringCase(trimmed(line.substr(0, colon)), "Content-Length")) {
            continue;
        }
        const std::optional<size_t> length = bodyLength(line.substr(colon + 1));
        // Repeating the same length is accepted; a different one leaves the body's end ambiguous.
        if (!length || (declared && *declared != *length)) {
            return {RequestExtent::State::Refused, 0};
        }
        declared = length;
    }
    const size_t whole = headLength + declared.value_or(0);
    if (bytes.size() < whole) {
        return {RequestExtent::State::Incomplete, 0};
    }
    return {RequestExtent::State::Whole, whole};
}

}  // namespace recorder
