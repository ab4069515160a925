#include <windows.h>

#include "trackref/app/stop_request.h"
#include "trackref/lock/name_windows.h"

namespace {

// The session's stop event: auto-reset, so that a request reaches the one trackref waiting on
// it.
HANDLE stopEvent = nullptr;
bool stopAsked = false;

}  // namespace

void catchStopRequests() {
    if (stopEvent == nullptr) {
        stopEvent = CreateEventW(nullptr, FALSE, FALSE, one_instance::kStopEventName);
    }
}

bool stopRequested() {
    if (!stopAsked && stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
        stopAsked = true;
    }
    return stopAsked;
}

bool stopEndsTheWait() {
    return false;
}
