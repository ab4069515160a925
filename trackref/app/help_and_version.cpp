/*
 * Answers a help or version argument on the given stream and returns true, so that main can return
 * before it starts the background process; other arguments are passed over.
 */
#include "trackref/app/help_and_version.h"

#include "cmake/trackref_version.h"

// The first match ends the scan: `--version --help` prints the version alone, and an empty list
// gives false.
bool answerHelpOrVersion(const std::vector<std::string>& arguments, std::ostream& out) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            out << "Usage: trackref [--help | --version]\n"
                   "Tells the companion service on this machine which device index each hand's\n"
                   "tracker has. SteamVR starts it and it runs until SteamVR quits; a newer\n"
                   "trackref replaces the one running in the user's session. Other arguments are\n"
                   "ignored.\n"
                << std::flush;
            return true;
        }
        if (argument == "--version") {
            out << "trackref " << kTrackrefVersion << std::endl;
            return true;
        }
    }
    return false;
}
