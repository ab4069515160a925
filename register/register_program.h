// trackref-register as a whole, apart from the platform's entry.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace steamvr {

/// Runs the program on its arguments (after the program name, UTF-8) and returns its exit
/// status. Once connected to SteamVR it always disconnects before returning.
int runRegisterProgram(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err);

}  // namespace steamvr
