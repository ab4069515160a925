#include "toolkit/steamvr_container.h"

#include "toolkit/terminal_text.h"

namespace {

// The folders of the Steam Linux Runtime's own, in which the machine's files do not show.
const char* const kHiddenFolders[] = {"/usr",   "/bin",   "/sbin",   "/lib",
                                      "/lib32", "/lib64", "/libx32", "/etc"};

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

std::string hiddenProgramExplanation(const HiddenProgram& hidden, const std::string& program) {
    std::string text = ", which is under " + hidden.folder;
    if (hidden.resolvedPath != program) {
        text += " (as " + terminalSafe(hidden.resolvedPath) + ")";
    }
    return text +
           ": SteamVR on Linux runs it in a container that hides /usr, /bin, /sbin, /lib, /lib32, "
           "/lib64, /libx32 and /etc; put trackref's folder under your home, for example "
           "~/.local/share/trackref";
}
