/*
 * Collects the SteamVR path registries that exist on this machine and tells Flatpak Steam's from
 * the host's. lookForSteamVr reads the environment and the home folder, then offers each candidate
 * path to addIfThere, which drops missing files and merges paths that lead to the same file. The
 * order of the offers is the order of the list: the registry named by the environment, the host's,
 * then Flatpak's two.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "toolkit/steamvr_install.h"
#include "toolkit/steamvr_install_platform.h"

namespace {

namespace fs = std::filesystem;

// Relative to a configuration folder; the host's lookup and both of Flatpak's append it to theirs.
constexpr const char* kRegistryName = "openvr/openvrpaths.vrpath";

// An unset variable and one set to nothing both come back empty, so callers test only for empty.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// HOME wins over the user database, which is asked only when HOME is unset or empty; the result is
// empty when neither gives a folder.
std::string homeFolder() {
    const std::string home = variable("HOME");
    if (!home.empty()) {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The overload with an error code does not throw for a path that cannot be examined; such a path
// counts as absent.
bool isThere(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

// Both sides are resolved first, so symbolic links and ".." do not hide that a path lies in the
// folder; weakly_canonical also accepts a path whose last parts do not exist.
bool insideFolder(const fs::path& path, const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(path, error).string();
    const std::string resolvedFolder = fs::weakly_canonical(folder, error).string();
    // The character after the prefix must be a slash, or the path must end there: with folder
    // /a/Steam, /a/Steam/x is inside but /a/Steam2/x is not.
    return !error && resolved.compare(0, resolvedFolder.size(), resolvedFolder) == 0 &&
           (resolved.size() == resolvedFolder.size() || resolved[resolvedFolder.size()] == '/');
}

/// Adds the registry at `file` when it exists and is not one already listed; one seen at two
/// places (inside Flatpak's sandbox, its own folder is the home's) is Flatpak Steam's when either
/// place is.
void addIfThere(SteamVrInstalls& installs, const fs::path& file, SteamKind kind) {
    if (!isThere(file)) {
        return;
    }
    for (PathRegistry& listed : installs.registries) {
        std::error_code error;
        // Compares the files themselves, not their spelling, so a symbolic link to a listed
        // registry adds no second entry.
        if (fs::equivalent(listed.file, file, error) && !error) {
            if (kind == SteamKind::kFlatpak) {
                listed.kind = kind;
            }
            return;
        }
    }
    installs.registries.push_back(PathRegistry{kind, file.string(), configFolderOf(file)});
}

}  // namespace

// Only builds the path; whether the folder exists is not checked here.
std::string flatpakSteamFolder() {
    const std::string home = homeFolder();
    return home.empty() ? "" : home + "/.var/app/com.valvesoftware.Steam";
}

SteamVrInstalls lookForSteamVr() {
    SteamVrInstalls installs;
    installs.runtimeNamed = runtimeNamedByEnvironment();
    const std::string flatpak = flatpakSteamFolder();
    const std::string named = variable("VR_PATHREG_OVERRIDE");
    if (!named.empty()) {
        // Set even when the named file does not exist, in which case no registry is added for it.
        installs.registryNamed = true;
        addIfThere(installs, named,
                   insideFolder(named, flatpak) ? SteamKind::kFlatpak : SteamKind::kHost);
    }
    // Where the client library looks by itself, as the SDK's path registry code says.
    const std::string configHome = variable("XDG_CONFIG_HOME");
    const std::string home = homeFolder();
    // XDG_CONFIG_HOME replaces ~/.config rather than adding to it; with neither it nor a home,
    // hostRegistry stays empty.
    if (!configHome.empty()) {
        installs.hostRegistry = configHome + "/" + kRegistryName;
    } else if (!home.empty()) {
        installs.hostRegistry = home + "/.config/" + kRegistryName;
    }
    // hostRegistry keeps its path whether or not a file is there; only the list depends on that.
    if (!installs.hostRegistry.empty()) {
        addIfThere(
            installs, installs.hostRegistry,
            insideFolder(installs.hostRegistry, flatpak) ? SteamKind::kFlatpak : SteamKind::kHost);
    }
    if (!flatpak.empty()) {
        // Its launcher's XDG_CONFIG_HOME, then Flatpak's own default.
        addIfThere(installs, flatpak + "/.config/" + kRegistryName, SteamKind::kFlatpak);
        addIfThere(installs, flatpak + "/config/" + kRegistryName, SteamKind::kFlatpak);
    }
    return installs;
}

void nameRegistryForTheClientLibrary(const std::string& file) {
    // The 1 replaces a value already set. A later lookForSteamVr in this process reads the new
    // value back and reports registryNamed.
    setenv("VR_PATHREG_OVERRIDE", file.c_str(), 1);
}
