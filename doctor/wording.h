// How the doctor words what it read, for people: roles, settings, properties and the reasons a
// device is not taken. Every string from the runtime comes out terminal-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checkup.h"

namespace doctor {

/// "left hand", "right hand", or "role N".
std::string handName(int32_t role);

/// The role's number, with "(left hand)", "(right hand)" or "(none)" after 1, 2 and 0.
std::string roleText(int32_t role);

/// A hand's class setting: its value, "not set (reads as 0)", or why it cannot be told.
std::string classSettingText(const std::optional<ClassSetting>& setting);

/// A string property for a table: the value, terminal-safe; "-" when the device has none;
/// "(invalid device)", "(error N)" or "(too long)" when it could not be read.
std::string propertyText(const PropertyString& property);

/// `text` terminal-safe between double quotes.
std::string quoted(std::string_view text);

/// The hand that a SteamVR tracker role such as "TrackerRole_Handed,TrackedControllerRole_LeftHand"
/// assigns the device to, as a controller role; none when it names no hand.
std::optional<int32_t> steamvrAssignedHand(std::string_view trackerRole);

/// Why the device is not the hand's tracker, as one sentence without a final stop.
std::string notTakenExplanation(const NotTaken& notTaken, const HandDiagnosis& hand,
                                const Checkup& checkup);

}  // namespace doctor
