#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace doctor {

struct DoctorOptions {
    enum class Action { check, help, version };
    Action action = Action::check;
    /// One JSON object instead of the report for people.
    bool json = false;
    /// Check again every second and print what changed, until Ctrl-C or the runtime's quit.
    bool watch = false;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The options from the command line's arguments (without the program's name); throws
/// UsageError naming what is wrong. --help and --version win over anything else that is valid.
DoctorOptions parseDoctorOptions(const std::vector<std::string>& arguments);

/// What --help prints.
std::string doctorUsage();

}  // namespace doctor
