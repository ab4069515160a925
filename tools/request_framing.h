// Where one HTTP/1.1 request ends in the bytes that a client sent on its connection.
#pragma once

#include <cstddef>
#include <string_view>

namespace recorder {

/// A request head longer than this, without its blank line, is refused.
constexpr size_t kMaxHeadBytes = 64 * 1024;
/// A declared body longer than this is refused.
constexpr size_t kMaxBodyBytes = 1024 * 1024;

struct RequestExtent {
    enum class State {
        /// The bytes so far are the start of a request; more must come.
        Incomplete,
        /// The first `length` bytes are one whole request.
        Whole,
        /// No request can be framed: a head over kMaxHeadBytes, or a Content-Length that is not
        /// one decimal number within kMaxBodyBytes (or that is declared twice, differently).
        Refused,
    };
    State state = State::Incomplete;
    size_t length = 0;
};

/// Frames the first request at the start of `bytes`: its head up to the empty line, then as many
/// body bytes as its Content-Length declares (none without one). A chunked body is not framed:
/// its head counts as the whole request.
RequestExtent firstRequest(std::string_view bytes);

}  // namespace recorder
