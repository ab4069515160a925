/*
 * Passes both calls on to the stop flag that trackref's own signal code keeps.
 */
#include "doctor/interrupt.h"
#include "trackref/app/stop_signals_posix.h"

namespace doctor {

void catchInterrupt() {
    catchStopSignals();
}

bool interruptRequested() {
    return stopFlagRaised();
}

}  // namespace doctor
