#include "sim/runtime/append_only_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vrsim {

AppendOnlyFile::AppendOnlyFile(const std::string& path) {
    // O_APPEND: the kernel moves to the end and writes in one step, so that writers in other
    // processes never write over each other's lines.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (file < 0) {
        throw std::runtime_error("cannot write call log " + path + ": " +
                                 std::generic_category().message(errno));
    }
    handle_ = file;
}

AppendOnlyFile::~AppendOnlyFile() {
    ::close(static_cast<int>(handle_));
}

bool AppendOnlyFile::append(const std::string& text) {
    const int file = static_cast<int>(handle_);
    size_t written = 0;
    // A regular file takes the write whole; the loop is for a write cut short by a signal or a
    // full disk, when the line may be split but is not lost.
    while (written < text.size()) {
        const ssize_t result = ::write(file, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

}  // namespace vrsim
