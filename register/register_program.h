// trackref-register as a whole, apart from the platform's entry.
#pragma once

#include <string>
#include <vector>

namespace registrar {

/// Runs the program on its arguments (after the program name, UTF-8), printing on standard output
/// and error, and returns its exit status. Once connected to SteamVR it always disconnects before
/// returning. When standard output cannot be written it fails (1) and says so on standard error;
/// what install or uninstall changed in SteamVR stays, and what they would have printed about it
/// follows there.
int runRegisterProgram(const std::vector<std::string>& arguments);

}  // namespace registrar
