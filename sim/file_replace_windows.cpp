#include "sim/file_replace.h"

#include <windows.h>

namespace vrsim {

void replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::error_code& error) {
    // Not std::filesystem::rename: not every Windows standard library lets it replace a file.
    if (MoveFileExW(replacement.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error.clear();
    } else {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
    }
}

}  // namespace vrsim
