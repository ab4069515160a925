// The registry of applications as one connection sees it: the one kept in the registry file, read
// afresh at every call and written as soon as a call changes it, with the connection's temporary
// applications laid over it. Several programs share the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/registry/application_registry.h"
#include "sim/registry/registry_file_lock.h"

namespace vrsim {

class RegistryStore {
  public:
    /// A registry kept nowhere but here.
    RegistryStore() = default;
    /// A registry kept in `file`, which need not exist yet, each read and change waiting at most
    /// `lockWait` for its lock. Throws RegistryError when it exists but cannot be read or is not
    /// a registry.
    explicit RegistryStore(std::string file,
                           std::chrono::milliseconds lockWait = kRegistryLockWait);

    // The changes, with the registry's error codes. Each is one read-modify-write of the file
    // under its lock, written only when the file's applications change. Throws RegistryError,
    // and nothing changes, when the file cannot be read, its lock cannot be had or the change
    // cannot be saved.
    int32_t addManifest(const std::string& path, bool temporary);
    int32_t removeManifest(const std::string& path);
    int32_t setAutoLaunch(const std::string& appKey, bool autoLaunch);

    /// The registry as it stands now, temporary applications laid over the file's. Throws
    /// RegistryError when the file cannot be read, or another program holds its lock longer than
    /// the wait.
    ApplicationRegistry view() const;

  private:
    /// Runs `change(kept)` on the kept registry as read now; saves the kept registry when the
    /// change leaves it holding other applications.
    template <typename Change>
    int32_t changeKept(Change&& change);
    ApplicationRegistry readKept() const;
    ApplicationRegistry laidOver(ApplicationRegistry kept) const;

    std::optional<std::string> file_;
    std::chrono::milliseconds lockWait_ = kRegistryLockWait;
    /// The kept registry when there is no file.
    ApplicationRegistry kept_;
    /// This connection's own, never written.
    ApplicationRegistry temporaries_;
};

}  // namespace vrsim
