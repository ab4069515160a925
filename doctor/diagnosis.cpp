#include "doctor/diagnosis.h"

#include "trackref/tracker/hand_rule.h"
#include "trackref/tracker/lowest_qualifying_index.h"

namespace doctor {
namespace {

/// What the rule reads of a device, from what the doctor read of it.
struct SurveyReads {
    const DeviceFacts& device;
    const Survey& survey;

    /// No name reads as an empty one.
    std::optional<bool> excludedManufacturer() const {
        return isExcludedManufacturer(device.manufacturer.value
                                          ? std::string_view(*device.manufacturer.value)
                                          : std::string_view());
    }
    std::optional<int32_t> deviceClass() const { return device.propertyClass; }
    std::optional<int32_t> role() const { return device.role; }
    /// None while the runtime offers no settings, as in the watcher's scan.
    std::optional<int32_t> configuredClass(int32_t role, const char* /*key*/) const {
        const std::optional<ClassSetting>& setting = survey.classSetting(role);
        if (!setting) {
            return std::nullopt;
        }
        return setting->value;
    }
};

/// How the device fails the rule for the hand; none when it qualifies.
std::optional<NotTakenReason> failedCondition(int32_t handRole, const DeviceFacts& device,
                                              const Survey& survey) {
    // Every read of a survey answers, so there is always a verdict.
    switch (*judgeForHand(handRole, SurveyReads{device, survey})) {
        case HandVerdict::qualifies:
            return std::nullopt;
        case HandVerdict::excludedManufacturer:
            return NotTakenReason::excludedManufacturer;
        case HandVerdict::otherRole:
            return NotTakenReason::otherRole;
        case HandVerdict::classMismatch:
            return NotTakenReason::classMismatch;
    }
    return NotTakenReason::classMismatch;
}

}  // namespace

/// True when a device is assigned to the hand in SteamVR but lacks its role:
/// SteamVR's choice for the hand is another device than the one holding the role.
bool assignedElsewhere(int32_t handRole, const Survey& survey) {
    for (const DeviceFacts& device : survey.devices) {
        if (device.role != handRole && device.steamvrTrackerRole &&
            steamvrAssignedHand(*device.steamvrTrackerRole) == handRole) {
            return true;
        }
    }
    return false;
}

HandDiagnosis diagnoseHand(int32_t handRole, const Survey& survey) {
    HandDiagnosis hand;
    hand.role = handRole;
    hand.index = lowestQualifyingIndex([&](vr::TrackedDeviceIndex_t index) -> std::optional<bool> {
        const DeviceFacts* device = survey.device(index);
        return device != nullptr && !failedCondition(handRole, *device, survey);
    });
    for (const DeviceFacts& device : survey.devices) {
        if (device.index == hand.index) {
            continue;
        }
        const std::optional<NotTakenReason> failed = failedCondition(handRole, device, survey);
        hand.notTaken.push_back({device.index, failed ? *failed : NotTakenReason::higherIndex});
        const bool onlyTheClass =
            device.role == handRole && failed == NotTakenReason::classMismatch;
        const std::optional<ClassSetting>& setting = survey.classSetting(handRole);
        // A controller that holds the role while the hand has a class of its own is most likely
        // keeping the role from the hand's tracker: its class would make trackref take it.
        const bool controllerOverAClass =
            setting && setting->set() && device.propertyClass == vr::TrackedDeviceClass_Controller;
        if (!hand.index && !hand.classFix && onlyTheClass && setting && !controllerOverAClass) {
            hand.classFix = ClassFix{device.index, device.propertyClass};
        }
    }
    if (hand.classFix && assignedElsewhere(handRole, survey)) {
        hand.classFix.reset();
    }
    return hand;
}

}  // namespace doctor
