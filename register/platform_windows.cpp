#include <windows.h>

#include <filesystem>
#include <vector>

#include "register/platform.h"
#include "register/utf8_windows.h"

namespace registrar {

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

std::string systemResolvedPath(const std::string& path, std::error_code& error) {
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? "" : absolute.lexically_normal().u8string();
}

const char* manifestBinaryPathMember() {
    return "binary_path_windows";
}

}  // namespace registrar
