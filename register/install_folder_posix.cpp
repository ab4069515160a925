
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "register/install_folder.h"
#include "register/package_files.h"

namespace registrar {
namespace {

namespace fs = std::filesystem;

bool sameContent(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (!fs::is_regular_file(b, error) || fs::file_size(a, error) != fs::file_size(b, error) ||
        error) {
        return false;
    }
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(right), std::istreambuf_iterator<char>());
}

/// Writes a copy of `from` beside `to` and renames it over `to`; empty, or why not.
std::string replaceWithCopy(const fs::path& from, const fs::path& to) {
    fs::path fresh = to;
    fresh += ".trackref-new";
    std::error_code error;
    fs::remove(fresh, error);
    fs::copy_file(from, fresh, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::permissions(fresh, fs::status(from).permissions(), error);
    }
    if (!error) {
        fs::rename(fresh, to, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return "cannot write " + to.string() + ": " + error.message();
    }
    return "";
}

}  // namespace

std::string installFolderFor(SteamKind kind) {
    if (kind == SteamKind::kFlatpak) {
        const std::string flatpak = flatpakSteamFolder();
        return flatpak.empty() ? "" : flatpak + "/.local/share/trackref";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return "";
    }
    return std::string(home) + "/.local/share/trackref";
}

FolderChange copyPackage(const std::string& from, const std::string& to) {
    FolderChange change;
    for (const char* name : kPackageFiles) {
        const fs::path source = fs::path(from) / name;
        const fs::path target = fs::path(to) / name;
        std::error_code error;
        if (!fs::is_regular_file(source, error) || sameContent(source, target)) {
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        if (error) {
            change.failure =
                "cannot make " + target.parent_path().string() + ": " + error.message();
            return change;
        }
        change.failure = replaceWithCopy(source, target);
        if (!change.failure.empty()) {
            return change;
        }
        ++change.changed;
    }
    return change;
}

FolderChange removePackage(const std::string& folder) {
    FolderChange change;
    for (const char* name : kPackageFiles) {
        std::error_code error;
        if (fs::remove(fs::path(folder) / name, error)) {
            ++change.changed;
        } else if (error) {
            change.failure =
                "cannot remove " + (fs::path(folder) / name).string() + ": " + error.message();
        }
    }
    // The folders the files were in, innermost first, each only while empty.
    for (const char* name : kPackageFiles) {
        for (fs::path inner = fs::path(name).parent_path(); !inner.empty();
             inner = inner.parent_path()) {
            std::error_code ignored;
            fs::remove(fs::path(folder) / inner, ignored);
        }
    }
    std::error_code ignored;
    fs::remove(folder, ignored);
    return change;
}

}  // namespace registrar
