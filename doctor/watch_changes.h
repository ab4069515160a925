#pragma once

#include <string>
#include <vector>

#include "doctor/diagnosis.h"

namespace doctor {

/// What changed from one checkup to the next, one line each without newline: the settings, a
/// device that came or went or whose properties, role or class changed, a hand's choice, the
/// companion service. Empty when nothing did.
std::vector<std::string> changesBetween(const Checkup& before, const Checkup& after);

}  // namespace doctor
