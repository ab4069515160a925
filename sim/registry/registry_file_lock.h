// The lock beside a registry file, so that one program's read-modify-write of the registry does
// not interleave with another's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vrsim {

/// How long a program waits for the lock. A program holds it for one read-modify-write of the
/// file: milliseconds, about a second for a registry of 16 MB, several times that under a
/// sanitizer on a busy machine. A lock held longer is held by something that is no such change.
constexpr std::chrono::milliseconds kRegistryLockWait = std::chrono::seconds(10);

/// Holds `<registry>.lock`, created when missing, locked for as long as it lives.
class RegistryFileLock {
  public:
    /// Waits at most `wait` until the lock is had. When the lock file cannot be opened (a
    /// symbolic link in its place is never followed) or locked, held() is false and failure()
    /// says why; busy() tells a lock that another holder kept for the whole wait.
    explicit RegistryFileLock(const std::filesystem::path& registry,
                              std::chrono::milliseconds wait = kRegistryLockWait);
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;
    ~RegistryFileLock();

    bool held() const { return held_; }
    bool busy() const { return busy_; }
    const std::string& failure() const { return failure_; }

  private:
    enum class Attempt { kLocked, kBusy, kFailed };

    // The platform's part: each sets failure_ when it fails.
    bool openLockFile(const std::filesystem::path& lock);
    Attempt tryLocking(const std::filesystem::path& lock);
    void closeLockFile();

    /// The platform's handle of the open lock file.
    std::intptr_t handle_ = -1;
    bool held_ = false;
    bool busy_ = false;
    std::string failure_;
};

}  // namespace vrsim
