#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/instance_lock.h"
#include "app/stop_channel_posix.h"
#include "app/stop_request.h"

namespace {

constexpr std::chrono::milliseconds kLockPoll{20};
/// The longest a newer waits, however often the lock changes hands: room for several
/// hand-overs of kHandOverWait each.
constexpr std::chrono::seconds kHandOverLimit = 6 * kHandOverWait;

int lockFile = -1;

/// A folder that only this user can write in: no other user can then plant the lock, or the
/// stop channel, that a newer trackref uses.
bool folderOfThisUserAlone(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// The session's folder: $XDG_RUNTIME_DIR; where it is not set, the folder that it stands for,
/// /run/user/<uid>; where that is not the user's, a fixed folder of the user's in /tmp. Every
/// trackref of the user then finds the same lock, whatever else its environment holds. Empty,
/// with the reason in `problem`, when the folder is not safe: a trackref that went elsewhere
/// would run beside the session's.
std::string lockFolder(std::string& problem) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] != '\0') {
        if (runtimeDir[0] == '/' && folderOfThisUserAlone(runtimeDir)) {
            return runtimeDir;
        }
        problem = std::string("$XDG_RUNTIME_DIR (") + runtimeDir +
                  ") is not an absolute path to a folder of this user's alone";
        return {};
    }
    const std::string uid = std::to_string(geteuid());
    const std::string sessionFolder = "/run/user/" + uid;
    if (folderOfThisUserAlone(sessionFolder)) {
        return sessionFolder;
    }
    const std::string folder = "/tmp/trackref-" + uid;
    mkdir(folder.c_str(), 0700);
    if (folderOfThisUserAlone(folder)) {
        return folder;
    }
    problem = "$XDG_RUNTIME_DIR is not set, and neither " + sessionFolder + " nor " + folder +
              " is a folder of this user's alone";
    return {};
}

bool tryLock(int file) {
    return flock(file, LOCK_EX | LOCK_NB) == 0;
}

/// Waits for the lock on `file`, asking each holder in turn to stop. Gives up when the holder
/// asked (or, where none could be asked, whoever holds the lock) has not let go within
/// kHandOverWait, and in any case after kHandOverLimit.
InstanceLock waitForLock(int file, const std::string& channel, std::ostream& out) {
    const auto now = [] { return std::chrono::steady_clock::now(); };
    // Whatever answers at the channel: a process that takes each request and drops it at once
    // would otherwise look like a new holder each time, and keep this one waiting without end.
    const auto giveUp = now() + kHandOverLimit;
    int request = -1;
    long holder = 0;
    // Each holder gets its time once, when first asked and when first seen gone: asked again, the
    // same process gets none. A holder whose process id is not known gets it each time.
    long holderAsked = 0;
    long holderGone = 0;
    auto deadline = now() + kHandOverWait;
    InstanceLock outcome = InstanceLock::taken;
    while (!tryLock(file)) {
        if (waitForStopRequest(std::chrono::milliseconds(0))) {
            outcome = InstanceLock::stopRequested;
            break;
        }
        if (request >= 0 && holderHasGone(request)) {
            close(request);
            request = -1;
            // The next holder, if any, takes the lock and listens meanwhile.
            if (holder == 0 || holder != holderGone) {
                holderGone = holder;
                deadline = now() + kHandOverWait;
            }
        }
        if (request < 0 && (request = requestStopAt(channel)) >= 0) {
            holder = holderProcessId(request);
            if (holder == 0 || holder != holderAsked) {
                holderAsked = holder;
                deadline = now() + kHandOverWait;
            }
        }
        if (now() >= std::min(deadline, giveUp)) {
            out << "Another trackref";
            if (request >= 0 && holder > 0) {
                out << " (process " << holder << ")";
            }
            out << " did not stop within " << kHandOverWait.count()
                << " s; this one does not start." << std::endl;
            outcome = InstanceLock::notTaken;
            break;
        }
        waitForStopRequest(kLockPoll);
    }
    if (request >= 0) {
        close(request);
    }
    return outcome;
}

}  // namespace

InstanceLock takeInstanceLock(std::ostream& out) {
    std::string problem;
    const std::string folder = lockFolder(problem);
    if (folder.empty()) {
        out << "Cannot take trackref's lock: " << problem << "." << std::endl;
        return InstanceLock::notTaken;
    }
    const std::string path = folder + "/trackref.lock";
    // Not blocking: whatever else may lie at the path, opening it must not wait.
    const int file =
        open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (file < 0) {
        out << "Cannot take trackref's lock " << path << ": " << std::strerror(errno) << "."
            << std::endl;
        return InstanceLock::notTaken;
    }
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        out << "Cannot take trackref's lock " << path << ": it is not a regular file." << std::endl;
        close(file);
        return InstanceLock::notTaken;
    }
    const std::string channel = folder + "/trackref.stop";
    const InstanceLock outcome = waitForLock(file, channel, out);
    if (outcome != InstanceLock::taken) {
        close(file);
        return outcome;
    }
    if (!openStopChannel(channel)) {
        out << "Cannot open trackref's stop channel " << channel << ": " << std::strerror(errno)
            << "." << std::endl;
        close(file);
        return InstanceLock::notTaken;
    }
    // An earlier trackref wrote its process id here; nothing may take it for a holder's.
    (void)!ftruncate(file, 0);
    lockFile = file;
    return InstanceLock::taken;
}

void leaveInstanceLock() {
    closeStopChannel();
    if (lockFile >= 0) {
        flock(lockFile, LOCK_UN);
        close(lockFile);
        lockFile = -1;
    }
}
