// Where SteamVR cannot start a program: on Linux it runs its applications in a container (the
// Steam Linux Runtime) whose system folders are its own, hiding the machine's; and Flatpak Steam
// runs in a sandbox that sees of the home folder only its own folder.
#pragma once

#include <optional>
#include <string>

#include "toolkit/steamvr_install.h"

/// The container's own folder that `resolvedPath` (absolute, its links resolved) lies in, such
/// as "/usr" for "/usr/local/trackref/trackref"; none when the container shows the path as it is.
std::optional<std::string> folderTheContainerHides(const std::string& resolvedPath);

/// A program that SteamVR cannot start where it is.
struct HiddenProgram {
    /// The program's path with its links resolved.
    std::string resolvedPath;
    /// The folder of the container that hides it, as folderTheContainerHides gives it; empty
    /// when it is Flatpak Steam's sandbox that does not see it.
    std::string folder;
    /// The Steam whose SteamVR cannot start it.
    SteamKind kind = SteamKind::kHost;
};

/// Whether SteamVR of `kind` cannot start `program` (absolute, UTF-8) where it is: on Linux,
/// when it lies in a folder that the container hides once its links are resolved, or, for
/// Flatpak Steam, outside its folder (flatpakSteamFolder); never elsewhere.
std::optional<HiddenProgram> programHiddenFromSteamVr(const std::string& program,
                                                      SteamKind kind = SteamKind::kHost);

/// The folder that trackref is best put in for SteamVR of `kind`, as a user writes it:
/// "~/.local/share/trackref", or Flatpak Steam's "~/.var/app/com.valvesoftware.Steam/...".
std::string trackrefFolderFor(SteamKind kind);

/// Why SteamVR cannot start the program and what to do, to follow "... cannot start PROGRAM":
/// ", which is under /usr (as /usr/...): SteamVR on Linux runs it in a container that hides
/// /usr, ...; put trackref's folder under your home, for example ~/.local/share/trackref", or
/// ", which Flatpak Steam does not see: ...". The paths are terminal-safe. No final stop.
std::string hiddenProgramExplanation(const HiddenProgram& hidden, const std::string& program);
