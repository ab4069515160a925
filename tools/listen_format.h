// The lines trackref-listen prints for each request.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace listener {

struct RequestRecord {
    std::chrono::system_clock::time_point received;
    std::string method;
    std::string target;
    /// As received, without the pseudo-headers that httplib adds.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

/// Local wall-clock time with milliseconds, e.g. "16:42:07.123".
std::string wallClockTime(std::chrono::system_clock::time_point time);

/// "time method target body", control characters escaped so that it stays one line; with
/// `withHeaders` one indented "Name: value" line follows per header. Ends with a newline.
std::string textLines(const RequestRecord& record, bool withHeaders);

/// One compact JSON object with time, method, target, headers and body. Ends with a newline.
std::string jsonLine(const RequestRecord& record);

}  // namespace listener
