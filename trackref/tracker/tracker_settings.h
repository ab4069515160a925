#pragma once

#include <cstdint>

/// The section of the runtime's settings that holds the hand trackers' device classes, then the
/// key of each hand at the entry whose number is that hand's controller role.
constexpr const char* trackerSettingsNames[] = {
    "velmora_tracker_settings",
    "left_tracker_class",   // TrackedControllerRole_LeftHand
    "right_tracker_class",  // TrackedControllerRole_RightHand
};
constexpr const char* trackerSettingsSection = trackerSettingsNames[0];
