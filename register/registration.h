// Registering trackref with SteamVR: install, uninstall and status over SteamVR's applications
// interface, each saying what it did.
#pragma once

#include <openvr.h>

#include <optional>
#include <ostream>
#include <string>

#include "register/app_manifest.h"
#include "toolkit/steamvr_install.h"

namespace registrar {

/// The program's exit status.
enum ExitStatus : int {
    kDone = 0,
    /// SteamVR could not be reached, refused a request, or the manifest cannot be registered.
    kFailed = 1,
    kBadUsage = 2,
    /// status: not registered, or registered with auto-launch off.
    kNotStartedBySteamVr = 3,
};

/// What the commands work on.
struct Target {
    std::string appKey;
    /// The file name of trackref's manifest, which every copy keeps beside its program.
    std::string manifestName;
    /// Absolute, UTF-8.
    std::string manifestPath;
    /// True when the user named the manifest (--manifest) rather than taking the one beside the
    /// program.
    bool manifestNamed = false;
    /// The manifest as this program read it.
    ManifestReading manifest;
    /// The program the manifest names for this platform, absolute; absent when the manifest
    /// cannot be read or names none for the app key.
    std::optional<std::string> binaryPath;
    /// The Steam whose SteamVR the commands talk to: what it can start.
    SteamKind steamKind = SteamKind::kHost;
};

/// Reads the manifest at `manifestPath` and fills in what it says about `appKey`.
Target describeTarget(const std::string& appKey, const std::string& manifestName,
                      const std::string& manifestPath, bool manifestNamed);

struct Console {
    std::ostream& out;
    std::ostream& err;
};

/// What install can tell before asking SteamVR: a manifest of another application, or one whose
/// program is missing, is refused (kFailed, with a message). Absent: go on.
std::optional<int> refuseBeforeInstall(const Target& target, Console console);
/// A program that the SteamVR of the target's Steam cannot start where it is is refused (kFailed,
/// with why, and `otherwise`, a sentence that says what to do instead, or empty). Absent: go on.
std::optional<int> refuseProgramSteamVrCannotStart(const Target& target, Console console,
                                                   const std::string& otherwise);

/// Registers the manifest, replacing a registration of the app key from another folder, and
/// turns auto-launch on. Changes nothing when that is already so.
int install(vr::IVRApplications& applications, const Target& target, Console console);
/// Turns auto-launch off and removes the registered manifest; not registered: says so.
int uninstall(vr::IVRApplications& applications, const Target& target, Console console);
/// Says whether the app key is registered, which program SteamVR starts and whether auto-launch
/// is on: kDone only when registered with auto-launch on.
int status(vr::IVRApplications& applications, const Target& target, Console console);

}  // namespace registrar
