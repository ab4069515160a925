/*
 * Reads a whole regular file into memory, or says in one line why it did not. What is at the path
 * is checked twice, by name before the open and through the descriptor after it, since the name
 * may come to mean something else in between. The size limit is also applied twice, to the size
 * reported and to the bytes that arrive. Every failure leaves through refused, so no partly read
 * text reaches the caller.
 */
#include "sim/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vrsim {
namespace {

// Null for a mode that none of the tests names; notRegularText then leaves the kind out.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return nullptr;
}

FileReading refused(std::string failure) {
    FileReading reading;
    reading.outcome = FileReading::Outcome::kRefused;
    reading.failure = std::move(failure);
    return reading;
}

// For "/tmp/a", a FIFO gives "/tmp/a is a FIFO, not a regular file", and an unnamed kind gives
// "/tmp/a is not a regular file".
std::string notRegularText(const std::string& path, mode_t mode) {
    const char* kind = kindOf(mode);
    return path + " is " + (kind != nullptr ? kind + std::string(", ") : "") + "not a regular file";
}

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Closes the descriptor on every way out of readRegularFile. It cannot be copied: two owners would
// close the same number twice, and by then the number may belong to another file.
class OpenFile {
  public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

}  // namespace

std::optional<std::string> notARegularFile(const std::string& path) {
    struct stat status {};
    // A stat that fails is no refusal: the open that follows in readRegularFile meets the same
    // trouble and gives its reason.
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return notRegularText(path, status.st_mode);
}

FileReading readRegularFile(const std::string& path, std::uintmax_t maxBytes) {
    // A device is not even opened: opening one may do something (a new terminal, a rewound tape).
    if (const std::optional<std::string> refusal = notARegularFile(path)) {
        return refused(*refusal);
    }
    // Without blocking: a FIFO put there meanwhile opens at once, with or without a writer, and
    // fstat then tells what it is before anything is read.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        // Copied first, because building the message may change errno.
        const int error = errno;
        // Also a link whose target is gone, or a file removed since the check above.
        if (error == ENOENT) {
            return FileReading{};
        }
        return refused("cannot read " + path + ": " + reason(error));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return refused("cannot read " + path + ": " + reason(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return refused(notRegularText(path, status.st_mode));
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        return refused(path + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    FileReading reading;
    reading.outcome = FileReading::Outcome::kRead;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        // A signal came before any data did; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return refused("cannot read " + path + ": " + reason(errno));
        }
        if (got == 0) {
            return reading;
        }
        // The text goes past the limit by one chunk at most before the check below: with a limit
        // of 1,048,576 bytes it never exceeds 1,114,112.
        reading.text.append(chunk, static_cast<size_t>(got));
        // The file may grow while it is read.
        if (reading.text.size() > maxBytes) {
            return refused(path + " is larger than " + std::to_string(maxBytes) + " bytes");
        }
    }
}

}  // namespace vrsim
