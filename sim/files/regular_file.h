// Reading a file that a user or another program names, which may be anything: only a regular
// file is read, and what is not one is never waited on (a FIFO with no writer would hold the
// reader for ever).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vrsim {

struct FileReading {
    enum class Outcome {
        kRead,     // `text` holds the whole file
        kMissing,  // no file there (nor the target of a link there)
        kRefused,  // not a regular file, larger than allowed, or unreadable: `failure` says why
    };
    Outcome outcome = Outcome::kMissing;
    std::string text;
    /// One line that starts with the path, e.g. "/tmp/apps.json is a FIFO, not a file".
    std::string failure;
};

/// Why what is at `path` (UTF-8, links followed) is no regular file, told without opening it, in
/// the words of FileReading::failure; none for a regular file, and for nothing there.
std::optional<std::string> notARegularFile(const std::string& path);

/// Reads the regular file at `path` (UTF-8), following links, when it holds at most `maxBytes`;
/// what notARegularFile refuses is never opened.
FileReading readRegularFile(const std::string& path,
                            std::uintmax_t maxBytes = std::numeric_limits<std::uintmax_t>::max());

}  // namespace vrsim
