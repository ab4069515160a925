/*
 * Finds the file behind a path's links and replaces it there through a temporary file, so the
 * links themselves survive a save.
 */
#include "sim/registry/shared_file.h"

#include <system_error>

#include "sim/registry/file_replace.h"

namespace vrsim {

namespace fs = std::filesystem;

fs::path sharedFileTarget(const std::string& path) {
    fs::path target = fs::u8path(path);
    // As many links as the system itself follows; a longer chain fails at the read anyway.
    for (int followed = 0; followed < 40; ++followed) {
        std::error_code error;
        // A missing file is no link, so a path not yet created comes back as it is.
        if (!fs::is_symlink(target, error)) {
            break;
        }
        const fs::path linked = fs::read_symlink(target, error);
        if (error) {
            break;
        }
        // A relative link counts from its own folder: /a/reg leading to ../b/reg gives
        // /a/../b/reg.
        target = linked.is_absolute() ? linked : target.parent_path() / linked;
    }
    return target;
}

std::string saveSharedFile(const std::string& path, const std::string& text) {
    const fs::path target = sharedFileTarget(path);
    fs::path temporary = target;
    // Being in the target's folder keeps both names on one file system, as an atomic rename needs.
    temporary += ".tmp";
    std::error_code written;
    writeReplacement(temporary, target, text, written);
    if (written) {
        return "cannot write " + temporary.u8string() + ": " + written.message();
    }
    std::error_code error;
    replaceFile(temporary, target, error);
    if (error) {
        // A separate code, so that the clean-up cannot overwrite the reason reported below.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot replace " + path + ": " + error.message();
    }
    return "";
}

}  // namespace vrsim
