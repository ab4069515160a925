#include "diagnosis.h"

#include <cstring>

#include "hand_rule.h"

namespace doctor {
namespace {

/// The manufacturer name as the exclusion test sees it: no name reads as an empty one.
std::string_view nameOf(const DeviceFacts& device) {
    return device.manufacturer.value ? std::string_view(*device.manufacturer.value)
                                     : std::string_view();
}

/// The class trackref wants of the device, through the rule's own choice of key; none while the
/// runtime offers no settings, so that nothing qualifies, as in the watcher's scan.
std::optional<int32_t> wantedOf(const DeviceFacts& device, const Survey& survey) {
    return wantedClass(device.role, [&survey](const char* key) -> std::optional<int32_t> {
        const std::optional<ClassSetting>& setting =
            std::strcmp(key, trackerClassKey(vr::TrackedControllerRole_LeftHand)) == 0
                ? survey.leftClass
                : survey.rightClass;
        if (!setting) {
            return std::nullopt;
        }
        return setting->value;
    });
}

/// How the device fails the rule for the hand; none when it qualifies.
std::optional<NotTakenReason> failedCondition(int32_t handRole, const DeviceFacts& device,
                                              const Survey& survey) {
    if (isExcludedManufacturer(nameOf(device))) {
        return NotTakenReason::excludedManufacturer;
    }
    const std::optional<int32_t> wanted = wantedOf(device, survey);
    if (!wanted) {
        // No class is wanted at all, so none can match.
        return device.role == handRole ? NotTakenReason::classMismatch : NotTakenReason::otherRole;
    }
    switch (matchForHand(handRole, device.role, device.propertyClass, *wanted)) {
        case HandMatch::qualifies:
            return std::nullopt;
        case HandMatch::otherRole:
            return NotTakenReason::otherRole;
        case HandMatch::classMismatch:
            return NotTakenReason::classMismatch;
    }
    return NotTakenReason::classMismatch;
}

}  // namespace

const char* reasonName(NotTakenReason reason) {
    switch (reason) {
        case NotTakenReason::excludedManufacturer:
            return "excluded_manufacturer";
        case NotTakenReason::otherRole:
            return "other_role";
        case NotTakenReason::classMismatch:
            return "class_mismatch";
        case NotTakenReason::higherIndex:
            return "higher_index";
    }
    return "unknown";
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
    }
    return hand;
}

}  // namespace doctor
