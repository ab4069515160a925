#include "register/register_program.h"

#include <openvr.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <streambuf>

#include "cmake/trackref_version.h"
#include "register/class_setting.h"
#include "register/install_folder.h"
#include "register/platform.h"
#include "register/register_build.h"
#include "register/register_options.h"
#include "register/registration.h"
#include "register/start_menu.h"
#include "register/trackref_start.h"
#include "toolkit/init_error_text.h"
#include "toolkit/output_written.h"
#include "toolkit/runtime_connection.h"
#include "toolkit/steamvr_install.h"
#include "toolkit/tool_command.h"
#include "toolkit/terminal_text.h"
#include "trackref/app/running_trackref.h"
#include "trackref/vr/enum_code.h"
#include "trackref/vr/runtime_access.h"

namespace registrar {
namespace {

namespace fs = std::filesystem;

const char* const kProgram = "trackref-register";
const char* const kPrefix = "trackref-register: ";

/// A path, or any text from outside, as this program prints it.
std::string shown(const std::string& text) {
    return terminalSafe(text);
}

/// Passes what is written on to `target` and keeps all of it, whether `target` could take it or
/// not.
class KeptCopy : public std::streambuf {
  public:
    explicit KeptCopy(std::ostream& target) : target_(target) {}
    const std::string& text() const { return text_; }

  protected:
    int_type overflow(int_type character) override {
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            const char byte = traits_type::to_char_type(character);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(character);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        text_.append(bytes, static_cast<size_t>(count));
        target_.write(bytes, count);
        return count;
    }
    int sync() override {
        target_.flush();
        return 0;
    }

  private:
    std::ostream& target_;
    std::string text_;
};

/// The manifest's absolute path, resolved once for every command: the one named, or the one
/// beside this program.
std::optional<std::string> manifestPath(const Options& options, std::ostream& err) {
    std::error_code error;
    if (options.manifest) {
        std::string resolved = systemResolvedPath(*options.manifest, error);
        if (error) {
            err << kPrefix << "cannot tell the full path of " << terminalSafe(*options.manifest)
                << ": " << error.message() << "\n";
            return std::nullopt;
        }
        return resolved;
    }
    const std::string executable = ownExecutablePath();
    if (executable.empty()) {
        err << kPrefix
            << "cannot tell which folder this program is in: name the manifest with --manifest "
               "PATH\n";
        return std::nullopt;
    }
    return (fs::u8path(executable).parent_path() / fs::u8path(kTrackrefManifestName)).u8string();
}

/// Connects to SteamVR as a utility application and says which, where that is worth saying;
/// none, said on `err`, when it cannot.
std::optional<SteamVrConnection> connect(std::ostream& out, std::ostream& err) {
    const SteamVrConnection connection = connectToSteamVr(vr::VRApplication_Utility);
    if (connection.initError != vr::VRInitError_None) {
        err << kPrefix << "cannot reach SteamVR: " << connectionFailureText(connection) << "\n";
        return std::nullopt;
    }
    if (const std::string inUse = steamVrInUseText(connection); !inUse.empty()) {
        out << inUse << "\n";
    }
    return connection;
}

int runSetClass(const Options& options, std::ostream& out, std::ostream& err) {
    if (!connect(out, err)) {
        return kFailed;
    }
    const ScopedRuntimeConnection connection;
    vr::IVRSettings* settings = currentSettingsInterface();
    if (settings == nullptr) {
        err << kPrefix << "SteamVR does not offer " << vr::IVRSettings_Version
            << ", which this program needs: update SteamVR, then run this again.\n";
        return kFailed;
    }
    return setClass(*settings, currentSystemInterface(), options.classToSet, Console{out, err});
}

// A trackref that holds its lock greets within its pump's 200 ms; one that replaces an older
// one waits for that one for up to 5 s. Far longer means it hangs.
constexpr std::chrono::milliseconds kTrackrefAnswerWait{1000};
constexpr std::chrono::milliseconds kStartWait{15000};

std::string processText(long processId) {
    return processId > 0 ? " (process " + std::to_string(processId) + ")" : "";
}

/// Starts the registered trackref, as SteamVR would at its next start, unless one runs for this
/// user already from files that this install left as they were.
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
                        << "; it has not shown itself within "
                        << kStartWait.count() / 1000 << " s: trackref-doctor says whether it runs.\n";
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
    console.err << kPrefix << "trackref did not start: " << shown(program)
                << " cannot be run (" << shown(started.failure)
                << "); SteamVR starts it at its next start.\n";
    return kFailed;
}

/// How to install a copy that SteamVR cannot start from where it is: where trackref-register
/// installs trackref itself, a sentence; empty where it registers trackref where it is.
std::string installElsewhereHint() {
    if (installFolderFor(SteamKind::kHost).empty()) {
        return "";
    }
    return "Or run \"" + shown(ownExecutablePath()) +
           " install\" without --manifest: it installs trackref where SteamVR starts it, and "
           "registers it there.";
}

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

/// Installs and registers; `toStart` is then the registered copy, to start once disconnected,
/// and `filesReplaced` whether this install wrote any of its files.
int runInstall(const Options& options, Target target, const SteamVrConnection& connection,
               vr::IVRApplications& applications, Console console, std::optional<Target>& toStart,
               bool& filesReplaced) {
    const std::string folder = installFolderFor(connection.kind());
    int copied = 0;
    if (!options.manifest && !folder.empty()) {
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

int runUninstall(const Options& options, const Target& target, const SteamVrConnection& connection,
                 vr::IVRApplications& applications, Console console) {
    const int removed = uninstall(applications, target, console);
    const std::string folder = installFolderFor(connection.kind());
    std::error_code error;
    const bool installedThere =
        !folder.empty() &&
        fs::exists(fs::u8path(folder) / fs::u8path(kTrackrefManifestName), error);
    if (removed != kDone || options.manifest || !installedThere) {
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

int runCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.command == Command::SetClass) {
        return runSetClass(options, out, err);
    }
    const std::optional<std::string> manifest = manifestPath(options, err);
    if (!manifest) {
        return kFailed;
    }
    Target target = describeTarget(kTrackrefAppKey, kTrackrefManifestName, *manifest,
                                   options.manifest.has_value());
    const Console console{out, err};
    if (options.command == Command::Install) {
        if (const std::optional<int> refusal = refuseBeforeInstall(target, console)) {
            return *refusal;
        }
        // A copy registered where it is: what the container hides is known before connecting.
        const bool inPlace = options.manifest || installFolderFor(SteamKind::kHost).empty();
        if (const std::optional<int> refusal =
                inPlace ? refuseProgramSteamVrCannotStart(target, console, installElsewhereHint())
                        : std::nullopt) {
            return *refusal;
        }
    }

    std::optional<Target> toStart;
    bool filesReplaced = false;
    {
        const std::optional<SteamVrConnection> steamVr = connect(out, err);
        if (!steamVr) {
            return kFailed;
        }
        const ScopedRuntimeConnection connection;
        target.steamKind = steamVr->kind();
        vr::IVRApplications* applications = vr::VRApplications();
        if (applications == nullptr) {
            err << kPrefix << "SteamVR does not offer " << vr::IVRApplications_Version
                << ", which this program needs: update SteamVR, then run this again.\n";
            return kFailed;
        }
        switch (options.command) {
            case Command::Install: {
                const int installed = runInstall(options, target, *steamVr, *applications,
                                                 console, toStart, filesReplaced);
                if (installed != kDone) {
                    return installed;
                }
                break;
            }
            case Command::Uninstall:
                return runUninstall(options, target, *steamVr, *applications, console);
            default:
                return status(*applications, target, console);
        }
    }
    // Disconnected first: trackref then meets a SteamVR that this program no longer talks to.
    return startRegisteredTrackref(*toStart, filesReplaced, console);
}

int runParsed(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.command == Command::Help) {
        out << usage();
        return kDone;
    }
    if (options.command == Command::Version) {
        out << kProgram << " " << kTrackrefVersion << "\n";
        return kDone;
    }
    try {
        return runCommand(options, out, err);
    } catch (const std::exception& error) {
        err << kPrefix << terminalSafe(error.what()) << "\n";
        return kFailed;
    }
}

}  // namespace

int runRegisterProgram(const std::vector<std::string>& arguments) {
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        std::cerr << kPrefix << parsed.error << "\n\n" << usage();
        return kBadUsage;
    }
    KeptCopy printed(std::cout);
    std::ostream out(&printed);
    const int status = runParsed(*parsed.options, out, std::cerr);
    const int exitStatus = outputWritten(kProgram, status);
    const bool changesSteamVr = parsed.options->command == Command::Install ||
                                parsed.options->command == Command::Uninstall ||
                                parsed.options->command == Command::SetClass;
    if (!std::cout && changesSteamVr) {
        std::cerr << printed.text() << std::flush;
    }
    return exitStatus;
}

}  // namespace registrar
