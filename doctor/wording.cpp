#include "doctor/wording.h"

#include <algorithm>

#include "toolkit/terminal_text.h"
#include "trackref/tracker/hand_rule.h"

namespace doctor {
namespace {

/// At most kLongestRuntimeText characters of terminal-safe text, and whether it was cut.
std::string boundedText(std::string_view text, bool& cut) {
    std::string safe = terminalSafe(text);
    cut = characterCount(safe) > kLongestRuntimeText;
    if (cut) {
        safe = clippedAtCharacter(safe, kLongestRuntimeText);
    }
    return safe;
}

const char* settingsErrorName(int32_t error) {
    switch (error) {
        case vr::VRSettingsError_IPCFailed:
            return "VRSettingsError_IPCFailed";
        case vr::VRSettingsError_WriteFailed:
            return "VRSettingsError_WriteFailed";
        case vr::VRSettingsError_ReadFailed:
            return "VRSettingsError_ReadFailed";
        case vr::VRSettingsError_JsonParseFailed:
            return "VRSettingsError_JsonParseFailed";
        case vr::VRSettingsError_UnsetSettingHasNoDefault:
            return "VRSettingsError_UnsetSettingHasNoDefault";
        case vr::VRSettingsError_AccessDenied:
            return "VRSettingsError_AccessDenied";
        default:
            return "settings error";
    }
}

/// "the left-hand role", "the right-hand role".
std::string theHandsRole(int32_t role) {
    std::string hand = handName(role);
    std::replace(hand.begin(), hand.end(), ' ', '-');
    return "the " + hand + " role";
}

std::string explainOtherRole(const DeviceFacts& device, const HandDiagnosis& hand,
                             const Checkup& checkup) {
    const std::string wantedRole = roleText(hand.role);
    if (!device.steamvrTrackerRole) {
        return "its role is " + roleText(device.role) + ", not " + wantedRole;
    }
    if (steamvrAssignedHand(*device.steamvrTrackerRole) != hand.role) {
        return "its role is " + roleText(device.role) + ", not " + wantedRole +
               "; SteamVR assigns it " + quoted(*device.steamvrTrackerRole);
    }
    // SteamVR gives a hand's role to one active device per hand, so a tracker assigned to a
    // hand loses the role to a controller of that hand.
    std::string explanation = "assigned to the " + handName(hand.role) +
                              " in SteamVR, but its role is " + std::to_string(device.role);
    for (const DeviceFacts& other : checkup.survey.devices) {
        if (other.role == hand.role) {
            return explanation + ": index " + std::to_string(other.index) + " holds " +
                   theHandsRole(hand.role);
        }
    }
    if (device.role == vr::TrackedControllerRole_Invalid) {
        explanation += ": a controller may hold " + theHandsRole(hand.role);
    }
    return explanation;
}

std::string explainClassMismatch(const DeviceFacts& device, const HandDiagnosis& hand,
                                 const Checkup& checkup) {
    const std::optional<ClassSetting>& setting = checkup.survey.classSetting(hand.role);
    const std::string deviceClass = "its class is " + std::to_string(device.propertyClass);
    if (!setting) {
        return deviceClass + ", but the runtime offers no settings, so no class is wanted";
    }
    const char* key = trackerClassKey(hand.role);
    return deviceClass + ", but " + (key != nullptr ? key : "the setting") + " is " +
           classSettingText(setting);
}

}  // namespace

std::string handName(int32_t role) {
    if (role == vr::TrackedControllerRole_LeftHand) {
        return "left hand";
    }
    if (role == vr::TrackedControllerRole_RightHand) {
        return "right hand";
    }
    return "role " + std::to_string(role);
}

std::string roleText(int32_t role) {
    const std::string number = std::to_string(role);
    if (role == vr::TrackedControllerRole_LeftHand || role == vr::TrackedControllerRole_RightHand) {
        return number + " (" + handName(role) + ")";
    }
    if (role == vr::TrackedControllerRole_Invalid) {
        return number + " (none)";
    }
    return number;
}

std::string classSettingText(const std::optional<ClassSetting>& setting) {
    if (!setting) {
        return "unknown: the runtime offers no settings";
    }
    if (setting->set()) {
        return std::to_string(setting->value);
    }
    const std::string readsAs = "reads as " + std::to_string(setting->value);
    // A class written in quotes is a text, which GetInt32 does not read.
    if (setting->text && setting->error == vr::VRSettingsError_UnsetSettingHasNoDefault) {
        return "the text " + quoted(*setting->text) + ", not a number (" + readsAs + ")";
    }
    if (setting->error == vr::VRSettingsError_UnsetSettingHasNoDefault) {
        return "not set (" + readsAs + ")";
    }
    const std::string error = std::string(settingsErrorName(setting->error)) + " (" +
                              std::to_string(setting->error) + ")";
    const std::string holds = setting->text ? "it holds the text " + quoted(*setting->text)
                                            : "it cannot be read as a text either";
    return "not readable (" + error + "; " + holds + "; " + readsAs + ")";
}

std::string propertyText(const PropertyString& property) {
    if (property.value) {
        bool cut = false;
        const std::string text = boundedText(*property.value, cut);
        return cut ? text + " (too long)" : text;
    }
    if (property.tooLong) {
        return "(too long)";
    }
    if (property.unset()) {
        return "-";
    }
    if (property.error == vr::TrackedProp_InvalidDevice) {
        return "(invalid device)";
    }
    return "(error " + std::to_string(property.error) + ")";
}

std::string quoted(std::string_view text) {
    bool cut = false;
    const std::string shown = "\"" + boundedText(text, cut) + "\"";
    return cut ? shown + " (too long)" : shown;
}

std::optional<int32_t> steamvrAssignedHand(std::string_view trackerRole) {
    while (!trackerRole.empty()) {
        const size_t comma = trackerRole.find(',');
        const std::string_view part = trackerRole.substr(0, comma);
        if (part == "TrackedControllerRole_LeftHand") {
            return vr::TrackedControllerRole_LeftHand;
        }
        if (part == "TrackedControllerRole_RightHand") {
            return vr::TrackedControllerRole_RightHand;
        }
        trackerRole.remove_prefix(comma == std::string_view::npos ? trackerRole.size() : comma + 1);
    }
    return std::nullopt;
}

std::string runningTrackrefText(const RunningTrackref& trackref) {
    const std::string process =
        trackref.processId > 0 ? "process " + std::to_string(trackref.processId) : "";
    switch (trackref.state) {
        case RunningTrackref::State::none:
            break;
        case RunningTrackref::State::runs:
            return "runs for this user" + (process.empty() ? "" : " (" + process + ")");
        case RunningTrackref::State::noAnswer:
            return (process.empty() ? "a process" : process) + " of this user holds its lock " +
                   trackref.lockName + " and does not answer";
        case RunningTrackref::State::otherUser:
            return "its lock " + trackref.lockName + " is held by a process of user " +
                   std::to_string(trackref.userId) + ": no trackref of this user can start";
    }
    return "not running for this user";
}

std::string notTakenExplanation(const NotTaken& notTaken, const HandDiagnosis& hand,
                                const Checkup& checkup) {
    const DeviceFacts* device = checkup.survey.device(notTaken.index);
    if (device == nullptr) {
        return "no device";
    }
    switch (notTaken.reason) {
        case NotTakenReason::excludedManufacturer:
            return "made by " + quoted(excludedManufacturer) +
                   ", whose devices trackref never takes";
        case NotTakenReason::otherRole:
            return explainOtherRole(*device, hand, checkup);
        case NotTakenReason::classMismatch:
            return explainClassMismatch(*device, hand, checkup);
        case NotTakenReason::higherIndex:
            return "qualifies too, but index " + std::to_string(hand.index.value_or(0)) +
                   " is lower";
    }
    return reasonName(notTaken.reason);
}

}  // namespace doctor
