/*
 * Answers both stop questions from the one flag that caught signals raise.
 */
#include "trackref/app/stop_request.h"
#include "trackref/app/stop_signals_posix.h"

void catchStopRequests() {
    catchStopSignals();
}

bool stopRequested() {
    return stopFlagRaised();
}

bool stopEndsTheWait() {
    return stopFlagRaised();
}
