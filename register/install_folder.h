// The one folder trackref is installed in on Linux, for the SteamVR it is registered with: the
// files of an unpacked archive copied there, a newer version's over an older one, and removed
// again at uninstall. On Windows the installer puts the folder in place, and trackref-register
// registers trackref where it is.
#pragma once

#include <string>

#include "toolkit/steamvr_install.h"

namespace registrar {

/// The folder trackref is installed in for SteamVR of `kind`, absolute: ~/.local/share/trackref,
/// or for Flatpak Steam ~/.var/app/com.valvesoftware.Steam/.local/share/trackref. Empty where
/// trackref is registered where it is.
std::string installFolderFor(SteamKind kind);

struct FolderChange {
    /// How many of the package's files were written, or removed.
    int changed = 0;
    /// Why it stopped; empty when it did all.
    std::string failure;
};

/// Copies the package's files (package_files.h) that lie in `from` into `to`, making the folders
/// it needs. A file that is the same there already stays; any other is written beside it and
/// renamed over it, so that a program running from the older file runs on.
FolderChange copyPackage(const std::string& from, const std::string& to);

/// Removes the package's files from `folder`, then its folders that are left empty; files of the
/// user's own stay, and so does the folder then.
FolderChange removePackage(const std::string& folder);

}  // namespace registrar
