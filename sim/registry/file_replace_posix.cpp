/*
 * Makes a file's new content under a second name, then renames it over the target.
 * writeReplacement must succeed before replaceFile is called, and on a failed write it removes its
 * own file; both report through the caller's error code.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sim/registry/file_replace.h"

namespace vrsim {

void writeReplacement(const std::filesystem::path& replacement, const std::filesystem::path& target,
                      const std::string& text, std::error_code& error) {
    error.clear();
    struct stat targetStatus {};
    const bool targetExists = ::stat(target.c_str(), &targetStatus) == 0;
    // Only the nine permission bits are taken over: st_mode 0100640 gives 0640.
    const mode_t mode = targetExists ? (targetStatus.st_mode & 0777) : 0666;
    // Only a file made here is written: a link planted at the name would lead the write elsewhere.
    ::unlink(replacement.c_str());
    const int file = ::open(replacement.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (file < 0) {
        error.assign(errno, std::generic_category());
        return;
    }
    // open() cuts the mode by the umask, so 0664 under umask 022 would become 0644; this restores
    // the target's exact bits.
    if (targetExists && ::fchmod(file, mode) != 0) {
        error.assign(errno, std::generic_category());
    }
    // write() may take only part: after 4 of 10 bytes, the next call starts at offset 4 with 6
    // left.
    for (size_t written = 0; !error && written < text.size();) {
        const ssize_t put = ::write(file, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            error.assign(errno, std::generic_category());
        } else {
            written += static_cast<size_t>(put);
        }
    }
    // close() can report a late write failure; an earlier error is kept.
    if (::close(file) != 0 && !error) {
        error.assign(errno, std::generic_category());
    }
    if (error) {
        ::unlink(replacement.c_str());
    }
}

void replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::error_code& error) {
    // rename(2), which replaces the target atomically.
    std::filesystem::rename(replacement, target, error);
}

}  // namespace vrsim
