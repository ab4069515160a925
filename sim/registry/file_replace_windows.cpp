#include "sim/registry/file_replace.h"

#include <windows.h>

#include <algorithm>

namespace vrsim {

void writeReplacement(const std::filesystem::path& replacement, const std::filesystem::path& target,
                      const std::string& text, std::error_code& error) {
    (void)target;  // a new file takes its folder's permissions, as the target did
    error.clear();
    // Only a file made here is written: a link planted at the name would lead the write elsewhere.
    // DeleteFileW removes a link itself, not what it leads to; CREATE_NEW then refuses whatever
    // came back meanwhile.
    DeleteFileW(replacement.c_str());
    const HANDLE file = CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return;
    }
    for (size_t written = 0; !error && written < text.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, text.data() + written, chunk, &put, nullptr)) {
            error.assign(static_cast<int>(GetLastError()), std::system_category());
        } else {
            written += put;
        }
    }
    if (!CloseHandle(file) && !error) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
    }
    if (error) {
        DeleteFileW(replacement.c_str());
    }
}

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
