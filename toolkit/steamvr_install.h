// Which SteamVR the tools talk to. The OpenVR client library finds SteamVR through its path
// registry, openvrpaths.vrpath, which SteamVR writes where its Steam keeps its configuration: on
// Linux, Steam from the distribution and Flatpak Steam each keep their own, and the library looks
// only where the host's would be, unless VR_PATHREG_OVERRIDE names the file.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SteamKind {
    /// Steam of the system itself (on Windows the only kind).
    kHost,
    /// Flatpak Steam (com.valvesoftware.Steam), whose sandbox sees of the home folder only its
    /// own folder, ~/.var/app/com.valvesoftware.Steam.
    kFlatpak,
};

/// A path registry that exists.
struct PathRegistry {
    SteamKind kind = SteamKind::kHost;
    /// The file, absolute.
    std::string file;
    /// The first folder its "config" names, where SteamVR keeps its settings file; empty when it
    /// names none or cannot be read.
    std::string configFolder;
};

/// What the lookup found.
struct SteamVrInstalls {
    /// The registries that exist, in the order looked at: VR_PATHREG_OVERRIDE's, the host's
    /// ($XDG_CONFIG_HOME or ~/.config), then Flatpak Steam's two (its launcher's and Flatpak's own
    /// default). One file seen at two of these places is listed once.
    std::vector<PathRegistry> registries;
    /// Where the host's registry is looked for, found or not.
    std::string hostRegistry;
    /// VR_PATHREG_OVERRIDE names the registry: the client library takes that one and no other.
    bool registryNamed = false;
    /// VR_OVERRIDE, VR_CONFIG_PATH and VR_LOG_PATH name the runtime and its folders: the client
    /// library needs no registry.
    bool runtimeNamed = false;
};

/// Looks for every path registry of this user.
SteamVrInstalls lookForSteamVr();

/// Flatpak Steam's own folder under the home folder, ~/.var/app/com.valvesoftware.Steam, as an
/// absolute path; empty where there is no such kind (Windows) or no home folder.
std::string flatpakSteamFolder();

/// A connection to SteamVR, made or not.
struct SteamVrConnection {
    /// The EVRInitError; 0 when connected.
    int32_t initError = 0;
    /// The registry the connection went by; none when the environment names the runtime or no
    /// registry was found.
    std::optional<PathRegistry> registry;
    /// The other registries found.
    std::vector<PathRegistry> others;
    /// Where the host's registry is looked for.
    std::string hostRegistry;

    /// The kind of Steam whose SteamVR it is: where trackref must be for it to start trackref.
    SteamKind kind() const { return registry ? registry->kind : SteamKind::kHost; }
};

/// Connects with vr::VR_Init as `type`, through the registries found, in order: a registry
/// whose SteamVR does not run (121) makes way for the next, so that of two installs the one that
/// runs is taken. The one taken stays named by VR_PATHREG_OVERRIDE in this process's environment,
/// so that a program it starts finds the same SteamVR.
SteamVrConnection connectToSteamVr(vr::EVRApplicationType type);

/// The line that says which SteamVR a connection went by, where that is worth saying: Flatpak
/// Steam's, or one of two. Empty otherwise. No final newline.
std::string steamVrInUseText(const SteamVrConnection& connection);

/// Where SteamVR keeps its settings file, steamvr.vrsettings: in the config folder that
/// VR_CONFIG_PATH or the connection's path registry names. Empty when neither names one.
std::string steamVrSettingsFile(const SteamVrConnection& connection);

/// Why the connection failed and what to do, without a prefix: the init error's text and hint,
/// and, for 110 while Flatpak Steam's registry exists and was not used, that it exists.
std::string connectionFailureText(const SteamVrConnection& connection);
