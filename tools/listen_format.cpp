/*
 * Turns a received request into printable output, either as text lines or as one JSON object. Both
 * forms take their time from wallClockTime. The text form passes method, target, body and headers
 * through escapeControls, while the JSON form leaves escaping to the library. The functions return
 * strings and share no state.
 */
#include "listen_format.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace listener {
namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. An escape byte, 0x1b, becomes
// the four characters \x1b.
std::string escapeControls(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte above 0x7f is negative and would pass the < 0x20 test below
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string wallClockTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            time - std::chrono::system_clock::from_time_t(seconds))
                            .count();
    std::tm local{};
    // Fills a local struct, unlike localtime, whose result lives in shared static storage.
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

std::string textLines(const RequestRecord& record, bool withHeaders) {
    std::string lines = wallClockTime(record.received) + " " + escapeControls(record.method) + " " +
                        escapeControls(record.target);
    // Without a body the line ends right after the target, with no trailing space.
    if (!record.body.empty()) {
        lines += " " + escapeControls(record.body);
    }
    lines += "\n";
    if (withHeaders) {
        for (const auto& [name, value] : record.headers) {
            lines += "    " + escapeControls(name) + ": " + escapeControls(value) + "\n";
        }
    }
    return lines;
}

std::string jsonLine(const RequestRecord& record) {
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : record.headers) {
        // A repeated header becomes one member, its values joined as HTTP allows.
        auto& member = headers[name];
        // Indexing a new name creates a null member, which marks the first value. Values a and
        // then b under one name give "a, b".
        member = member.is_null() ? value : member.get<std::string>() + ", " + value;
    }
    const nlohmann::ordered_json line = {{"time", wallClockTime(record.received)},
                                         {"method", record.method},
                                         {"target", record.target},
                                         {"headers", headers},
                                         {"body", record.body}};
    // Bodies need not be UTF-8; replace what is not rather than fail on it.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace listener
