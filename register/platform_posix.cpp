#include <filesystem>

#include "register/platform.h"

namespace registrar {

std::string systemResolvedPath(const std::string& path, std::error_code& error) {
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(fs::u8path(path), error);
    if (error) {
        return "";
    }
    // Part by part, each ".." taken from the folder the links before it lead to. The rest of a
    // path with a part that does not exist is no file the system opens: kept as it is.
    fs::path resolved = absolute.root_path();
    fs::path unresolved;
    for (const fs::path& part : absolute.relative_path()) {
        if (unresolved.empty()) {
            std::error_code missing;
            fs::path next = fs::canonical(resolved / part, missing);
            if (!missing) {
                resolved = std::move(next);
                continue;
            }
        }
        unresolved /= part;
    }
    return (unresolved.empty() ? resolved : resolved / unresolved).u8string();
}

const char* manifestBinaryPathMember() {
    return "binary_path_linux";
}

}  // namespace registrar
