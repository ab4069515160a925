// The lock beside a registry file, so that one program's read-modify-write of the registry does
// not interleave with another's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vrsim {

/// Holds `<registry>.lock`, created when missing, locked for as long as it lives.
class RegistryFileLock {
  public:
    /// Waits until the lock is had. When the lock file cannot be opened or locked, held() is
    /// false and failure() says why.
    explicit RegistryFileLock(const std::filesystem::path& registry);
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;
    ~RegistryFileLock();

    bool held() const { return held_; }
    const std::string& failure() const { return failure_; }

  private:
    static std::filesystem::path lockFileOf(const std::filesystem::path& registry) {
        std::filesystem::path lock = registry;
        lock += ".lock";
        return lock;
    }

    /// The platform's handle of the open lock file.
    std::intptr_t handle_ = -1;
    bool held_ = false;
    std::string failure_;
};

}  // namespace vrsim
