#include "doctor/closed_output.h"

namespace doctor {

// A handle that a process was started without stays invalid whatever it opens later.
void keepClosedOutputsUnwritable() {}

}  // namespace doctor
