#include "register/register_options.h"

#include <map>

#include "toolkit/terminal_text.h"

namespace registrar {

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    static const std::map<std::string, Command> commands = {
        {"install", Command::Install},
        {"uninstall", Command::Uninstall},
        {"status", Command::Status},
    };
    auto fail = [](const std::string& message) { return ParsedOptions::refused(message); };

    // Asking for help is never wrong, whatever else the line holds.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return ParsedOptions::accepted(Options{Command::Help, std::nullopt});
        }
    }
    Options options;
    std::optional<std::string> command;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--version") {
            return ParsedOptions::accepted(Options{Command::Version, std::nullopt});
        }
        if (argument == "--manifest" || argument.rfind("--manifest=", 0) == 0) {
            std::string value;
            if (argument == "--manifest") {
                if (i + 1 == arguments.size()) {
                    return fail("--manifest needs a path");
                }
                value = arguments[++i];
            } else {
                value = argument.substr(argument.find('=') + 1);
            }
            if (value.empty()) {
                return fail("--manifest needs a path, not an empty one");
            }
            if (options.manifest) {
                return fail("--manifest is given twice");
            }
            options.manifest = value;
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            return fail(unknownOption(argument));
        }
        const auto known = commands.find(argument);
        if (known == commands.end()) {
            return fail("unknown command '" + terminalSafe(argument) + "'");
        }
        if (command) {
            return fail("one command at a time: '" + *command + "' and '" + argument + "'");
        }
        command = argument;
        options.command = known->second;
    }
    if (!command) {
        return fail("no command given");
    }
    return ParsedOptions::accepted(options);
}

std::string usage() {
    return R"(Usage: trackref-register install|uninstall|status [--manifest PATH]
Registers trackref with SteamVR, so that SteamVR starts it each time SteamVR starts and lists it
among its startup overlay apps. SteamVR must be running.

  install      register trackref.vrmanifest, the manifest beside this program, with SteamVR and
               turn on its auto-launch; a copy registered from another folder is replaced
  uninstall    turn its auto-launch off and remove its registration
  status       say whether it is registered, which program SteamVR starts, and whether
               auto-launch is on

  --manifest PATH  use this manifest instead of the one beside this program; its links are
                   followed before a ".." after them, as the system opens it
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
