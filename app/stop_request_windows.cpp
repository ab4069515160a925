/*
 * Turns the session's named stop event into a flag that stays raised. The holder waits on a handle
 * it keeps open, while requesters open the same event by name just long enough to set or reset it.
 * Until catchStopRequests has opened that handle, waiting is a plain sleep.
 */
#include <windows.h>

#include <atomic>

#include "app/instance_names_windows.h"
#include "app/stop_event_windows.h"
#include "app/stop_request.h"

namespace {

std::atomic<bool> stopRequested{false};
// The session's stop event: auto-reset, so that a request reaches the one trackref waiting.
HANDLE stopEvent = nullptr;

HANDLE openStopEvent() {
    // Creates the event unset or opens the existing one as it is, so either side may come first.
    return CreateEventW(nullptr, FALSE, FALSE, kStopEventName);
}

}  // namespace

void catchStopRequests() {
    if (stopEvent == nullptr) {
        stopEvent = openStopEvent();
    }
}

bool waitForStopRequest(std::chrono::milliseconds period) {
    const auto milliseconds = static_cast<DWORD>(period.count());
    if (stopEvent == nullptr) {
        Sleep(milliseconds);
    } else if (WaitForSingleObject(stopEvent, milliseconds) == WAIT_OBJECT_0) {
        // The successful wait has reset the event, so only this flag remembers the request for
        // later calls.
        stopRequested = true;
    }
    return stopRequested;
}

bool requestStopOfHolder() {
    const HANDLE event = openStopEvent();
    if (event == nullptr) {
        return false;
    }
    const bool set = SetEvent(event) != FALSE;
    CloseHandle(event);
    return set;
}

void withdrawStopRequests() {
    if (const HANDLE event = openStopEvent()) {
        ResetEvent(event);
        CloseHandle(event);
    }
}
