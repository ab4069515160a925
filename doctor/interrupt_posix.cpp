#include "doctor/interrupt.h"
#include "toolkit/stop_signals_posix.h"

namespace doctor {

void catchInterrupt() {
    catchStopSignals();
}

bool interruptRequested() {
    return stopFlagRaised();
}

}  // namespace doctor
