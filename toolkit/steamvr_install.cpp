/*
 * Connects to SteamVR through the path registries found for this user and words the outcome for
 * people. connectToSteamVr comes first: its result records the init error, the registry used and
 * the ones left over, and the text and settings-file functions work from that record. Choosing a
 * registry changes this process's environment, which the OpenVR client library reads when it
 * connects.
 */
#include "toolkit/steamvr_install.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "toolkit/init_error_text.h"
#include "toolkit/steamvr_install_platform.h"
#include "toolkit/terminal_text.h"
#include "trackref/vr/enum_code.h"

namespace {

// A path registry holds a few paths; a larger file is not read.
constexpr std::uintmax_t kMaxRegistryBytes = 1024 * 1024;

const char* kindName(SteamKind kind) {
    return kind == SteamKind::kFlatpak ? "Flatpak Steam's SteamVR"
                                       : "the SteamVR of Steam on this system";
}

// Makes one attempt and returns the library's error as a number, 0 for success. A successful
// attempt leaves the connection open for the caller to shut down.
int32_t tryToConnect(vr::EVRApplicationType type) {
    vr::EVRInitError error = vr::VRInitError_None;
    vr::VR_Init(&error, type);
    return enumCode(error);
}

}  // namespace

// Returns the first entry of the registry's "config" array. A file that is missing, too large, not
// valid JSON or differently shaped gives an empty string, not an exception.
std::string configFolderOf(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path path = fs::u8path(file);
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxRegistryBytes ||
        error) {
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // The buffer is as large as the limit and is cut to what was read, so even a file that grows
    // after the size check is read no further than that.
    text.resize(kMaxRegistryBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // With exceptions turned off, a parse error yields a discarded value, which fails the
    // is_object test below.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("config") || !document["config"].is_array() ||
        document["config"].empty() || !document["config"][0].is_string()) {
        return "";
    }
    return document["config"][0].get<std::string>();
}

bool runtimeNamedByEnvironment() {
    // All three must be set; one that is unset or empty makes the answer false.
    for (const char* name : {"VR_OVERRIDE", "VR_CONFIG_PATH", "VR_LOG_PATH"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            return false;
        }
    }
    return true;
}

// With registries A and B, where A gives 121 and B connects, the result is B with A among the
// others. If both give 121, the result is A with B among the others.
SteamVrConnection connectToSteamVr(vr::EVRApplicationType type) {
    const SteamVrInstalls installs = lookForSteamVr();
    SteamVrConnection connection;
    connection.hostRegistry = installs.hostRegistry;
    // What the environment names, the client library takes as it is.
    if (installs.registryNamed || installs.runtimeNamed || installs.registries.empty()) {
        connection.initError = tryToConnect(type);
        // The lookup lists the registry named by the environment first, so the front is the one in
        // use.
        if (installs.registryNamed && !installs.registries.empty()) {
            connection.registry = installs.registries.front();
            connection.others.assign(installs.registries.begin() + 1, installs.registries.end());
        } else {
            connection.others = installs.registries;
        }
        return connection;
    }
    std::optional<SteamVrConnection> firstNotRunning;
    for (size_t tried = 0; tried < installs.registries.size(); ++tried) {
        const PathRegistry& registry = installs.registries[tried];
        // This has to come before the attempt, because the library takes its registry from the
        // environment.
        nameRegistryForTheClientLibrary(registry.file);
        SteamVrConnection attempt = connection;
        attempt.initError = tryToConnect(type);
        attempt.registry = registry;
        for (size_t other = 0; other < installs.registries.size(); ++other) {
            if (other != tried) {
                attempt.others.push_back(installs.registries[other]);
            }
        }
        // Success and every failure other than 121 end the search here, so a later registry does
        // not mask a different error.
        if (attempt.initError != vr::VRInitError_Init_NoServerForBackgroundApp) {
            return attempt;
        }
        if (!firstNotRunning) {
            firstNotRunning = attempt;
        }
    }
    // The environment still names the last registry tried, so it is set back to match the result.
    // The optional holds a value here: the list was not empty, and each attempt gave 121.
    nameRegistryForTheClientLibrary(firstNotRunning->registry->file);
    return *firstNotRunning;
}

std::string steamVrInUseText(const SteamVrConnection& connection) {
    // Stays silent without a registry, and when the host's is the only one, as there was no choice
    // to report.
    if (!connection.registry ||
        (connection.others.empty() && connection.registry->kind == SteamKind::kHost)) {
        return "";
    }
    std::string text = "Using " + std::string(kindName(connection.registry->kind)) +
                       " (its path registry " + terminalSafe(connection.registry->file) + ")";
    for (const PathRegistry& other : connection.others) {
        text +=
            "; " + std::string(kindName(other.kind)) + " has one too, " + terminalSafe(other.file);
    }
    if (!connection.others.empty()) {
        text += " (VR_PATHREG_OVERRIDE=FILE names the one to use)";
    }
    return text + ".";
}

std::string steamVrSettingsFile(const SteamVrConnection& connection) {
    const char* named = std::getenv("VR_CONFIG_PATH");
    // A non-empty VR_CONFIG_PATH wins over the registry's folder.
    const std::string folder = named != nullptr && *named != '\0' ? named
                               : connection.registry ? connection.registry->configFolder
                                                     : "";
    // Without this check an empty folder would give the bare file name, a path relative to the
    // working directory.
    if (folder.empty()) {
        return "";
    }
    return (std::filesystem::u8path(folder) / "steamvr.vrsettings").u8string();
}

std::string connectionFailureText(const SteamVrConnection& connection) {
    const std::string text = initErrorText(connection.initError) + ".";
    const bool viaFlatpak = connection.registry && connection.registry->kind == SteamKind::kFlatpak;
    // This message replaces the usual hint, which would tell the user to install SteamVR although
    // Flatpak Steam's registry exists.
    if (connection.initError == vr::VRInitError_Init_PathRegistryNotFound && !viaFlatpak) {
        for (const PathRegistry& other : connection.others) {
            if (other.kind == SteamKind::kFlatpak) {
                const std::string file = terminalSafe(other.file);
                return text + " The client library found no path registry where it looked, but " +
                       "Flatpak Steam has one, " + file +
                       ": run this with VR_PATHREG_OVERRIDE=" + file + " to use its SteamVR.";
            }
        }
    }
    std::string hint = initErrorHint(connection.initError);
    // Added after the ordinary hint for 121, since over Flatpak the same code can also mean that
    // SteamVR runs but was not reached.
    if (connection.initError == vr::VRInitError_Init_NoServerForBackgroundApp && viaFlatpak) {
        hint +=
            " If Flatpak Steam's SteamVR does run, it did not take this connection from "
            "outside its sandbox: run this inside the sandbox instead (flatpak run "
            "--command=bash com.valvesoftware.Steam, then this command there), with trackref "
            "under ~/.var/app/com.valvesoftware.Steam, where the sandbox sees it.";
    }
    return text + hint;
}
