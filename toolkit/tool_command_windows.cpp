#include <windows.h>

#include <filesystem>
#include <vector>

#include "toolkit/tool_command.h"
#include "toolkit/utf8_windows.h"

std::string ownExecutablePath() {
    // GetModuleFileNameW truncates silently, filling the buffer, when the path is longer.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return "";
        }
        if (length < size) {
            return utf8FromWide(std::wstring(buffer.data(), length));
        }
    }
    return "";
}

std::vector<std::string> toolCommand(const std::string& name, const std::string& arguments) {
    const std::string tool = toolBesideThisProgram(name);
    if (tool.empty()) {
        return {};
    }
    // Characters that cmd or PowerShell read as more than part of a path.
    const bool plain = tool.find_first_of(" &()[]{}^=;!'+,`~$@#%\"") == std::string::npos;
    if (plain) {
        return {tool + " " + arguments};
    }
    const std::filesystem::path path = std::filesystem::u8path(tool);
    return {"cd \"" + path.parent_path().u8string() + "\"",
            ".\\" + path.filename().u8string() + " " + arguments};
}
