// How the doctor words what it read, for people: the whole report as lines, and the roles,
// settings, properties and reasons a device is not taken that the report and the watch's change
// lines are made of. Every string from the runtime comes out terminal-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doctor/diagnosis.h"
#include "doctor/worded_report.h"
#include "toolkit/device_names.h"

namespace doctor {

/// The most characters of a string from the runtime that a line of the report shows; a longer
/// one is cut on a character boundary and marked "(too long)".
constexpr size_t kLongestRuntimeText = 80;

/// Every line of the report for people, from the heading to whether a trackref runs.
WordedReport wordReport(const Checkup& checkup);

/// The one line, without newline, that says why the runtime cannot be reached and what to do.
std::string connectionFailure(const SteamVrConnection& connection);

/// Whether the companion service accepts connections, as a change line says it: "accepts
/// connections" or "accepts none".
std::string serviceChangeText(bool listening);

/// "left hand", "right hand", or "role N".
std::string handName(int32_t role);

/// A hand's class setting: its value with its name, "3 (generic tracker)", "not set (reads as 0)",
/// the text it holds instead of a number, or which error reading it gave and what it holds.
std::string classSettingText(const std::optional<ClassSetting>& setting);

/// A string property: the value, terminal-safe and at most kLongestRuntimeText characters; "-"
/// when the device has none; "(invalid device)", "(error N)" or "(too long)" when it could not
/// be read.
std::string propertyText(const PropertyString& property);

/// `text` terminal-safe between double quotes, at most kLongestRuntimeText characters of it: a
/// longer text is cut, and "(too long)" follows the quotes.
std::string quoted(std::string_view text);

/// Whether a trackref runs for this user, as a phrase: "runs for this user (process N)", "not
/// running for this user", or who holds its lock without answering.
std::string runningTrackrefText(const RunningTrackref& trackref);

/// The arguments of trackref-register that fix the hand's class setting: "set-class right 3".
std::string classFixArguments(int32_t handRole, const ClassFix& fix);

/// The reason's name in the doctor's output, e.g. "excluded_manufacturer".
const char* reasonName(NotTakenReason reason);

/// Why the device is not the hand's tracker, as one sentence without a final stop.
std::string notTakenExplanation(const NotTaken& notTaken, const HandDiagnosis& hand,
                                const Checkup& checkup);

}  // namespace doctor
