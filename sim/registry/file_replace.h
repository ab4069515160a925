// Replacing a file by another in one step, so that a reader sees either the old file or the new
// one, never a part of either.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vrsim {

/// Writes `text` to a file made anew at `replacement`, with the permissions of `target` where it
/// exists. Whatever lay at `replacement` before (a stale file, a link planted there) is removed,
/// never written through. Sets `error` when it cannot.
void writeReplacement(const std::filesystem::path& replacement, const std::filesystem::path& target,
                      const std::string& text, std::error_code& error);

/// Renames `replacement` over `target`, which may exist. Sets `error` when it cannot.
void replaceFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                 std::error_code& error);

}  // namespace vrsim
