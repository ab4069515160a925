#include "sim/runtime/append_only_file.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vrsim {

AppendOnlyFile::AppendOnlyFile(const std::string& path) {
    // Append data only: each write goes to the end of the file in one step, so that writers in
    // other processes never write over each other's lines.
    const HANDLE file = CreateFileW(std::filesystem::u8path(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write call log " + path + ": " +
                                 std::system_category().message(static_cast<int>(GetLastError())));
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

AppendOnlyFile::~AppendOnlyFile() {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendOnlyFile::append(const std::string& text) {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    size_t written = 0;
    while (written < text.size()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30));
        if (!WriteFile(file, text.data() + written, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        written += wrote;
    }
    return true;
}

}  // namespace vrsim
