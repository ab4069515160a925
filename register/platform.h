// What differs between the platforms trackref-register runs on.
#pragma once

#include <string>
#include <system_error>

namespace registrar {

/// The absolute path that `path` (UTF-8) names, as this system resolves it when it opens the
/// file: on Linux every link before the ".." that follows it, as realpath does; on Windows ".."
/// first, as Windows takes its paths. From the first part that does not exist on, the path is
/// kept as given. Empty, with `error`, when the working folder cannot be told.
std::string systemResolvedPath(const std::string& path, std::error_code& error);

/// The manifest member that names the program SteamVR starts on this platform.
const char* manifestBinaryPathMember();

}  // namespace registrar
