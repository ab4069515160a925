// What install and uninstall do beyond the registration (registration.h): on Linux, trackref's
// files put into the one folder it is installed in, and removed from it again; then trackref
// started at once, as SteamVR would at its next start.
#pragma once

#include <openvr.h>

#include <optional>
#include <string>

#include "register/registration.h"
#include "toolkit/steamvr_install.h"

namespace registrar {

/// Whether install copies trackref into a folder of its own (Linux) rather than registering it
/// where it is (Windows, whose installer puts it in place).
bool installsIntoItsFolder();

/// What to run instead of installing a copy that SteamVR cannot start from where it is, as a
/// sentence; empty where install registers trackref where it is.
std::string installElsewhereHint();

/// Installs `target` (the copy beside this program, or the manifest named) for the SteamVR of
/// `connection`: unless `manifestNamed`, first copied into trackref's folder, then registered.
/// On success `toStart` is the registered copy, to start once disconnected, and `filesReplaced`
/// whether any of its files were written.
int runInstall(bool manifestNamed, Target target, const SteamVrConnection& connection,
               vr::IVRApplications& applications, Console console, std::optional<Target>& toStart,
               bool& filesReplaced);

/// Removes trackref's registration and, unless `manifestNamed`, its files from trackref's
/// folder.
int runUninstall(bool manifestNamed, const Target& target, const SteamVrConnection& connection,
                 vr::IVRApplications& applications, Console console);

/// Starts the registered trackref, as SteamVR would at its next start, unless one runs for this
/// user already from files that this install left as they were; says which.
int startRegisteredTrackref(const Target& target, bool filesReplaced, Console console);

}  // namespace registrar
