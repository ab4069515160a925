#include "listen/request_framing.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace loopback {
namespace {

using State = RequestExtent::State;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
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

/// Calls `field(name, value)` for each header line of `head`, the bytes before its blank line.
template <typename Field>
void forEachField(std::string_view head, Field field) {
    // The request line comes first; header lines follow it.
    size_t lineEnd = head.find(kLineEnd);
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + kLineEnd.size());
        lineEnd = head.find(kLineEnd);
        const std::string_view line = head.substr(0, lineEnd);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            field(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        }
    }
}

/// A number of `base` (10 or 16) that takes all of `digits`, held at kMaxRequestBytes + 1 when
/// it is larger; empty when `digits` is anything else.
std::optional<size_t> sizeIn(std::string_view digits, unsigned base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    size_t value = 0;
    for (const char c : digits) {
        const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        unsigned digit = 0;
        if (lower >= '0' && lower <= '9') {
            digit = static_cast<unsigned>(lower - '0');
        } else if (base == 16 && lower >= 'a' && lower <= 'f') {
            digit = static_cast<unsigned>(lower - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = std::min(value * base + digit, kMaxRequestBytes + 1);
    }
    return value;
}

bool endsWithChunked(std::string_view codings) {
    const std::string_view chunked = "chunked";
    return codings.size() >= chunked.size() &&
           sameNameIgnoringCase(codings.substr(codings.size() - chunked.size()), chunked);
}

}  // namespace

RequestExtent firstRequest(std::string_view bytes) {
    const size_t headEnd = bytes.find(kBlankLine);
    if (headEnd == std::string_view::npos) {
        // Too large as soon as no blank line could still end the head within the bound.
        return {bytes.size() + 1 > kMaxRequestBytes ? State::TooLarge : State::Incomplete, 0};
    }
    const size_t headLength = headEnd + kBlankLine.size();
    if (headLength > kMaxRequestBytes) {
        return {State::TooLarge, 0};
    }

    std::optional<size_t> declared;
    bool refused = false;
    bool chunked = false;
    forEachField(bytes.substr(0, headEnd), [&](std::string_view name, std::string_view value) {
        if (sameNameIgnoringCase(name, "Transfer-Encoding")) {
            chunked = endsWithChunked(value);
            refused = refused || !chunked;
        } else if (sameNameIgnoringCase(name, "Content-Length")) {
            const std::optional<size_t> length = sizeIn(value, 10);
            refused = refused || !length || (declared && *declared != *length);
            declared = length;
        }
    });
    if (refused) {
        return {State::Refused, 0};
    }
    // A chunked body's framing overrides any Content-Length.
    if (chunked) {
        return {State::Whole, headLength, true};
    }
    const size_t whole = headLength + declared.value_or(0);
    if (whole > kMaxRequestBytes) {
        return {State::TooLarge, 0};
    }
    if (bytes.size() < whole) {
        return {State::Incomplete, 0};
    }
    return {State::Whole, whole};
}

ChunkedBody chunkedBody(std::string_view bytes, size_t limit) {
    ChunkedBody body;
    const auto unfinished = [&](size_t needed) {
        body.extent.state = needed > limit ? State::TooLarge : State::Incomplete;
        body.data.clear();
        return body;
    };
    size_t at = 0;
    for (;;) {
        const size_t lineEnd = bytes.find(kLineEnd, at);
        if (lineEnd == std::string_view::npos) {
            return unfinished(bytes.size() + 1);
        }
        const std::string_view line = bytes.substr(at, lineEnd - at);
        const std::optional<size_t> size = sizeIn(trimmed(line.substr(0, line.find(';'))), 16);
        if (!size) {
            body.extent.state = State::Refused;
            return body;
        }
        at = lineEnd + kLineEnd.size();
        if (*size == 0) {
            break;
        }
        const size_t chunkEnd = at + *size;
        if (chunkEnd + kLineEnd.size() > limit || bytes.size() < chunkEnd + kLineEnd.size()) {
            return unfinished(chunkEnd + kLineEnd.size());
        }
        if (bytes.substr(chunkEnd, kLineEnd.size()) != kLineEnd) {
            body.extent.state = State::Refused;
            return body;
        }
        body.data.append(bytes.substr(at, *size));
        at = chunkEnd + kLineEnd.size();
    }
    // Trailer fields, if any, up to the blank line.
    for (;;) {
        const size_t lineEnd = bytes.find(kLineEnd, at);
        if (lineEnd == std::string_view::npos) {
            return unfinished(bytes.size() + 1);
        }
        if (lineEnd + kLineEnd.size() > limit) {
            return unfinished(lineEnd + kLineEnd.size());
        }
        const bool blank = lineEnd == at;
        at = lineEnd + kLineEnd.size();
        if (blank) {
            body.extent = {State::Whole, at};
            return body;
        }
    }
}

bool parseHead(std::string_view head, RequestHead& parsed) {
    const std::string_view requestLine = head.substr(0, head.find(kLineEnd));
    const size_t methodEnd = requestLine.find(' ');
    const size_t targetEnd = requestLine.find(' ', methodEnd + 1);
    if (methodEnd == 0 || methodEnd == std::string_view::npos || targetEnd == methodEnd + 1 ||
        targetEnd == std::string_view::npos ||
        requestLine.substr(targetEnd + 1).rfind("HTTP/", 0) != 0 ||
        requestLine.find(' ', targetEnd + 1) != std::string_view::npos) {
        return false;
    }
    parsed.method = std::string(requestLine.substr(0, methodEnd));
    parsed.target = std::string(requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1));
    parsed.headers.clear();
    forEachField(head, [&](std::string_view name, std::string_view value) {
        parsed.headers.emplace_back(name, value);
    });
    return true;
}

}  // namespace loopback
