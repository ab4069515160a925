#include "trackref/report/rest_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace RestClient {

const char* const kUserAgent = "restclient-cpp/0.5.2";

namespace {

struct EasyHandleCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

/// The reply as it comes in, for the callbacks.
struct Receiving {
    Response& response;
    /// Names and values taken into the response's header fields so far.
    size_t headerBytes = 0;
};

// libcurl's callbacks are called from C: an exception must never leave them. Returning a count
// other than the one given makes libcurl abort the transfer instead.
constexpr size_t kAbortTransfer = 0;

size_t keepBodyStart(char* data, size_t size, size_t count, void* receiving) noexcept {
    const size_t bytes = size * count;
    try {
        std::string& body = static_cast<Receiving*>(receiving)->response.body;
        if (body.size() < kBodyBytesKept) {
            body.append(data, std::min(bytes, kBodyBytesKept - body.size()));
        }
        return bytes;
    } catch (...) {
        return kAbortTransfer;
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

/// Takes "Name: value" lines; the status line and the blank line have no colon.
size_t keepHeaderField(char* data, size_t size, size_t count, void* receiving) noexcept {
    const size_t bytes = size * count;
    try {
        Receiving& reply = *static_cast<Receiving*>(receiving);
        const std::string_view line(data, bytes);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return bytes;
        }
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (reply.headerBytes + name.size() + value.size() <= kHeaderBytesKept) {
            reply.headerBytes += name.size() + value.size();
            reply.response.headers[std::string(name)] = std::string(value);
        }
        return bytes;
    } catch (...) {
        return kAbortTransfer;
    }
}

}  // namespace

void init() {
    curl_global_init(CURL_GLOBAL_ALL);
}

void disable() {
    curl_global_cleanup();
}

Response post(const std::string& url, const std::string& contentType, const std::string& body) {
    // Everything the handle points to is declared before it, so that it outlives the handle.
    Response response;
    Receiving receiving{response};
    char errorText[CURL_ERROR_SIZE] = "";
    const std::string contentTypeHeader = "Content-Type: " + contentType;
    const std::unique_ptr<curl_slist, HeaderListCleanup> headers(
        curl_slist_append(nullptr, contentTypeHeader.c_str()));
    const std::unique_ptr<CURL, EasyHandleCleanup> handle(curl_easy_init());
    if (!handle) {
        throw std::runtime_error("Couldn't initialize curl handle");
    }
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The service is on this machine: a proxy named in the environment must not carry it.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Several threads make requests; timeouts by signal would not be safe among them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeLimitMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeLimitMs);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBodyStart);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiving);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepHeaderField);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receiving);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        response.code = result < 100 ? static_cast<int>(result) : -1;
        response.body = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
        return response;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.code = static_cast<int>(status);
    return response;
}

}  // namespace RestClient
