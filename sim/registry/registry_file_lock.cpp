/*
 * Takes the lock by polling: the constructor opens the lock file, then tries until it has the
 * lock, an attempt fails or time runs out. Opening, trying and closing are the platform's part.
 */
#include "sim/registry/registry_file_lock.h"

#include <algorithm>
#include <thread>

namespace vrsim {
namespace {

std::filesystem::path lockFileOf(const std::filesystem::path& registry) {
    std::filesystem::path lock = registry;
    // Appended without a separator: "apps.json" gives "apps.json.lock" in the same folder.
    lock += ".lock";
    return lock;
}

}  // namespace

RegistryFileLock::RegistryFileLock(const std::filesystem::path& registry,
                                   std::chrono::milliseconds wait) {
    using std::chrono::milliseconds;
    const std::filesystem::path lock = lockFileOf(registry);
    if (!openLockFile(lock)) {
        return;
    }
    // Neither system waits for such a lock with a time limit: tried again and again, at first
    // soon, since a change holds it for milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    milliseconds pause(1);
    for (;;) {
        // Tried before the clock is read, so even a wait of zero gets one attempt.
        const Attempt attempt = tryLocking(lock);
        if (attempt == Attempt::kLocked) {
            held_ = true;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (attempt == Attempt::kFailed || now >= deadline) {
            if (attempt == Attempt::kBusy) {
                busy_ = true;
                failure_ = "cannot lock " + lock.u8string() +
                           ": held by another program for more than " +
                           std::to_string(wait.count()) + " ms";
            }
            // held_ is still false here, so the destructor will not close the handle a second
            // time.
            closeLockFile();
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms, each cut to the time left.
        pause = std::min(pause * 2, milliseconds(50));
    }
}

RegistryFileLock::~RegistryFileLock() {
    if (held_) {
        closeLockFile();
    }
}

}  // namespace vrsim
