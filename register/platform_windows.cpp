#include <windows.h>

#include <filesystem>

#include "register/platform.h"

namespace registrar {

std::string systemResolvedPath(const std::string& path, std::error_code& error) {
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? "" : absolute.lexically_normal().u8string();
}

const char* manifestBinaryPathMember() {
    return "binary_path_windows";
}

}  // namespace registrar
