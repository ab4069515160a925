#include <filesystem>

#include "toolkit/steamvr_container.h"

std::optional<HiddenProgram> programHiddenFromSteamVr(const std::string& program) {
    // A program that is not there yet is judged by the folder that will hold it.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(program, error);
    if (error) {
        return std::nullopt;
    }
    const std::optional<std::string> folder = folderTheContainerHides(resolved.string());
    if (!folder) {
        return std::nullopt;
    }
    return HiddenProgram{resolved.string(), *folder};
}
