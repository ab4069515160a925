#include "toolkit/steamvr_container.h"

#include <iterator>

#include "toolkit/terminal_text.h"

namespace {

// The folders of the Steam Linux Runtime's own, in which the machine's files do not show.
const char* const kHiddenFolders[] = {"/usr",   "/bin",   "/sbin",   "/lib",
                                      "/lib32", "/lib64", "/libx32", "/etc"};

// What a user reads of a program that the container hides, around the list of the folders.
constexpr const char* kWhichIsUnder = ", which is under ";
constexpr const char* kContainerHides = ": SteamVR on Linux runs it in a container that hides ";
constexpr const char* kWhatToDo = "; put trackref's folder under your home, for example ";
// What a user reads of a program outside Flatpak Steam's folder.
constexpr const char* kFlatpakDoesNotSee = ", which Flatpak Steam does not see";
constexpr const char* kFlatpakSees =
    ": its sandbox shows it of your home only ~/.var/app/com.valvesoftware.Steam; put trackref's "
    "folder there, for example ";

/// "/usr, /bin, ... and /etc".
std::string hiddenFoldersText() {
    std::string text;
    const size_t count = std::size(kHiddenFolders);
    for (size_t folder = 0; folder < count; ++folder) {
        text += (folder == 0 ? "" : folder + 1 == count ? " and " : ", ");
        text += kHiddenFolders[folder];
    }
    return text;
}

}  // namespace

std::optional<std::string> folderTheContainerHides(const std::string& resolvedPath) {
    for (const std::string folder : kHiddenFolders) {
        const bool inside =
            resolvedPath.compare(0, folder.size(), folder) == 0 &&
            (resolvedPath.size() == folder.size() || resolvedPath[folder.size()] == '/');
        if (inside) {
            return folder;
        }
    }
    return std::nullopt;
}

std::string trackrefFolderFor(SteamKind kind) {
    return kind == SteamKind::kFlatpak ? "~/.var/app/com.valvesoftware.Steam/.local/share/trackref"
                                       : "~/.local/share/trackref";
}

std::string hiddenProgramExplanation(const HiddenProgram& hidden, const std::string& program) {
    std::string text = hidden.folder.empty() ? kFlatpakDoesNotSee : kWhichIsUnder + hidden.folder;
    if (hidden.resolvedPath != program) {
        text += " (as " + terminalSafe(hidden.resolvedPath) + ")";
    }
    text +=
        hidden.folder.empty() ? kFlatpakSees : kContainerHides + hiddenFoldersText() + kWhatToDo;
    return text + trackrefFolderFor(hidden.kind);
}
