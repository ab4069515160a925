#include "register/install_command.h"

#include <chrono>
#include <filesystem>

#include "cmake/trackref_version.h"
#include "register/install_folder.h"
#include "register/register_build.h"
#include "register/start_menu.h"
#include "register/trackref_start.h"
#include "toolkit/terminal_text.h"
#include "toolkit/tool_command.h"
#include "trackref/lock/look.h"

namespace registrar {
namespace {

namespace fs = std::filesystem;

const char* const kPrefix = "trackref-register: ";

/// A path, or any text from outside, as this program prints it.
std::string shown(const std::string& text) {
    return terminalSafe(text);
}

// A trackref that holds its lock greets within its pump's 200 ms; one that replaces an older
// one waits for that one for up to 5 s. Far longer means it hangs.
constexpr std::chrono::milliseconds kTrackrefAnswerWait{1000};
constexpr std::chrono::milliseconds kStartWait{15000};

std::string processText(long processId) {
    return processId > 0 ? " (process " + std::to_string(processId) + ")" : "";
}

}  // namespace

int startRegisteredTrackref(const Target& target, bool filesReplaced, Console console) {
    const RunningTrackref running = lookForRunningTrackref(kTrackrefAnswerWait);
    if (running.state == RunningTrackref::State::runs && !filesReplaced) {
        console.out << "trackref runs already" << processText(running.processId)
                    << ": it goes on reporting.\n";
        return kDone;
    }
    if (running.state == RunningTrackref::State::otherUser) {
        console.err << kPrefix << "trackref is not started now: its lock " << running.lockName
                    << " is held by a process of user " << running.userId
                    << ", so no trackref of this user can start.\n";
        return kFailed;
    }
    const std::string program = target.binaryPath.value_or("");
    const TrackrefStart started = startTrackref(program, kStartWait);
    switch (started.outcome) {
        case TrackrefStart::Outcome::kRuns:
            console.out << "Started trackref" << processText(started.processId)
                        << (running.state == RunningTrackref::State::none
                                ? ""
                                : ", in place of the one that ran")
                        << ": it reports from now on, until SteamVR quits.\n";
            return kDone;
        case TrackrefStart::Outcome::kNotYetRunning:
            console.out << "Started trackref" << processText(started.processId)
                        << "; it has not shown itself within " << kStartWait.count() / 1000
                        << " s: trackref-doctor says whether it runs.\n";
            return kDone;
        case TrackrefStart::Outcome::kEnded:
            // It ends so only in order: a newer one runs, or SteamVR quit meanwhile.
            if (started.exitStatus == 0) {
                console.out << "Started trackref" << processText(started.processId)
                            << "; it ended at once, in order"
                            << (started.printed.empty() ? "" : " (" + shown(started.printed) + ")")
                            << ".\n";
                return kDone;
            }
            console.err << kPrefix << "trackref did not start: " << shown(program)
                        << " ended at once with status " << started.exitStatus
                        << (started.printed.empty() ? "" : " (" + shown(started.printed) + ")")
                        << "; SteamVR starts it at its next start.\n";
            return kFailed;
        case TrackrefStart::Outcome::kNotStarted:
            break;
    }
    console.err << kPrefix << "trackref did not start: " << shown(program) << " cannot be run ("
                << shown(started.failure) << "); SteamVR starts it at its next start.\n";
    return kFailed;
}

bool installsIntoItsFolder() {
    return !installFolderFor(SteamKind::kHost).empty();
}

std::string installElsewhereHint() {
    if (!installsIntoItsFolder()) {
        return "";
    }
    return "Or run \"" + shown(ownExecutablePath()) +
           " install\" without --manifest: it installs trackref where SteamVR starts it, and "
           "registers it there.";
}

namespace {

/// On Linux, the manifest of the copy in trackref's install folder, once this copy's files are
/// there (copied, or the same already); none, said on the console, when they cannot be put
/// there. `copied` counts the files written.
std::optional<std::string> installedManifest(const std::string& folder, const Target& source,
                                             Console console, int& copied) {
    const std::string from = fs::u8path(source.manifestPath).parent_path().u8string();
    std::error_code error;
    if (fs::equivalent(fs::u8path(from), fs::u8path(folder), error) && !error) {
        return source.manifestPath;
    }
    const FolderChange change = copyPackage(from, folder);
    if (!change.failure.empty()) {
        console.err << kPrefix << "cannot install trackref into " << shown(folder) << ": "
                    << shown(change.failure) << " (" << change.changed
                    << " files copied; SteamVR is as it was).\n";
        return std::nullopt;
    }
    copied = change.changed;
    console.out << "Installed trackref " << kTrackrefVersion << " into " << shown(folder)
                << (change.changed == 0   ? " (its files there were these already)"
                    : change.changed == 1 ? " (1 file)"
                                          : " (" + std::to_string(change.changed) + " files)")
                << ".\n";
    return (fs::u8path(folder) / fs::u8path(kTrackrefManifestName)).u8string();
}

}  // namespace

int runInstall(bool manifestNamed, Target target, const SteamVrConnection& connection,
               vr::IVRApplications& applications, Console console, std::optional<Target>& toStart,
               bool& filesReplaced) {
    const std::string folder = installFolderFor(connection.kind());
    int copied = 0;
    if (!manifestNamed && !folder.empty()) {
        const std::optional<std::string> manifest =
            installedManifest(folder, target, console, copied);
        if (!manifest) {
            return kFailed;
        }
        target = describeTarget(kTrackrefAppKey, kTrackrefManifestName, *manifest, false);
        target.steamKind = connection.kind();
    }
    // What the container hides was refused before connecting; what Flatpak Steam does not see
    // is known now.
    if (const std::optional<int> refusal =
            refuseProgramSteamVrCannotStart(target, console, installElsewhereHint())) {
        return *refusal;
    }
    const int installed = install(applications, target, console);
    if (installed != kDone) {
        return installed;
    }
    if (target.binaryPath && removeRegisterEntry(*target.binaryPath)) {
        console.out << "Removed the Start menu's entry \"" << kRegisterEntry
                    << "\": trackref is registered.\n";
    }
    toStart = target;
    filesReplaced = copied > 0;
    return kDone;
}

int runUninstall(bool manifestNamed, const Target& target, const SteamVrConnection& connection,
                 vr::IVRApplications& applications, Console console) {
    const int removed = uninstall(applications, target, console);
    const std::string folder = installFolderFor(connection.kind());
    std::error_code error;
    const bool installedThere =
        !folder.empty() &&
        fs::exists(fs::u8path(folder) / fs::u8path(kTrackrefManifestName), error);
    if (removed != kDone || manifestNamed || !installedThere) {
        return removed;
    }
    const FolderChange change = removePackage(folder);
    if (!change.failure.empty()) {
        console.err << kPrefix << shown(change.failure) << "\n";
        return kFailed;
    }
    console.out << "Removed trackref's files from " << shown(folder) << ".\n";
    const RunningTrackref running = lookForRunningTrackref(kTrackrefAnswerWait);
    if (running.state == RunningTrackref::State::runs) {
        console.out << "The trackref that runs" << processText(running.processId)
                    << " goes on until SteamVR quits.\n";
    }
    return kDone;
}

}  // namespace registrar
