/*
 * Compares two checkups and words the differences as lines for a watch. changesBetween owns the
 * list and passes it through the helpers in a fixed order: class settings, devices, hands,
 * companion service, running trackref. Devices are matched by index, and their fields are compared
 * as the text a reader would see. The words come from the same functions the report uses, so both
 * name a value alike.
 */
#include "doctor/watch_changes.h"

#include <openvr.h>

#include "doctor/wording.h"
#include "trackref/tracker/hand_rule.h"

namespace doctor {
namespace {

// The quotes keep an assigned role apart from an absent one, which is a bare dash.
std::string optionalText(const std::optional<std::string>& text) {
    return text ? quoted(*text) : "-";
}

// An absent hint is a dash, so it stays distinct from a hint of 0.
std::string roleHintText(const std::optional<int32_t>& hint) {
    return hint ? std::to_string(*hint) : "-";
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

/// Adds "what old -> new" when the two differ.
void compare(std::vector<std::string>& changed, const char* what, const std::string& before,
             const std::string& after) {
    // The comparison is on worded text: two long strings that agree up to the point where the
    // wording cuts them count as equal.
    if (before != after) {
        changed.push_back(std::string(what) + " " + before + " -> " + after);
    }
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// Names the class from propertyClass, the one compared with the class settings, and leaves
// deviceClass out.
std::string deviceCame(const DeviceFacts& device) {
    return "index " + std::to_string(device.index) + " came: " + propertyText(device.manufacturer) +
           ", class " + deviceClassText(device.propertyClass) + ", role " + roleText(device.role) +
           ", connected " + yesNo(device.connected);
}

/// Like compare, but a property that can no longer be read (a device gone, most often) is no
/// news: it keeps its last known text.
void compareProperty(std::vector<std::string>& changed, const char* what,
                     const PropertyString& before, const PropertyString& after) {
    // A value and a definite "no such property" are both answers; other errors are passed over.
    // Acme followed by an invalid-device error adds nothing, while an error followed by Acme is
    // worded with the error as the old text.
    if (after.value || after.unset()) {
        compare(changed, what, propertyText(before), propertyText(after));
    }
}

// Both arguments describe the same index. The order of the calls is the order of the entries in
// the line, which the tests compare literally.
std::string deviceChanged(const DeviceFacts& before, const DeviceFacts& after) {
    std::vector<std::string> changed;
    compare(changed, "connected", yesNo(before.connected), yesNo(after.connected));
    compareProperty(changed, "manufacturer", before.manufacturer, after.manufacturer);
    compareProperty(changed, "model", before.model, after.model);
    compareProperty(changed, "serial", before.serial, after.serial);
    compareProperty(changed, "registered type", before.registeredType, after.registeredType);
    compareProperty(changed, "controller type", before.controllerType, after.controllerType);
    compare(changed, "class", deviceClassText(before.propertyClass),
            deviceClassText(after.propertyClass));
    compare(changed, "device class", deviceClassText(before.deviceClass),
            deviceClassText(after.deviceClass));
    compare(changed, "role", roleText(before.role), roleText(after.role));
    compare(changed, "role hint", roleHintText(before.roleHint), roleHintText(after.roleHint));
    compare(changed, "SteamVR tracker role", optionalText(before.steamvrTrackerRole),
            optionalText(after.steamvrTrackerRole));
    if (changed.empty()) {
        return "";
    }
    return "index " + std::to_string(after.index) + ": " + joined(changed);
}

// Goes over the old devices first and the new ones second, so arrivals come after departures and
// changes. Another device that appears at an index already in use is worded as changed properties,
// not as one that went and one that came.
void compareDevices(std::vector<std::string>& lines, const Survey& before, const Survey& after) {
    if (before.systemInterface != after.systemInterface) {
        lines.push_back(after.systemInterface
                            ? "the runtime offers its system interface again"
                            : "the runtime no longer offers its system interface");
    }
    for (const DeviceFacts& old : before.devices) {
        const DeviceFacts* now = after.device(old.index);
        if (now == nullptr) {
            lines.push_back("index " + std::to_string(old.index) + " went");
        } else if (*now != old) {
            lines.push_back(deviceChanged(old, *now));
        }
    }
    for (const DeviceFacts& now : after.devices) {
        if (before.device(now.index) == nullptr) {
            lines.push_back(deviceCame(now));
        }
    }
}

std::string choiceText(const HandDiagnosis& hand) {
    return hand.index ? "index " + std::to_string(*hand.index) : "no tracker";
}

void compareHand(std::vector<std::string>& lines, const HandDiagnosis& before,
                 const HandDiagnosis& after) {
    // Only the chosen index counts: other reasons for the devices not taken, or a new class fix,
    // give no line of their own.
    if (before.index != after.index) {
        lines.push_back(handName(after.role) + ": " + choiceText(before) + " -> " +
                        choiceText(after));
    }
}

}  // namespace

std::vector<std::string> changesBetween(const Checkup& before, const Checkup& after) {
    std::vector<std::string> lines;
    // Called with the two hand roles only, for which trackerClassKey has a key; a null key could
    // not be made into a std::string.
    const auto compareSetting = [&lines](int32_t role, const std::optional<ClassSetting>& old,
                                         const std::optional<ClassSetting>& now) {
        if (old != now) {
            lines.push_back(std::string(trackerClassKey(role)) + ": " + classSettingText(old) +
                            " -> " + classSettingText(now));
        }
    };
    compareSetting(vr::TrackedControllerRole_LeftHand, before.survey.leftClass,
                   after.survey.leftClass);
    compareSetting(vr::TrackedControllerRole_RightHand, before.survey.rightClass,
                   after.survey.rightClass);
    compareDevices(lines, before.survey, after.survey);
    compareHand(lines, before.left, after.left);
    compareHand(lines, before.right, after.right);
    // Only whether the service accepts connections is compared; its address is not.
    if (before.service.listening != after.service.listening) {
        lines.push_back("companion service: " + serviceChangeText(before.service.listening) +
                        " -> " + serviceChangeText(after.service.listening));
    }
    // Comparing the wording ignores fields that the current state does not show. A new process id
    // is shown, so 4242 followed by 4243 gives a line although trackref runs in both.
    const std::string trackrefBefore = runningTrackrefText(before.trackref);
    const std::string trackrefAfter = runningTrackrefText(after.trackref);
    if (trackrefBefore != trackrefAfter) {
        lines.push_back("trackref: " + trackrefBefore + " -> " + trackrefAfter);
    }
    return lines;
}

}  // namespace doctor
