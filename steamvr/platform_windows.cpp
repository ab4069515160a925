#include <windows.h>

#include <vector>

#include "platform.h"
#include "utf8_windows.h"

namespace steamvr {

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

const char* manifestBinaryPathMember() {
    return "binary_path_windows";
}

}  // namespace steamvr
