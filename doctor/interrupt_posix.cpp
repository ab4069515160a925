#include <signal.h>

#include "doctor/interrupt.h"
#include "toolkit/stop_signals_posix.h"

namespace doctor {

void ignoreBrokenPipes() {
    signal(SIGPIPE, SIG_IGN);
}

void catchInterrupt() {
    catchStopSignals();
}

bool interruptRequested() {
    return stopFlagRaised();
}

}  // namespace doctor
