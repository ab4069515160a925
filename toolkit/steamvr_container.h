// Where SteamVR cannot start a program: on Linux it runs its applications in a container (the
// Steam Linux Runtime) whose system folders are its own, hiding the machine's.
#pragma once

#include <optional>
#include <string>

/// The container's own folder that `resolvedPath` (absolute, its links resolved) lies in, such
/// as "/usr" for "/usr/local/trackref/trackref"; none when the container shows the path as it is.
std::optional<std::string> folderTheContainerHides(const std::string& resolvedPath);

/// A program that SteamVR cannot start where it is.
struct HiddenProgram {
    /// The program's path with its links resolved.
    std::string resolvedPath;
    /// The folder that hides it, as folderTheContainerHides gives it.
    std::string folder;
};

/// Whether SteamVR on this platform cannot start `program` (absolute, UTF-8) where it is: on
/// Linux, when it lies in a folder that the container hides once its links are resolved; never
/// elsewhere.
std::optional<HiddenProgram> programHiddenFromSteamVr(const std::string& program);

/// Why SteamVR cannot start the program and what to do, to follow "... cannot start PROGRAM":
/// ", which is under /usr (as /usr/...): SteamVR on Linux runs it in a container that hides
/// /usr, ...; put trackref's folder under your home, for example ~/.local/share/trackref". The
/// paths are terminal-safe. No final stop.
std::string hiddenProgramExplanation(const HiddenProgram& hidden, const std::string& program);
