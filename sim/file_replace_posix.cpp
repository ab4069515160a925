#include "sim/file_replace.h"

namespace vrsim {

void replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::error_code& error) {
    // rename(2), which replaces the target atomically.
    std::filesystem::rename(replacement, target, error);
}

}  // namespace vrsim
