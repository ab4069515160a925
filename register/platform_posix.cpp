#include <unistd.h>

#include <filesystem>
#include <vector>

#include "register/platform.h"

namespace registrar {

std::string ownExecutablePath() {
    // readlink does not say when the buffer was too small, only that it filled it.
    for (size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "";
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    return "";
}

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
