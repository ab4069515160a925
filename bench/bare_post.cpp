// The baseline of the resident-memory figure: a program that loads the same libcurl, makes one
// POST the way trackref does and prints its own peak resident memory.
//
// Usage: trackref_bare_post [url]   (default http://127.0.0.1:52061/tracking_reference)
// Prints "status N", "VmHWM N kB" and, read after the POST, "Pss N kB" and "Private_Dirty N kB"
// from /proc/self/smaps_rollup; exits 0 when the service answered at all.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

/// The value of the line that starts with `field` (as "VmHWM:") in a /proc file.
std::string procField(const char* path, const std::string& field) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(field, 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", field.size()));
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string url = argc > 1 ? argv[1] : "http://127.0.0.1:52061/tracking_reference";
    const std::string body = R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})";

    curl_global_init(CURL_GLOBAL_ALL);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::cerr << "bare_post: no curl handle\n";
        return 1;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    const CURLcode result = curl_easy_perform(curl);
    const std::string proportional = procField("/proc/self/smaps_rollup", "Pss:");
    const std::string privateDirty = procField("/proc/self/smaps_rollup", "Private_Dirty:");
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    std::cout << "status " << status << "\n";
    std::cout << "VmHWM " << procField("/proc/self/status", "VmHWM:") << "\n";
    std::cout << "Pss " << proportional << "\n";
    std::cout << "Private_Dirty " << privateDirty << "\n";
    curl_global_cleanup();
    if (result != CURLE_OK) {
        std::cerr << "bare_post: " << curl_easy_strerror(result) << "\n";
        return 1;
    }
    return 0;
}
