#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/instance_lock.h"
#include "app/stop_request.h"

namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

int lockFile = -1;

/// A folder that only this user can write in: no other user can then plant the lock, or the
/// process id in it, that a newer trackref signals.
bool folderOfThisUserAlone(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// $XDG_RUNTIME_DIR, the user's own folder for the session, or else a folder of the user's in
/// the temporary folder, named with the user id; empty when neither is safe.
std::string lockFolder() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/' && folderOfThisUserAlone(runtimeDir)) {
        return runtimeDir;
    }
    std::error_code ignored;
    const std::string folder =
        (std::filesystem::temp_directory_path(ignored) / ("trackref-" + std::to_string(geteuid())))
            .string();
    mkdir(folder.c_str(), 0700);
    return folderOfThisUserAlone(folder) ? folder : std::string();
}

/// The process id that the holder wrote into the lock; 0 when there is none to read.
long holderIn(int file) {
    char text[32] = {};
    const ssize_t length = pread(file, text, sizeof text - 1, 0);
    if (length <= 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && (*end == '\n' || *end == '\0') && pid > 1 ? pid : 0;
}

void writeHolder(int file) {
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(file, 0) == 0) {
        // Only for the next trackref's line and for people: the lock itself is the flock.
        (void)!pwrite(file, text.data(), text.size(), 0);
    }
}

bool tryLock(int file) {
    return flock(file, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

bool takeInstanceLock(std::ostream& out) {
    const std::string folder = lockFolder();
    if (folder.empty()) {
        out << "Cannot take trackref's lock: no folder of this user's alone "
               "($XDG_RUNTIME_DIR, or trackref-<uid> in the temporary folder)."
            << std::endl;
        return false;
    }
    const std::string path = folder + "/trackref.lock";
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        out << "Cannot take trackref's lock " << path << ": " << std::strerror(errno) << "."
            << std::endl;
        return false;
    }
    if (!tryLock(file)) {
        const long holder = holderIn(file);
        if (holder != getpid()) {
            requestStopOf(holder);
        }
        const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
        while (!tryLock(file)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                out << "Another trackref";
                if (holder != 0) {
                    out << " (process " << holder << ")";
                }
                out << " did not stop within " << kHandOverWait.count()
                    << " s; this one does not start." << std::endl;
                close(file);
                return false;
            }
            std::this_thread::sleep_for(kLockPoll);
        }
    }
    writeHolder(file);
    lockFile = file;
    return true;
}

void leaveInstanceLock() {
    if (lockFile >= 0) {
        flock(lockFile, LOCK_UN);
        close(lockFile);
        lockFile = -1;
    }
}
