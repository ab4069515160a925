/*
 * Takes the parsed command line through one command and turns the result into an exit status. Bad
 * arguments end in runRegisterProgram, while runParsed answers help and version without SteamVR
 * and turns exceptions into a failure. runCommand then resolves the manifest, makes the checks
 * that need no connection, connects and hands over to install, uninstall or status; set-class
 * branches off first because it needs no manifest. What is meant for standard output passes
 * through KeptCopy, so that it can be repeated on standard error when standard output fails. The
 * connection has to end before an installed trackref is started, so that start stands after the
 * connection's scope.
 */
#include "register/register_program.h"

#include <openvr.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <streambuf>

#include "cmake/trackref_version.h"
#include "register/class_setting.h"
#include "register/install_command.h"
#include "register/platform.h"
#include "register/register_build.h"
#include "register/register_options.h"
#include "register/registration.h"
#include "toolkit/output_written.h"
#include "toolkit/runtime_connection.h"
#include "toolkit/steamvr_install.h"
#include "toolkit/terminal_text.h"
#include "toolkit/tool_command.h"
#include "trackref/vr/runtime_access.h"

namespace registrar {
namespace {

namespace fs = std::filesystem;

const char* const kProgram = "trackref-register";
const char* const kPrefix = "trackref-register: ";

/// Passes what is written on to `target` and keeps all of it, whether `target` could take it or
/// not.
class KeptCopy : public std::streambuf {
  public:
    explicit KeptCopy(std::ostream& target) : target_(target) {}
    const std::string& text() const { return text_; }

  protected:
    // No put area is ever set, so a single character arrives here and is handed to xsputn, the one
    // place that stores and forwards. For eof there is nothing to store, and not_eof turns it into
    // a value that does not read as failure.
    int_type overflow(int_type character) override {
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            const char byte = traits_type::to_char_type(character);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(character);
    }
    // Reports all bytes as taken even when `target` refused them. A smaller count would put the
    // stream on top of this buffer into a failed state, and later text would then no longer reach
    // `text_`.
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
    // Held by reference, so the target has to outlive this buffer.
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
    // Both parts go in and come out as UTF-8, so a folder name outside ASCII does not pass through
    // the system's narrow encoding.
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
    // Stands directly after the successful connect, so that the early return for a missing
    // settings interface disconnects too.
    const ScopedRuntimeConnection connection;
    vr::IVRSettings* settings = currentSettingsInterface();
    if (settings == nullptr) {
        err << kPrefix << "SteamVR does not offer " << vr::IVRSettings_Version
            << ", which this program needs: update SteamVR, then run this again.\n";
        return kFailed;
    }
    return setClass(*settings, currentSystemInterface(), options.classToSet, Console{out, err});
}

int runCommand(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.command == Command::SetClass) {
        return runSetClass(options, out, err);
    }
    const std::optional<std::string> manifest = manifestPath(options, err);
    if (!manifest) {
        return kFailed;
    }
    // The last argument records whether the user named the manifest, as opposed to it being the
    // one beside this program.
    Target target = describeTarget(kTrackrefAppKey, kTrackrefManifestName, *manifest,
                                   options.manifest.has_value());
    const Console console{out, err};
    if (options.command == Command::Install) {
        if (const std::optional<int> refusal = refuseBeforeInstall(target, console)) {
            return *refusal;
        }
        // A copy registered where it is: what the container hides is known before connecting.
        const bool inPlace = options.manifest || !installsIntoItsFolder();
        if (const std::optional<int> refusal =
                inPlace ? refuseProgramSteamVrCannotStart(target, console, installElsewhereHint())
                        : std::nullopt) {
            return *refusal;
        }
    }

    // Declared outside the connection's block because the start after it needs what runInstall
    // filled in.
    std::optional<Target> toStart;
    bool filesReplaced = false;
    {
        const std::optional<SteamVrConnection> steamVr = connect(out, err);
        if (!steamVr) {
            return kFailed;
        }
        const ScopedRuntimeConnection connection;
        // Which Steam is in use is known only once connected, so this member is completed here and
        // not in describeTarget.
        target.steamKind = steamVr->kind();
        vr::IVRApplications* applications = vr::VRApplications();
        if (applications == nullptr) {
            err << kPrefix << "SteamVR does not offer " << vr::IVRApplications_Version
                << ", which this program needs: update SteamVR, then run this again.\n";
            return kFailed;
        }
        switch (options.command) {
            case Command::Install: {
                // A result other than kDone leaves here with the connection closed by the scope.
                // The dereference of `toStart` at the end is therefore reached only after an
                // install that succeeded.
                const int installed = runInstall(options.manifest.has_value(), target, *steamVr,
                                                 *applications, console, toStart, filesReplaced);
                if (installed != kDone) {
                    return installed;
                }
                break;
            }
            case Command::Uninstall:
                return runUninstall(options.manifest.has_value(), target, *steamVr, *applications,
                                    console);
            // Help, version and set-class were dealt with before this switch, which leaves status.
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
    // Covers everything that touches files or SteamVR: an exception becomes one line on standard
    // error and kFailed, after unwinding has closed an open connection.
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
    // May replace the command's own status: a status run that would exit with 3 exits with 1 when
    // its output could not be written.
    const int exitStatus = outputWritten(kProgram, status);
    const bool changesSteamVr = parsed.options->command == Command::Install ||
                                parsed.options->command == Command::Uninstall ||
                                parsed.options->command == Command::SetClass;
    // Commands that change nothing can simply be run again, so their text is not repeated. For an
    // install or a set-class the text tells what is now different in SteamVR.
    if (!std::cout && changesSteamVr) {
        std::cerr << printed.text() << std::flush;
    }
    return exitStatus;
}

}  // namespace registrar
