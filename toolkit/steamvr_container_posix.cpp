/*
 * Decides on Linux whether SteamVR can reach a program, by its path with links resolved: first
 * against the container's folders, for both kinds of Steam, then against Flatpak Steam's own
 * folder.
 */
#include <filesystem>

#include "toolkit/steamvr_container.h"

std::optional<HiddenProgram> programHiddenFromSteamVr(const std::string& program, SteamKind kind) {
    namespace fs = std::filesystem;
    // A program that is not there yet is judged by the folder that will hold it.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(program, error);
    if (error) {
        return std::nullopt;
    }
    if (const std::optional<std::string> folder = folderTheContainerHides(resolved.string())) {
        return HiddenProgram{resolved.string(), *folder, kind};
    }
    if (kind != SteamKind::kFlatpak) {
        return std::nullopt;
    }
    const fs::path seen = fs::weakly_canonical(flatpakSteamFolder(), error);
    // The closing slash keeps a sibling such as com.valvesoftware.SteamX from matching as a
    // prefix.
    const std::string inside = seen.string() + "/";
    if (!error && resolved.string().compare(0, inside.size(), inside) == 0) {
        return std::nullopt;
    }
    return HiddenProgram{resolved.string(), "", kind};
}
