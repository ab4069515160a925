// A file that several programs read and change at once, as the runtime's registry of applications
// and its settings are: changed whole, in one step, under its lock (registry_file_lock.h).
#pragma once

#include <filesystem>
#include <string>

namespace vrsim {

/// The file that `path` names, its symbolic links followed: where its changes are written and its
/// lock is kept, so that a link stays a link.
std::filesystem::path sharedFileTarget(const std::string& path);

/// Writes `text` to a temporary file beside the file (`<path>.tmp`), then renames that over it: a
/// reader sees the old text or the new one, and a failure leaves the old one. Where `path` is a
/// symbolic link, both happen at the file it leads to; whatever lies at the temporary file's name
/// (a stale file, a link) is replaced, never written through. Empty when written, else why not,
/// in one line. The temporary file's name is fixed: call it holding the file's lock.
std::string saveSharedFile(const std::string& path, const std::string& text);

}  // namespace vrsim
