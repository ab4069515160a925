// A thin HTTP client over libcurl's easy interface: one transfer handle and one connection
// per request, both gone when the call returns.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace RestClient {

using HeaderFields = std::map<std::string, std::string>;

/// How much of a reply a response keeps. The rest is read and dropped, so that a service that
/// answers without end costs no memory and its status still comes back.
constexpr size_t kBodyBytesKept = 4096;
constexpr size_t kHeaderBytesKept = 4096;

struct Response {
    /// The HTTP status; for a transport failure the curl result when below 100, else -1.
    int code = 0;
    /// The first kBodyBytesKept of the response body; for a transport failure the error text.
    std::string body;
    /// The header fields, by name, as long as their names and values fit in kHeaderBytesKept.
    HeaderFields headers;
};

/// Sent as the User-Agent of every request.
extern const char* const kUserAgent;

/// Bounds the connection and, separately, the whole exchange of one request, so that a service
/// that accepts and never answers, or never stops answering, cannot hold the caller for ever.
constexpr long kTimeLimitMs = 3000;

/// Prepares libcurl for the process. Call once, on the main thread, before any other thread
/// makes a request.
void init();
/// Releases libcurl's process-wide state; call after every request has ended.
void disable();

/// POSTs `body` to `url` with this content type, its length declared, redirects not followed,
/// no proxy. Failures come back in the response; throws std::runtime_error only when no
/// transfer handle can be made.
Response post(const std::string& url, const std::string& contentType, const std::string& body);

}  // namespace RestClient
