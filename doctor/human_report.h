#pragma once

#include <string>

#include "doctor/diagnosis.h"
#include "doctor/worded_report.h"

namespace doctor {

/// The report for people: the settings, a table of the devices, one paragraph per hand, the
/// companion service and whether a trackref runs, each line ended by a newline.
std::string humanReport(const Checkup& checkup);

/// The worded report laid out: titles at the margin, what is under them indented, each table's
/// columns aligned, a blank line between paragraphs.
std::string printedReport(const WordedReport& report);

}  // namespace doctor
