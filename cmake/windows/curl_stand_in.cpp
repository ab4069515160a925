// A stand-in libcurl.dll for running the cross-built program under wine, where no libcurl for
// Windows is at hand: every transfer fails as a refused connection, as when no companion service
// listens. With CURL_STAND_IN_LOG set it appends one line per transfer to that file, "POST", the
// URL, the request headers (joined by "; ") and the body, separated by tabs, so that the check
// sees what the program asked for.
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// The type behind CURL: one handle's settings, gathered by curl_easy_setopt and read by
// curl_easy_perform. Only the URL is copied; the body, the header list and the error buffer stay
// the caller's and must outlive the transfer, and deleting the handle frees none of them.
struct Curl_easy {
    std::string url;
    bool post = false;
    const char* postFields = nullptr;
    // A negative size means the body ends at its first zero byte; zero or more gives its exact
    // length, so a body may then hold zero bytes.
    long postFieldSize = -1;
    const curl_slist* headers = nullptr;
    char* errorBuffer = nullptr;
};

namespace {

std::mutex logMutex;

void logTransfer(const Curl_easy& handle) {
    const char* path = std::getenv("CURL_STAND_IN_LOG");
    if (path == nullptr) {
        return;
    }
    std::string line = handle.post ? "POST\t" : "GET\t";
    line += handle.url + "\t";
    // Headers "A: 1" and "B: 2" become "A: 1; B: 2": the separator goes in only when another
    // header follows.
    for (const curl_slist* header = handle.headers; header != nullptr; header = header->next) {
        line += header->data;
        if (header->next != nullptr) {
            line += "; ";
        }
    }
    // Written even without a body, so that a line keeps its four fields: a bare GET of u gives
    // "GET", "u" and two empty ones.
    line += "\t";
    if (handle.postFields != nullptr) {
        line += handle.postFieldSize >= 0
                    ? std::string(handle.postFields, static_cast<size_t>(handle.postFieldSize))
                    : std::string(handle.postFields);
    }
    line += "\n";
    // The line is complete before the lock is taken; the lock then covers open, write and close,
    // so transfers on several threads append whole lines. Binary mode keeps the line end a single
    // line feed on Windows.
    const std::lock_guard<std::mutex> lock(logMutex);
    if (std::FILE* file = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace

CURLcode curl_global_init(long) {
    return CURLE_OK;
}

void curl_global_cleanup() {}

CURL* curl_easy_init() {
    return new Curl_easy;
}

void curl_easy_cleanup(CURL* handle) {
    delete handle;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (handle == nullptr) {
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    std::va_list arguments;
    va_start(arguments, option);
    switch (option) {
        case CURLOPT_URL:
            handle->url = va_arg(arguments, const char*);
            break;
        case CURLOPT_POST:
            handle->post = va_arg(arguments, long) != 0;
            break;
        case CURLOPT_POSTFIELDS:
            handle->postFields = va_arg(arguments, const char*);
            // A body alone makes the request a POST, as in libcurl, without CURLOPT_POST.
            handle->post = true;
            break;
        case CURLOPT_POSTFIELDSIZE:
            handle->postFieldSize = va_arg(arguments, long);
            break;
        case CURLOPT_HTTPHEADER:
            handle->headers = va_arg(arguments, const curl_slist*);
            break;
        case CURLOPT_ERRORBUFFER:
            handle->errorBuffer = va_arg(arguments, char*);
            break;
        // Any other option is accepted with its argument unread, so setting it has no effect.
        default:
            break;
    }
    va_end(arguments);
    return CURLE_OK;
}

CURLcode curl_easy_perform(CURL* handle) {
    if (handle == nullptr) {
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    logTransfer(*handle);
    if (handle->errorBuffer != nullptr) {
        std::snprintf(handle->errorBuffer, CURL_ERROR_SIZE,
                      "Failed to connect: connection refused (stand-in libcurl)");
    }
    return CURLE_COULDNT_CONNECT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (handle == nullptr) {
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // Tested before the argument is read, so that for any other info the caller's variable, which
    // may not be a long, stays untouched.
    if (info != CURLINFO_RESPONSE_CODE) {
        return CURLE_UNKNOWN_OPTION;
    }
    std::va_list arguments;
    va_start(arguments, info);
    *va_arg(arguments, long*) = 0;  // no response was received
    va_end(arguments);
    return CURLE_OK;
}

const char* curl_easy_strerror(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return "No error";
        case CURLE_COULDNT_CONNECT:
            return "Couldn't connect to server";
        default:
            return "Error (stand-in libcurl)";
    }
}

// Copies the text into a new last item and returns the head, which is the new item for an empty
// list. When memory runs out it returns null and leaves the list as it was, still the caller's to
// free.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    auto* item = static_cast<curl_slist*>(std::malloc(sizeof(curl_slist)));
    char* copy = item != nullptr ? static_cast<char*>(std::malloc(std::strlen(text) + 1)) : nullptr;
    if (copy == nullptr) {
        std::free(item);
        return nullptr;
    }
    std::strcpy(copy, text);
    item->data = copy;
    item->next = nullptr;
    if (list == nullptr) {
        return item;
    }
    curl_slist* last = list;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = item;
    return list;
}

void curl_slist_free_all(curl_slist* list) {
    while (list != nullptr) {
        // The link lives in the item, so it is read before the item is freed.
        curl_slist* next = list->next;
        std::free(list->data);
        std::free(list);
        list = next;
    }
}
