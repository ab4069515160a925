// Where one HTTP/1.1 request ends in the bytes that a client sent on its connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loopback {

/// The most of one request, head and body, that is read and kept.
constexpr size_t kMaxRequestBytes = 64 * 1024;

struct RequestExtent {
    enum class State {
        /// The bytes so far are the start of a request; more must come.
        Incomplete,
        /// The first `length` bytes are one whole request.
        Whole,
        /// The request does not fit in kMaxRequestBytes: no blank line ends its head in time, or
        /// its declared body would end past the bound.
        TooLarge,
        /// No request can be framed: a Content-Length that is not one decimal number (or that is
        /// declared twice, differently), a transfer coding other than chunked, a broken chunk.
        Refused,
    };
    State state = State::Incomplete;
    size_t length = 0;
    /// The head declares a chunked body: `length` is the head's, and chunkedBody() frames what
    /// follows it.
    bool chunked = false;
};

/// Frames the first request at the start of `bytes`: its head up to the empty line, then as many
/// body bytes as its Content-Length declares (none without one).
RequestExtent firstRequest(std::string_view bytes);

struct ChunkedBody {
    /// The extent of the body as sent, chunk sizes and trailer included.
    RequestExtent extent;
    /// The body, its chunks joined.
    std::string data;
};

/// Frames the chunked body at the start of `bytes`, which may take `limit` bytes at most.
ChunkedBody chunkedBody(std::string_view bytes, size_t limit);

struct RequestHead {
    std::string method;
    std::string target;
    /// In the order received.
    std::vector<std::pair<std::string, std::string>> headers;
};

/// The request line and the header fields of `head`, which ends at its blank line; false when
/// its request line is no "METHOD target HTTP/x.y".
bool parseHead(std::string_view head, RequestHead& parsed);

}  // namespace loopback
