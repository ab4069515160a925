/*
 * Compares names whole and gives each hand's role its settings key, any other role null.
 */
#include "trackref/tracker/hand_rule.h"

#include "trackref/tracker/tracker_settings.h"

const std::string excludedManufacturer = "Gantrix";

bool isExcludedManufacturer(std::string_view name) {
    return name == excludedManufacturer;
}

const char* trackerClassKey(int32_t deviceRole) {
    if (deviceRole != vr::TrackedControllerRole_LeftHand &&
        deviceRole != vr::TrackedControllerRole_RightHand) {
        return nullptr;
    }
    // Only the two hand roles, 1 and 2, get here, so a role such as -1 cannot index the array.
    return trackerSettingsNames[deviceRole];
}
