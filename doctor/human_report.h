#pragma once

#include <string>

#include "doctor/diagnosis.h"

namespace doctor {

/// The report for people: the settings, a table of the devices, one paragraph per hand, the
/// companion service and whether a trackref runs, each line ended by a newline.
std::string humanReport(const Checkup& checkup);

/// The one line, without newline, that says why the runtime cannot be reached and what to do.
std::string connectionFailure(int32_t initError);

}  // namespace doctor
