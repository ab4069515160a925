#pragma once

#include <string>
#include <vector>

#include "toolkit/tool_options.h"

namespace doctor {

struct DoctorOptions {
    enum class Action { check, help, version };
    Action action = Action::check;
    /// One JSON object instead of the report for people.
    bool json = false;
    /// Check again every second and print what changed, until Ctrl-C or the runtime's quit.
    bool watch = false;
};

/// The options from the command line's arguments (without the program's name), or what is wrong
/// with them. --help and --version win over anything else that is valid.
ParsedCommandLine<DoctorOptions> parseDoctorOptions(const std::vector<std::string>& arguments);

/// What --help prints.
std::string doctorUsage();

}  // namespace doctor
