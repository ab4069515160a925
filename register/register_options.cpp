#include "register/register_options.h"

#include <openvr.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>

#include "toolkit/device_names.h"
#include "toolkit/terminal_text.h"

namespace registrar {
namespace {

/// A whole decimal number within [lowest, highest]; none for anything else.
std::optional<long long> wholeNumber(const std::string& text, long long lowest, long long highest) {
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

/// The value of an option that takes one, as "--name VALUE" or "--name=VALUE"; none when
/// `arguments[i]` is not that option. `missing` is set when it has no value.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, size_t& i,
                                       const std::string& name, bool& missing) {
    const std::string& argument = arguments[i];
    if (argument == name) {
        if (i + 1 == arguments.size()) {
            missing = true;
            return std::string();
        }
        return arguments[++i];
    }
    if (argument.rfind(name + "=", 0) == 0) {
        return argument.substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    static const std::map<std::string, Command> commands = {
        {"install", Command::Install},
        {"uninstall", Command::Uninstall},
        {"status", Command::Status},
        {"set-class", Command::SetClass},
    };
    auto fail = [](const std::string& message) { return ParsedOptions::refused(message); };

    // Asking for help is never wrong, whatever else the line holds.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return ParsedOptions::accepted(Options{Command::Help, std::nullopt, {}});
        }
    }
    Options options;
    std::optional<std::string> command;
    std::vector<std::string> operands;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--version") {
            return ParsedOptions::accepted(Options{Command::Version, std::nullopt, {}});
        }
        bool missing = false;
        if (const auto value = optionValue(arguments, i, "--manifest", missing)) {
            if (missing) {
                return fail("--manifest needs a path");
            }
            if (value->empty()) {
                return fail("--manifest needs a path, not an empty one");
            }
            if (options.manifest) {
                return fail("--manifest is given twice");
            }
            options.manifest = *value;
            continue;
        }
        if (const auto value = optionValue(arguments, i, "--from-device", missing)) {
            const auto index = wholeNumber(*value, 0, vr::k_unMaxTrackedDeviceCount - 1);
            if (missing || !index) {
                return fail("--from-device needs a device index from 0 to " +
                            std::to_string(vr::k_unMaxTrackedDeviceCount - 1) +
                            (missing ? "" : ", not '" + terminalSafe(*value) + "'"));
            }
            if (options.classToSet.fromDevice) {
                return fail("--from-device is given twice");
            }
            options.classToSet.fromDevice = static_cast<uint32_t>(*index);
            continue;
        }
        // A negative class is an operand of set-class, not an option.
        const bool negativeClass =
            command == "set-class" &&
            wholeNumber(argument, std::numeric_limits<int32_t>::min(), -1).has_value();
        if (argument.size() > 1 && argument[0] == '-' && !negativeClass) {
            return fail(unknownOption(argument));
        }
        if (command) {
            operands.push_back(argument);
            continue;
        }
        const auto known = commands.find(argument);
        if (known == commands.end()) {
            return fail("unknown command '" + terminalSafe(argument) + "'");
        }
        command = argument;
        options.command = known->second;
    }
    if (!command) {
        return fail("no command given");
    }
    if (options.command != Command::SetClass) {
        if (options.classToSet.fromDevice) {
            return fail("--from-device goes with set-class only");
        }
        if (!operands.empty()) {
            if (commands.count(operands.front()) != 0) {
                return fail("one command at a time: '" + *command + "' and '" + operands.front() +
                            "'");
            }
            return fail(unexpectedArgument(operands.front()));
        }
        return ParsedOptions::accepted(options);
    }
    if (options.manifest) {
        return fail("--manifest goes with install, uninstall and status, not set-class");
    }
    const size_t wanted = options.classToSet.fromDevice ? 1 : 2;
    if (operands.empty()) {
        return fail("set-class needs a hand, left or right, and a class or --from-device INDEX");
    }
    options.classToSet.handRole = roleOfHandArgument(operands[0]);
    if (options.classToSet.handRole == vr::TrackedControllerRole_Invalid) {
        return fail("set-class takes the hand left or right, not '" + terminalSafe(operands[0]) +
                    "'");
    }
    if (operands.size() < wanted) {
        return fail("set-class " + operands[0] +
                    " needs the class to set (3 for a generic tracker), or --from-device INDEX");
    }
    if (operands.size() > wanted) {
        return fail(options.classToSet.fromDevice
                        ? "set-class takes a class or --from-device, not both"
                        : unexpectedArgument(operands[wanted]));
    }
    if (!options.classToSet.fromDevice) {
        const auto deviceClass = wholeNumber(operands[1], std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
        if (!deviceClass) {
            return fail("the class is a whole number (3 for a generic tracker), not '" +
                        terminalSafe(operands[1]) + "'");
        }
        options.classToSet.deviceClass = static_cast<int32_t>(*deviceClass);
    }
    return ParsedOptions::accepted(options);
}

std::string usage() {
    return R"(Usage: trackref-register install|uninstall|status [--manifest PATH]
       trackref-register set-class left|right CLASS
       trackref-register set-class left|right --from-device INDEX
Registers trackref with SteamVR, so that SteamVR starts it each time SteamVR starts and lists it
among its startup overlay apps, and sets the device class of each hand's tracker in SteamVR's
settings. SteamVR must be running.

  install      register trackref.vrmanifest, the manifest beside this program, with SteamVR,
               turn on its auto-launch and start trackref where none runs; a copy registered
               from another folder is replaced. On Linux it first installs trackref's files
               into ~/.local/share/trackref (for Flatpak Steam's SteamVR into
               ~/.var/app/com.valvesoftware.Steam/.local/share/trackref) and registers them
               there; a newer version replaces an older one, and the trackref that runs
  uninstall    turn its auto-launch off and remove its registration; on Linux also trackref's
               files from the folder install put them in
  status       say whether it is registered, which program SteamVR starts, and whether
               auto-launch is on
  set-class    write the class that the hand's tracker reports (3 for a generic tracker) into
               SteamVR's settings, where trackref reads it; with --from-device INDEX the class
               of the device at that index (trackref-doctor lists them)

  --manifest PATH  use this manifest instead of the one beside this program, where it is; its
                   links are followed before a ".." after them, as the system opens it
  --help           print this text
  --version        print the version

Exit status: 0 done (status: registered, auto-launch on); 1 SteamVR could not be reached or
refused a request, trackref cannot be registered from where it is, or the output cannot be
written (what the command changed in SteamVR stays changed, and is said on standard error);
2 the command line was not understood; 3 status: not registered, auto-launch off, or SteamVR
cannot start the registered program (gone, or where SteamVR cannot start it).
)";
}

}  // namespace registrar
