/*
 * Reads a whole regular file through the standard library, which is given the path as UTF-8 each
 * time. The status is asked for first, to tell a missing file from one that cannot be examined;
 * then the kind and the size are checked, and only then is the file opened.
 */
#include "sim/files/regular_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vrsim {
namespace {

FileReading refused(std::string failure) {
    FileReading reading;
    reading.outcome = FileReading::Outcome::kRefused;
    reading.failure = std::move(failure);
    return reading;
}

}  // namespace

// Windows has no FIFOs or devices among the files: what is there is a file or a folder.
std::optional<std::string> notARegularFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    // An error here is left to readRegularFile, which asks for the status itself and reports the
    // reason.
    if (error || status.type() == fs::file_type::not_found ||
        status.type() == fs::file_type::regular) {
        return std::nullopt;
    }
    if (status.type() == fs::file_type::directory) {
        return path + " is a folder, not a regular file";
    }
    return path + " is not a regular file";
}

FileReading readRegularFile(const std::string& path, std::uintmax_t maxBytes) {
    namespace fs = std::filesystem;
    const fs::path file = fs::u8path(path);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Tested before the error, which a library may set for a missing file too.
    if (status.type() == fs::file_type::not_found) {
        return FileReading{};
    }
    if (error) {
        return refused("cannot read " + path + ": " + error.message());
    }
    if (const std::optional<std::string> refusal = notARegularFile(path)) {
        return refused(*refusal);
    }
    // When file_size fails it returns the largest value, which is not above the default limit;
    // hence the separate test of the error.
    if (fs::file_size(file, error) > maxBytes || error) {
        return refused(error ? "cannot read " + path + ": " + error.message()
                             : path + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return refused("cannot read " + path);
    }
    std::ostringstream text;
    // An empty file sets the fail bit of `text`, not of `input`, so it still counts as read.
    text << input.rdbuf();
    if (input.bad()) {
        return refused("cannot read " + path);
    }
    FileReading reading;
    reading.outcome = FileReading::Outcome::kRead;
    reading.text = text.str();
    return reading;
}

}  // namespace vrsim
