#pragma once

#include <string>
#include <vector>

#include "doctor/diagnosis.h"

namespace doctor {

/// The line a watch prints after the report, before the first change.
constexpr const char* kWatchingLine = "Watching; only changes are shown from now on. Ctrl-C ends.";

/// The watch's last line, after the time, when the runtime asks applications to quit.
constexpr const char* kQuitLine = "the runtime asks applications to quit: stopping";

/// What changed from one checkup to the next, one line each without newline: the settings, a
/// device that came or went or whose properties, role or class changed, a hand's choice, the
/// companion service. Empty when nothing did.
std::vector<std::string> changesBetween(const Checkup& before, const Checkup& after);

}  // namespace doctor
