#include "sim/registry/registry_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vrsim {

bool RegistryFileLock::openLockFile(const std::filesystem::path& lock) {
    // Not through a link: one planted there would have the lock made, or opened, wherever it
    // leads.
    const int file =
        ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (file < 0) {
        failure_ = errno == ELOOP ? lock.u8string() + " is a symbolic link, which is never followed"
                                  : "cannot open " + lock.u8string() + ": " +
                                        std::generic_category().message(errno);
        return false;
    }
    handle_ = file;
    return true;
}

// flock, not fcntl: its lock belongs to the open file, so two runtimes in one process exclude
// each other as two processes do.
RegistryFileLock::Attempt RegistryFileLock::tryLocking(const std::filesystem::path& lock) {
    int locked = 0;
    do {
        locked = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        return Attempt::kLocked;
    }
    if (errno == EWOULDBLOCK) {
        return Attempt::kBusy;
    }
    failure_ = "cannot lock " + lock.u8string() + ": " + std::generic_category().message(errno);
    return Attempt::kFailed;
}

void RegistryFileLock::closeLockFile() {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace vrsim
