// trackref takes no options of its own: SteamVR may pass it arguments, which it ignores. Only a
// person's look at what it is must not start one, which would replace the one running.
#pragma once

#include <ostream>
#include <string>
#include <vector>

/// Prints the usage on `--help` or `-h` and the version on `--version`, whichever comes first
/// among `arguments`; true when it printed, and trackref then does nothing else.
bool answerHelpOrVersion(const std::vector<std::string>& arguments, std::ostream& out);
