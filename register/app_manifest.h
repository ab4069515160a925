// An application manifest as this program reads it: to find the application it registers and
// the program it names, and to say what is wrong with one that SteamVR refuses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace registrar {

struct ManifestApplication {
    std::string appKey;
    /// The program for this platform, as the manifest writes it (relative to the manifest's
    /// folder, or absolute); absent when the manifest names none.
    std::optional<std::string> binaryPath;
    bool isDashboardOverlay = false;
};

struct ManifestReading {
    /// Empty when the manifest could not be read; `fault` says why then.
    std::optional<std::vector<ManifestApplication>> applications;
    /// Completes a sentence that starts with the manifest's path, e.g. "is not JSON (at byte 7)".
    std::string fault;
    /// The file was not read at all, being no manifest whatever it holds (not a regular file,
    /// or too large): nothing, SteamVR included, should read it.
    bool notAManifest = false;

    /// The application registered under `appKey`, or null.
    const ManifestApplication* find(const std::string& appKey) const;
};

/// A manifest is a few hundred bytes; a file past this size is not one.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;

/// Reads manifest text as SteamVR needs it: UTF-8 JSON without a byte-order mark, an object with
/// an "applications" array of objects, each with a string "app_key". `binaryPathMember` names the
/// member that holds this platform's program.
ManifestReading parseManifest(const std::string& text, const char* binaryPathMember);

/// Reads the manifest file at `path` (UTF-8): a regular file of at most kMaxManifestBytes, and
/// nothing else (a FIFO or a device is never opened).
ManifestReading readManifestFile(const std::string& path, const char* binaryPathMember);

}  // namespace registrar
