// Replacing a file by another in one step, so that a reader sees either the old file or the new
// one, never a part of either.
#pragma once

#include <filesystem>
#include <system_error>

namespace vrsim {

/// Renames `replacement` over `target`, which may exist. Sets `error` when it cannot.
void replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::error_code& error);

}  // namespace vrsim
