#include "sim/registry_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vrsim {

RegistryFileLock::RegistryFileLock(const std::filesystem::path& registry) {
    const std::filesystem::path lock = lockFileOf(registry);
    // flock, not fcntl: its lock belongs to the open file, so two runtimes in one process
    // exclude each other as two processes do.
    const int file = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) {
        failure_ = "cannot open " + lock.u8string() + ": " + std::generic_category().message(errno);
        return;
    }
    int locked = 0;
    do {
        locked = ::flock(file, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        failure_ = "cannot lock " + lock.u8string() + ": " + std::generic_category().message(errno);
        ::close(file);
        return;
    }
    handle_ = file;
    held_ = true;
}

RegistryFileLock::~RegistryFileLock() {
    if (held_) {
        ::close(static_cast<int>(handle_));
    }
}

}  // namespace vrsim
