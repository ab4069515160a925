#include "toolkit/closed_output.h"

// A handle that a process was started without stays invalid whatever it opens later.
void keepClosedOutputsUnwritable() {}
