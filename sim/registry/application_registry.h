// The simulated runtime's registry of applications: what it has read from the application
// manifests added to it, and whether it starts each application at its own start. It can be
// kept in a file (VRSIM_APPS), so that several runs see one registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vrsim {

struct RegisteredApplication {
    std::string appKey;
    /// The absolute path of the manifest it was read from.
    std::string manifest;
    /// The program to start: the manifest's binary path for this platform, resolved against the
    /// manifest's folder; empty when the manifest names none.
    std::string binaryPath;
    /// Its English name from the manifest, if it has one.
    std::optional<std::string> name;
    bool isDashboardOverlay = false;
    bool autoLaunch = false;
    /// Added as temporary: never written to the registry's file.
    bool temporary = false;
};

struct RegistryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// What the runtime reads of a manifest: its applications, or why it refuses it.
struct ManifestReading {
    int32_t error = 0;
    std::vector<RegisteredApplication> applications;
};

/// The rules follow the runtime's: errors are EVRApplicationError codes.
class ApplicationRegistry {
  public:
    /// Reads the manifest at `path`. 203 (InvalidParameter) when the path is not UTF-8; 107
    /// (InvalidManifest) when it is relative, the file cannot be read, starts with a byte-order
    /// mark, is not JSON or has no "applications" array of objects with a string "app_key".
    static ManifestReading readManifest(const std::string& path);
    /// Registers each application read from the manifest at `path` under its app key, replacing
    /// whatever that key or that manifest registered before; a replaced key keeps its
    /// auto-launch.
    void add(std::vector<RegisteredApplication> read, const std::string& path, bool temporary);
    /// readManifest, then add; nothing changes when the manifest is refused.
    int32_t addManifest(const std::string& path, bool temporary);
    /// Forgets every application registered from the manifest at `path`; 104
    /// (UnknownApplication) when none was, 203 when the path is not UTF-8.
    int32_t removeManifest(const std::string& path);
    /// 104 for an unknown key, 108 (InvalidApplication) for one that is not a dashboard overlay,
    /// the only kind the runtime starts by itself.
    int32_t setAutoLaunch(const std::string& appKey, bool autoLaunch);
    /// The application registered under `appKey`, or null.
    const RegisteredApplication* find(const std::string& appKey) const;
    const std::vector<RegisteredApplication>& applications() const { return applications_; }
    /// Registers `application` in place of the one of the same key, or last.
    void put(RegisteredApplication application);
    /// Whether its file would hold the same applications as `other`'s, in whatever order.
    bool keepsTheSameAs(const ApplicationRegistry& other) const;

    /// The registry as its file holds it (temporary applications left out).
    nlohmann::json toJson() const;
    /// Reads the registry from its file's content; throws RegistryError naming what is wrong.
    static ApplicationRegistry fromJson(const nlohmann::json& document);

  private:
    std::vector<RegisteredApplication> applications_;
};

/// Reads a registry file; a file that does not exist is an empty registry. Throws RegistryError
/// when the file cannot be read, is not a regular file (a folder, a FIFO) or is not a registry.
ApplicationRegistry loadRegistryFile(const std::string& path);
/// Writes the registry to its file as saveSharedFile does (shared_file.h). Throws RegistryError
/// when it cannot. Call it holding the registry's lock.
void saveRegistryFile(const std::string& path, const ApplicationRegistry& registry);

}  // namespace vrsim
