/*
 * Turns the command line's words into DoctorOptions or a refusal, and holds the usage text. The
 * parser makes one pass that only notes which options it saw, and chooses the action after the
 * loop. A bad word therefore refuses the whole line wherever it stands, even next to --help.
 */
#include "doctor/doctor_options.h"

namespace doctor {

ParsedCommandLine<DoctorOptions> parseDoctorOptions(const std::vector<std::string>& arguments) {
    DoctorOptions options;
    bool help = false;
    bool version = false;
    for (const std::string& argument : arguments) {
        // Words are compared whole, so "--json=1" does not match here and ends as an unknown
        // option. Repeating an option just sets the same flag again.
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--watch") {
            options.watch = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else {
            // rfind with position 0 tests only the start of the word: "-w" is an unknown option,
            // while "status" and the empty word are unexpected arguments.
            return ParsedCommandLine<DoctorOptions>::refused(argument.rfind("-", 0) == 0
                                                                 ? unknownOption(argument)
                                                                 : unexpectedArgument(argument));
        }
    }
    // Help is tested before version, so it wins in whichever order the two were given. The json
    // and watch flags keep what was parsed.
    if (help) {
        options.action = DoctorOptions::Action::help;
    } else if (version) {
        options.action = DoctorOptions::Action::version;
    }
    return ParsedCommandLine<DoctorOptions>::accepted(options);
}

std::string doctorUsage() {
    return "Usage: trackref-doctor [--json] [--watch]\n"
           "       trackref-doctor --help | --version\n"
           "\n"
           "Connects to the VR runtime as trackref does (a background application: SteamVR must\n"
           "be running), reads what trackref reads and more, and says for each hand which device\n"
           "index trackref reports and why it takes no other device. Then it checks whether the\n"
           "companion service listens. It never sends a report.\n"
           "\n"
           "  --json     one JSON object instead of the report (docs/doctor.md names its members)\n"
           "  --watch    check again every second (the companion service every 5 s) and print\n"
           "             only what changed, until Ctrl-C or the runtime asks applications to\n"
           "             quit (with --json: the whole object again, on one line, each time\n"
           "             something changed)\n"
           "  --help     this text\n"
           "  --version  the version\n"
           "\n"
           "Exit codes: 0 both hands have a tracker; 3 at least one has none; 1 the runtime\n"
           "cannot be reached, or the output cannot be written; 2 bad usage. --watch exits 0\n"
           "when it ends.\n";
}

}  // namespace doctor
