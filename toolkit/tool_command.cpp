/*
 * Builds a sibling tool's path, reusing this program's own extension: beside a.exe, "b" becomes
 * b.exe; without an extension, plain b.
 */
#include "toolkit/tool_command.h"

#include <filesystem>

std::string toolBesideThisProgram(const std::string& name) {
    const std::string own = ownExecutablePath();
    if (own.empty()) {
        return "";
    }
    const std::filesystem::path program = std::filesystem::u8path(own);
    return (program.parent_path() / std::filesystem::u8path(name + program.extension().u8string()))
        .u8string();
}
