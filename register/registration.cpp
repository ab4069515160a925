#include "register/registration.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "register/platform.h"
#include "toolkit/api_error_text.h"
#include "toolkit/bounded_string.h"
#include "toolkit/steamvr_container.h"
#include "toolkit/terminal_text.h"
#include "trackref/vr/enum_code.h"

namespace registrar {
namespace {

namespace fs = std::filesystem;

const char* const kPrefix = "trackref-register: ";
const char* const kInstallHint = "run \"trackref-register install\"";
constexpr uint32_t kFirstPropertyBytes = 1024;
// No path comes near this; a runtime that says otherwise is not believed.
constexpr uint32_t kMaxPropertyBytes = 1024 * 1024;
// A runtime whose answer keeps growing between reads gets this many tries.
constexpr int kPropertyReadAttempts = 4;

// Paths are UTF-8 strings, as the API passes them, on every platform.
fs::path pathOf(const std::string& text) {
    return fs::u8path(text);
}

/// A path, or any text from outside, as this program prints it: terminal-safe.
std::string shown(const std::string& text) {
    return terminalSafe(text);
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::equivalent(pathOf(a), pathOf(b), error) && !error) {
        return true;
    }
    return pathOf(a).lexically_normal() == pathOf(b).lexically_normal();
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(pathOf(path), error);
}

std::string besideFile(const std::string& file, const std::string& name) {
    return (pathOf(file).parent_path() / pathOf(name)).u8string();
}

struct PropertyRead {
    std::string value;
    int32_t error = vr::VRApplicationError_None;
};

PropertyRead readStringProperty(vr::IVRApplications& applications, const std::string& appKey,
                                vr::EVRApplicationProperty property) {
    const BoundedString read = readBoundedString(
        [&](char* buffer, uint32_t size) {
            vr::EVRApplicationError error = vr::VRApplicationError_None;
            const uint32_t length = applications.GetApplicationPropertyString(
                appKey.c_str(), property, buffer, size, &error);
            const int32_t code = enumCode(error);
            return BufferUse{code, code == vr::VRApplicationError_BufferTooSmall, length};
        },
        kFirstPropertyBytes, kMaxPropertyBytes, kPropertyReadAttempts);
    if (!read.value) {
        return PropertyRead{"", read.error};
    }
    return PropertyRead{*read.value, vr::VRApplicationError_None};
}

/// The applications other than trackref that the manifest at `path` registers: none for a
/// manifest that is gone; absent for one that cannot be read, which is then never removed blind.
std::optional<std::vector<std::string>> otherApplicationsOf(const std::string& path,
                                                            const Target& target,
                                                            std::string& fault) {
    const ManifestReading reading = readManifestFile(path, manifestBinaryPathMember());
    if (!reading.applications) {
        fault = reading.fault;
        if (!fileExists(path)) {
            return std::vector<std::string>();
        }
        return std::nullopt;
    }
    std::vector<std::string> others;
    for (const ManifestApplication& application : *reading.applications) {
        if (application.appKey != target.appKey) {
            others.push_back(application.appKey);
        }
    }
    return others;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

struct Registration {
    bool installed = false;
    /// The program SteamVR starts for the app key.
    std::string binaryPath;
    bool autoLaunch = false;
};

/// One command's conversation with SteamVR: what it asks, and how it reports a refusal.
class Session {
  public:
    Session(vr::IVRApplications& applications, const Target& target, Console console)
        : applications_(applications), target_(target), console_(console) {}

    /// What SteamVR has registered under the app key; absent after a refusal, reported.
    std::optional<Registration> registration() {
        Registration found;
        found.installed = applications_.IsApplicationInstalled(key());
        if (!found.installed) {
            return found;
        }
        const PropertyRead binary = readStringProperty(applications_, target_.appKey,
                                                       vr::VRApplicationProperty_BinaryPath_String);
        if (binary.error != vr::VRApplicationError_None) {
            refused("say which program it starts for " + target_.appKey, binary.error);
            return std::nullopt;
        }
        found.binaryPath = binary.value;
        found.autoLaunch = applications_.GetApplicationAutoLaunch(key());
        return found;
    }

    int32_t addManifest() { return addManifest(target_.manifestPath); }
    int32_t addManifest(const std::string& path) {
        return enumCode(applications_.AddApplicationManifest(path.c_str(), false));
    }
    int32_t removeManifest(const std::string& path) {
        return enumCode(applications_.RemoveApplicationManifest(path.c_str()));
    }
    int32_t setAutoLaunch(bool on) {
        return enumCode(applications_.SetApplicationAutoLaunch(key(), on));
    }
    /// The program SteamVR starts now, or the one the manifest names when SteamVR does not say.
    std::string startedProgram() {
        const PropertyRead binary = readStringProperty(applications_, target_.appKey,
                                                       vr::VRApplicationProperty_BinaryPath_String);
        return binary.error == vr::VRApplicationError_None ? binary.value
                                                           : target_.binaryPath.value_or("");
    }

    /// Reports that SteamVR refused `request` (completing "SteamVR refused to ...").
    int refused(const std::string& request, int32_t code) {
        console_.err << kPrefix << "SteamVR refused to " << request << ": "
                     << applicationErrorText(code) << "\n";
        return kFailed;
    }
    /// Reports a refusal of the manifest or its auto-launch, with what this program sees wrong
    /// in the manifest: SteamVR gives only a number.
    int refusedManifest(const std::string& request, int32_t code) {
        refused(request, code);
        const ManifestApplication* entry = target_.manifest.find(target_.appKey);
        if (!target_.manifest.applications) {
            console_.err << kPrefix << shown(target_.manifestPath) << " " << target_.manifest.fault
                         << ".\n";
        } else if (code == vr::VRApplicationError_InvalidApplication && entry != nullptr &&
                   !entry->isDashboardOverlay) {
            console_.err << kPrefix
                         << "SteamVR starts by itself only an application whose manifest says "
                            "\"is_dashboard_overlay\": true, and "
                         << shown(target_.manifestPath) << " does not.\n";
        }
        return kFailed;
    }

    /// Says what a failed command changed: undone, or exactly what is left.
    void reportUndone(bool undone, const std::string& what, const std::string& left) {
        if (undone) {
            console_.err << kPrefix << "undid " << what << ": SteamVR is as it was.\n";
        } else {
            console_.err << kPrefix << "could not undo " << what << ": " << left << ".\n";
        }
    }

  private:
    const char* key() const { return target_.appKey.c_str(); }

    vr::IVRApplications& applications_;
    const Target& target_;
    Console console_;
};

}  // namespace

Target describeTarget(const std::string& appKey, const std::string& manifestName,
                      const std::string& manifestPath, bool manifestNamed) {
    Target target;
    target.appKey = appKey;
    target.manifestName = manifestName;
    target.manifestPath = manifestPath;
    target.manifestNamed = manifestNamed;
    target.manifest = readManifestFile(manifestPath, manifestBinaryPathMember());
    const ManifestApplication* entry = target.manifest.find(appKey);
    if (entry != nullptr && entry->binaryPath) {
        target.binaryPath = (pathOf(manifestPath).parent_path() / pathOf(*entry->binaryPath))
                                .lexically_normal()
                                .u8string();
    }
    return target;
}

std::optional<int> refuseBeforeInstall(const Target& target, Console console) {
    // SteamVR takes paths in UTF-8 only, and refuses any other with a bare number.
    if (!isUtf8(target.manifestPath)) {
        console.err << kPrefix << shown(target.manifestPath)
                    << " is not a UTF-8 path, and SteamVR takes only those: rename the folder, or "
                       "move trackref to one, whose path is UTF-8, then run this again.\n";
        return kFailed;
    }
    if (!fileExists(target.manifestPath)) {
        console.err << kPrefix << shown(target.manifestPath) << " does not exist: "
                    << (target.manifestNamed
                            ? "name trackref's manifest with --manifest PATH.\n"
                            : "this program registers the manifest beside itself; run the "
                              "trackref-register in trackref's folder, or name the manifest "
                              "with --manifest PATH.\n");
        return kFailed;
    }
    // A file that is no manifest at all is never handed over: SteamVR would read it as well.
    if (target.manifest.notAManifest) {
        console.err << kPrefix << shown(target.manifestPath) << " " << target.manifest.fault
                    << ".\n";
        return kFailed;
    }
    // Whether SteamVR can read the manifest is for SteamVR to say; its refusal is reported with
    // what is wrong. What follows is this program's own business.
    if (!target.manifest.applications) {
        return std::nullopt;
    }
    const ManifestApplication* entry = target.manifest.find(target.appKey);
    if (entry == nullptr) {
        console.err << kPrefix << shown(target.manifestPath) << " registers no application \""
                    << target.appKey << "\": it is not trackref's manifest.\n";
        return kFailed;
    }
    if (!target.binaryPath) {
        console.err << kPrefix << shown(target.manifestPath)
                    << " names no program for this platform (\"" << manifestBinaryPathMember()
                    << "\").\n";
        return kFailed;
    }
    if (!fileExists(*target.binaryPath)) {
        console.err << kPrefix << shown(target.manifestPath) << " names the program "
                    << shown(*target.binaryPath)
                    << ", which does not exist, and SteamVR drops an application whose program is "
                       "gone: keep the manifest in trackref's folder.\n";
        return kFailed;
    }
    return std::nullopt;
}

std::optional<int> refuseProgramSteamVrCannotStart(const Target& target, Console console,
                                                   const std::string& otherwise) {
    if (!target.binaryPath) {
        return std::nullopt;
    }
    const std::optional<HiddenProgram> hidden =
        programHiddenFromSteamVr(*target.binaryPath, target.steamKind);
    if (!hidden) {
        return std::nullopt;
    }
    console.err << kPrefix << "SteamVR cannot start " << shown(*target.binaryPath)
                << hiddenProgramExplanation(*hidden, *target.binaryPath) << ", and " << kInstallHint
                << " from there." << (otherwise.empty() ? "" : " " + otherwise) << "\n";
    return kFailed;
}

int install(vr::IVRApplications& applications, const Target& target, Console console) {
    Session session(applications, target, console);
    const std::optional<Registration> current = session.registration();
    if (!current) {
        return kFailed;
    }
    const std::string autoLaunchRequest = "turn on the auto-launch of " + target.appKey;

    if (current->installed && target.binaryPath &&
        samePath(current->binaryPath, *target.binaryPath)) {
        if (current->autoLaunch) {
            console.out << "trackref is already registered with SteamVR from "
                        << shown(target.manifestPath) << ", with auto-launch on: nothing to do.\n";
            return kDone;
        }
        if (const int32_t code = session.setAutoLaunch(true); code != vr::VRApplicationError_None) {
            return session.refusedManifest(autoLaunchRequest, code);
        }
        console.out << "trackref was registered with SteamVR from " << shown(target.manifestPath)
                    << ", with auto-launch off: turned it on.\n"
                    << "SteamVR will start " << shown(session.startedProgram())
                    << " each time it starts.\n";
        return kDone;
    }

    // A copy in another folder holds the app key: its manifest goes first, so that SteamVR does
    // not find the key in two manifests. Only an unreadable new manifest leaves it be, since
    // SteamVR is then about to refuse that one; and a manifest that registers other applications
    // too stays, since removing it would take them away: the new manifest takes the key over.
    std::optional<std::string> replacedCopy;
    std::optional<std::string> removedManifest;
    if (current->installed && target.binaryPath) {
        const std::string olderManifest = besideFile(current->binaryPath, target.manifestName);
        std::string fault;
        const std::optional<std::vector<std::string>> others =
            otherApplicationsOf(olderManifest, target, fault);
        if (!others) {
            console.out << "Left " << shown(olderManifest) << " registered with SteamVR: it "
                        << fault << ", so which other applications it registers is not known.\n";
        } else if (!others->empty()) {
            console.out << "Left " << shown(olderManifest)
                        << " registered with SteamVR: it registers other applications too ("
                        << shown(joined(*others)) << ").\n";
        } else {
            const int32_t code = session.removeManifest(olderManifest);
            // 104: that copy's manifest is not known by that path; adding this one takes the key
            // over all the same.
            if (code != vr::VRApplicationError_None &&
                code != vr::VRApplicationError_UnknownApplication) {
                return session.refused(
                    "remove the manifest of the copy at " +
                        shown(pathOf(current->binaryPath).parent_path().u8string()),
                    code);
            }
            if (code == vr::VRApplicationError_None) {
                removedManifest = olderManifest;
            }
        }
        replacedCopy = current->binaryPath;
    }
    // What a failure from here on puts back: the older copy's registration, as it was.
    auto restoreOlder = [&]() -> bool {
        if (!removedManifest) {
            return true;
        }
        return session.addManifest(*removedManifest) == vr::VRApplicationError_None &&
               (!current->autoLaunch || session.setAutoLaunch(true) == vr::VRApplicationError_None);
    };
    const std::string olderLeft =
        removedManifest
            ? "the copy at " + shown(pathOf(current->binaryPath).parent_path().u8string()) +
                  " is no longer registered"
            : "";
    if (const int32_t code = session.addManifest(); code != vr::VRApplicationError_None) {
        session.refusedManifest("add the manifest " + shown(target.manifestPath), code);
        if (removedManifest) {
            session.reportUndone(restoreOlder(), "the removal of " + shown(*removedManifest),
                                 olderLeft);
        }
        return kFailed;
    }
    if (const int32_t code = session.setAutoLaunch(true); code != vr::VRApplicationError_None) {
        session.refusedManifest(autoLaunchRequest, code);
        const bool removed =
            session.removeManifest(target.manifestPath) == vr::VRApplicationError_None;
        const bool restored = removed && restoreOlder();
        std::string left =
            removed ? olderLeft
                    : shown(target.manifestPath) + " stays registered, with auto-launch off";
        session.reportUndone(restored, "the registration of " + shown(target.manifestPath), left);
        return kFailed;
    }
    console.out << "Registered trackref with SteamVR: " << shown(target.manifestPath);
    if (replacedCopy) {
        console.out << " (in place of the copy at " << shown(*replacedCopy) << ")";
    }
    console.out << "\nSteamVR will start " << shown(session.startedProgram())
                << " each time it starts.\n";
    return kDone;
}

int uninstall(vr::IVRApplications& applications, const Target& target, Console console) {
    Session session(applications, target, console);
    const std::optional<Registration> current = session.registration();
    if (!current) {
        return kFailed;
    }
    if (!current->installed) {
        console.out << "trackref is not registered with SteamVR: nothing to do.\n";
        return kDone;
    }
    // The registered copy's manifest sits beside its program; the one beside this program, or
    // the one named, may be another.
    std::vector<std::string> candidates;
    if (target.manifestNamed) {
        candidates.push_back(target.manifestPath);
    } else {
        if (!current->binaryPath.empty()) {
            candidates.push_back(besideFile(current->binaryPath, target.manifestName));
        }
        if (candidates.empty() || !samePath(candidates.front(), target.manifestPath)) {
            candidates.push_back(target.manifestPath);
        }
    }
    if (current->autoLaunch) {
        if (const int32_t code = session.setAutoLaunch(false);
            code != vr::VRApplicationError_None) {
            return session.refused("turn off the auto-launch of " + target.appKey, code);
        }
    }
    // A removal that fails leaves auto-launch as it was: the command does all of it or nothing.
    auto restoreAutoLaunch = [&] {
        if (current->autoLaunch) {
            session.reportUndone(session.setAutoLaunch(true) == vr::VRApplicationError_None,
                                 "turning off the auto-launch of " + target.appKey,
                                 "trackref stays registered, with auto-launch off");
        }
    };
    for (const std::string& candidate : candidates) {
        const int32_t code = session.removeManifest(candidate);
        if (code == vr::VRApplicationError_None) {
            console.out << "Removed trackref's registration from SteamVR (" << shown(candidate)
                        << "); SteamVR no longer starts it.\n";
            return kDone;
        }
        if (code != vr::VRApplicationError_UnknownApplication) {
            session.refused("remove the manifest " + shown(candidate), code);
            restoreAutoLaunch();
            return kFailed;
        }
    }
    session.refused("remove the manifest " + shown(candidates.front()),
                    vr::VRApplicationError_UnknownApplication);
    if (current->binaryPath.empty()) {
        console.err << kPrefix << "SteamVR names no program for " << target.appKey
                    << ": name the manifest it was registered from with --manifest PATH.\n";
    } else {
        console.err << kPrefix << "SteamVR starts " << shown(current->binaryPath) << " for "
                    << target.appKey
                    << ": name the manifest it was registered from with --manifest PATH.\n";
    }
    restoreAutoLaunch();
    return kFailed;
}

int status(vr::IVRApplications& applications, const Target& target, Console console) {
    Session session(applications, target, console);
    const std::optional<Registration> current = session.registration();
    if (!current) {
        return kFailed;
    }
    if (!current->installed) {
        console.out << "trackref is not registered with SteamVR, so SteamVR does not start it: "
                    << kInstallHint << ".\n";
        return kNotStartedBySteamVr;
    }
    console.out << "trackref is registered with SteamVR: " << shown(current->binaryPath) << "\n";
    // SteamVR drops an application whose program is gone, and skips one it cannot start.
    const std::optional<HiddenProgram> hidden =
        programHiddenFromSteamVr(current->binaryPath, target.steamKind);
    const bool startable = fileExists(current->binaryPath) && !hidden;
    if (!fileExists(current->binaryPath)) {
        console.out << "That file does not exist, so SteamVR does not start it: " << kInstallHint
                    << " from trackref's new folder.\n";
    } else if (hidden) {
        console.out << "SteamVR cannot start it"
                    << hiddenProgramExplanation(*hidden, current->binaryPath) << ", and "
                    << kInstallHint << " from there.\n";
    } else if (current->autoLaunch) {
        console.out << "Auto-launch is on: SteamVR starts it each time it starts.\n";
    } else {
        console.out << "Auto-launch is off: SteamVR does not start it; " << kInstallHint
                    << " to turn it on.\n";
    }
    if (target.binaryPath && !samePath(current->binaryPath, *target.binaryPath)) {
        console.out << "That is not this copy (" << shown(*target.binaryPath)
                    << "): " << kInstallHint << " here to register this one instead.\n";
    }
    return startable && current->autoLaunch ? kDone : kNotStartedBySteamVr;
}

}  // namespace registrar
