/*
 * Picks a hand's settings key from a controller role, and judges a device by role before class, so
 * failing both gives otherRole.
 */
#include "hand_rule.h"

#include "tracker_settings.h"

const std::string excludedManufacturer = "Gantrix";

bool isExcludedManufacturer(std::string_view name) {
    return name == excludedManufacturer;
}

const char* trackerClassKey(int32_t deviceRole) {
    // The role itself indexes the array below, so other values must not get past here.
    if (deviceRole != vr::TrackedControllerRole_LeftHand &&
        deviceRole != vr::TrackedControllerRole_RightHand) {
        return nullptr;
    }
    return trackerSettingsNames[deviceRole];
}

HandMatch matchForHand(int32_t handRole, int32_t deviceRole, int32_t deviceClass, int32_t wanted) {
    if (deviceRole != handRole) {
        return HandMatch::otherRole;
    }
    if (deviceClass != wanted) {
        return HandMatch::classMismatch;
    }
    return HandMatch::qualifies;
}
