#include "register/register_program.h"

#include <openvr.h>

#include <exception>
#include <filesystem>
#include <optional>

#include "cmake/trackref_version.h"
#include "register/platform.h"
#include "register/register_build.h"
#include "register/register_options.h"
#include "register/registration.h"
#include "toolkit/init_error_text.h"
#include "toolkit/runtime_connection.h"
#include "toolkit/terminal_text.h"
#include "vr/enum_code.h"
#include "vr/runtime_access.h"

namespace steamvr {
namespace {

namespace fs = std::filesystem;

const char* const kPrefix = "trackref-register: ";

/// The manifest's absolute path: the one named, or the one beside this program.
std::optional<std::string> manifestPath(const Options& options, std::ostream& err) {
    std::error_code error;
    if (options.manifest) {
        const fs::path absolute = fs::absolute(fs::u8path(*options.manifest), error);
        if (error) {
            err << kPrefix << "cannot tell the full path of " << terminalSafe(*options.manifest)
                << ": " << error.message() << "\n";
            return std::nullopt;
        }
        return absolute.lexically_normal().u8string();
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

int runCommand(const Options& options, std::ostream& out, std::ostream& err) {
    const std::optional<std::string> manifest = manifestPath(options, err);
    if (!manifest) {
        return kFailed;
    }
    const Target target = describeTarget(kTrackrefAppKey, kTrackrefManifestName, *manifest,
                                         options.manifest.has_value());
    const Console console{out, err};
    if (options.command == Command::Install) {
        if (const std::optional<int> refusal = refuseBeforeInstall(target, console)) {
            return *refusal;
        }
    }

    vr::EVRInitError initError = vr::VRInitError_None;
    vr::VR_Init(&initError, vr::VRApplication_Utility);
    const int32_t code = enumCode(initError);
    if (code != vr::VRInitError_None) {
        err << kPrefix << "cannot reach SteamVR: " << initErrorText(code) << "."
            << initErrorHint(code) << "\n";
        return kFailed;
    }
    const ScopedRuntimeConnection connection;
    vr::IVRApplications* applications = vr::VRApplications();
    if (applications == nullptr) {
        err << kPrefix << "SteamVR does not offer " << vr::IVRApplications_Version
            << ", which this program needs: update SteamVR, then run this again.\n";
        return kFailed;
    }
    switch (options.command) {
        case Command::Install:
            return install(*applications, target, console);
        case Command::Uninstall:
            return uninstall(*applications, target, console);
        default:
            return status(*applications, target, console);
    }
}

}  // namespace

int runRegisterProgram(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err) {
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        err << kPrefix << parsed.error << "\n\n" << usage();
        return kBadUsage;
    }
    if (parsed.options->command == Command::Help) {
        out << usage();
        return kDone;
    }
    if (parsed.options->command == Command::Version) {
        out << "trackref-register " << kTrackrefVersion << "\n";
        return kDone;
    }
    try {
        return runCommand(*parsed.options, out, err);
    } catch (const std::exception& error) {
        err << kPrefix << terminalSafe(error.what()) << "\n";
        return kFailed;
    }
}

}  // namespace steamvr
