#pragma once

#include <ostream>

#include "doctor_options.h"

namespace doctor {

/// Connects to the runtime as a background application, checks once or watches, and returns
/// the exit code: 0 both hands have a tracker (and after a watch), 3 a hand has none, 1 the
/// runtime cannot be reached. The report goes to `out`, the connection failure to `err`.
int runDoctor(const DoctorOptions& options, std::ostream& out, std::ostream& err);

}  // namespace doctor
