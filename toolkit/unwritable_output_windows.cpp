#include "toolkit/unwritable_output.h"

// A handle that a process was started without stays invalid whatever it opens later, and a write
// to a pipe whose reader has gone is only a failed write.
void failWritesToUnwritableOutput() {}
