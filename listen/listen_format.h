// The lines trackref-listen prints for each request.
#pragma once

#include <chrono>
#include <string>

#include "listen/loopback_service.h"

namespace listener {

/// Local wall-clock time with milliseconds, e.g. "16:42:07.123".
std::string wallClockTime(std::chrono::system_clock::time_point time);

/// "time method target body", made safe for a terminal so that it stays one line; with
/// `withHeaders` one indented "Name: value" line follows per header. Ends with a newline.
std::string textLines(const loopback::Request& request,
                      std::chrono::system_clock::time_point received, bool withHeaders);

/// One compact JSON object with time, method, target, headers and body. Ends with a newline.
std::string jsonLine(const loopback::Request& request,
                     std::chrono::system_clock::time_point received);

}  // namespace listener
