#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "register/register_build.h"
#include "register/start_menu.h"
#include "toolkit/utf8_windows.h"

namespace registrar {
namespace {

/// The folder the installer installed trackref in, as its uninstall entry says; empty when
/// there is none.
std::wstring installedFolder() {
    wchar_t folder[32768];
    DWORD size = sizeof folder;
    const std::wstring key = wideFromUtf8(kUninstallKey);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr,
                     folder, &size) != ERROR_SUCCESS) {
        return L"";
    }
    return folder;
}

std::wstring programsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &path))) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both with a separator at the end, whether the installer wrote one or not.
    const std::wstring left = (a / L"").lexically_normal().wstring();
    const std::wstring right = (b / L"").lexically_normal().wstring();
    return CompareStringOrdinal(left.c_str(), -1, right.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool removeRegisterEntry(const std::string& registeredProgram) {
    const std::wstring installed = installedFolder();
    const std::wstring programs = programsFolder();
    if (installed.empty() || programs.empty()) {
        return false;
    }
    const std::filesystem::path folder =
        std::filesystem::path(wideFromUtf8(registeredProgram)).parent_path();
    if (!sameFolder(folder, installed)) {
        return false;
    }
    const std::wstring entry = programs + L"\\" + wideFromUtf8(kStartMenuFolder) + L"\\" +
                               wideFromUtf8(kRegisterEntry) + L".lnk";
    return DeleteFileW(entry.c_str()) != 0;
}

}  // namespace registrar
