#include <unistd.h>

#include <vector>

#include "register/platform.h"

namespace steamvr {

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

const char* manifestBinaryPathMember() {
    return "binary_path_linux";
}

}  // namespace steamvr
