/*
 * Turns one received request into printable text, either as readable lines or as one line of JSON.
 * Both forms share the same local clock time but escape differently: textLines cleans each string
 * as it appends it, while jsonLine puts the raw strings into the JSON value and cleans the
 * serialized whole.
 */
#include "listen/listen_format.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "toolkit/terminal_json.h"
#include "toolkit/terminal_text.h"

namespace listener {
namespace {

std::string safe(const std::string& text) {
    return terminalSafe(text, LineBreaks::kShort);
}

}  // namespace

std::string wallClockTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // What is left after the whole seconds: a time 12.345 s past the epoch, cut to 12, leaves 345.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            time - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    // localtime_r fills this local struct, whereas localtime would use a static one shared between
    // threads.
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

std::string textLines(const loopback::Request& request,
                      std::chrono::system_clock::time_point received, bool withHeaders) {
    std::string lines =
        wallClockTime(received) + " " + safe(request.method) + " " + safe(request.target);
    // Without a body the line ends right after the target, with no trailing space.
    if (!request.body.empty()) {
        lines += " " + safe(request.body);
    }
    lines += "\n";
    if (withHeaders) {
        for (const auto& [name, value] : request.headers) {
            lines += "    " + safe(name) + ": " + safe(value) + "\n";
        }
    }
    return lines;
}

std::string jsonLine(const loopback::Request& request,
                     std::chrono::system_clock::time_point received) {
    // Starts as an object so that a request without headers prints {} and not null; the ordered
    // type keeps members in insertion order instead of sorting them.
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.headers) {
        // A repeated header becomes one member, its values joined as HTTP allows.
        auto& member = headers[name];
        // operator[] has just inserted null for a new name, so null marks the first occurrence:
        // "a" and then "b" give "a, b". An empty first value is a string, not null, so it is still
        // joined.
        member = member.is_null() ? value : member.get<std::string>() + ", " + value;
    }
    const nlohmann::ordered_json line = {{"time", wallClockTime(received)},
                                         {"method", request.method},
                                         {"target", request.target},
                                         {"headers", headers},
                                         {"body", request.body}};
    // Bodies need not be UTF-8.
    return terminalSafeJson(line) + "\n";
}

}  // namespace listener
