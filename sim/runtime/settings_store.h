// The settings that programs write through the settings interface, kept as SteamVR keeps its
// settings file: in a file that every program that connects shares, read afresh at each settings
// call and written whole, under its lock, at each change; or, without a file, for the connection
// alone. What it holds is laid over the scenario's settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/registry/registry_file_lock.h"
#include "sim/runtime/scenario.h"

namespace vrsim {

/// A settings file that cannot be read or written; `code` is the EVRSettingsError a call gives.
struct SettingsError : std::runtime_error {
    SettingsError(int32_t settingsError, const std::string& what)
        : std::runtime_error(what), code(settingsError) {}
    int32_t code;
};

/// The written settings: a key holds an integer or a string, never both.
struct WrittenSettings {
    Settings integers;
    StringSettings strings;
};

/// The longest settings file read: far more than any holds.
constexpr std::uintmax_t kMaxSettingsBytes = 16 * 1024 * 1024;

class SettingsStore {
  public:
    /// Settings kept nowhere but here.
    SettingsStore() = default;
    /// Settings kept in `file`, which need not exist yet, each read and change waiting at most
    /// `lockWait` for its lock. Throws SettingsError when it exists but cannot be read or holds
    /// no settings.
    explicit SettingsStore(std::string file,
                           std::chrono::milliseconds lockWait = kRegistryLockWait);

    /// What is written now. Throws SettingsError (ReadFailed, JsonParseFailed) when the file
    /// cannot be read, or another program holds its lock longer than the wait.
    WrittenSettings read() const;
    /// Writes an integer, in place of whatever the key held: one read-modify-write of the file
    /// under its lock. Throws SettingsError, and nothing changes, when the file cannot be read or
    /// the change cannot be saved.
    void setInt32(const std::string& section, const std::string& key, int32_t value);

  private:
    /// The file's settings, read by a caller that holds its lock or can have none.
    WrittenSettings readFileUnlocked() const;

    std::optional<std::string> file_;
    std::chrono::milliseconds lockWait_ = kRegistryLockWait;
    /// The written settings when there is no file.
    WrittenSettings kept_;
};

}  // namespace vrsim
