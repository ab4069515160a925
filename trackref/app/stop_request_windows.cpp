#include <windows.h>

#include <string>

#include "trackref/app/instance_lock.h"
#include "trackref/app/instance_names_windows.h"
#include "trackref/app/start_stamp.h"
#include "trackref/app/stop_request.h"
#include "trackref/app/stop_request_windows.h"

namespace {

bool stopRequested = false;
bool handOverAsked = false;
// The session's stop event: auto-reset, so that a request reaches the one trackref waiting.
HANDLE stopEvent = nullptr;
// This holder's own hand-over event, auto-reset too.
HANDLE handOverEvent = nullptr;

HANDLE openStopEvent() {
    return CreateEventW(nullptr, FALSE, FALSE, kStopEventName);
}

HANDLE handOverEventOf(const StartStamp& holder) {
    return CreateEventW(nullptr, FALSE, FALSE,
                        holderObjectName(kHandOverEventPrefix, holder).c_str());
}

/// Whether a newer trackref still waits for this one: its waiting mark exists while one keeps
/// it open.
bool newerWaits() {
    const HANDLE mark =
        OpenEventW(SYNCHRONIZE, FALSE, holderObjectName(kWaitingMarkPrefix, startStamp()).c_str());
    if (mark == nullptr) {
        return false;
    }
    CloseHandle(mark);
    return true;
}

}  // namespace

void catchStopRequests() {
    if (stopEvent == nullptr) {
        stopEvent = openStopEvent();
    }
}

StopRequest waitForStopRequest(std::chrono::milliseconds period) {
    if (!stopRequested && !handOverAsked) {
        HANDLE events[2];
        DWORD count = 0;
        for (const HANDLE event : {stopEvent, handOverEvent}) {
            if (event != nullptr) {
                events[count++] = event;
            }
        }
        const auto milliseconds = static_cast<DWORD>(period.count());
        DWORD woken = WAIT_TIMEOUT;
        if (count == 0) {
            Sleep(milliseconds);
        } else {
            woken = WaitForMultipleObjects(count, events, FALSE, milliseconds);
        }
        if (woken >= WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) {
            const HANDLE set = events[woken - WAIT_OBJECT_0];
            stopRequested = stopRequested || set == stopEvent;
            handOverAsked = handOverAsked || set == handOverEvent;
        }
    }
    if (stopRequested) {
        return StopRequest::stop;
    }
    return handOverAsked ? StopRequest::handOver : StopRequest::none;
}

bool letGoForNewer() {
    handOverAsked = false;
    if (stopRequested) {
        return true;
    }
    // Between this look and the mutex let go lie only these few calls; a newer one that gives up
    // closes its mark first and then tries the mutex once more.
    if (!newerWaits()) {
        return false;
    }
    leaveInstanceLock();
    return true;
}

void listenForHandOver() {
    if (handOverEvent == nullptr) {
        handOverEvent = handOverEventOf(startStamp());
    }
}

bool requestHandOverFrom(const StartStamp& holder) {
    const HANDLE event = handOverEventOf(holder);
    if (event == nullptr) {
        return false;
    }
    const bool set = SetEvent(event) != FALSE;
    CloseHandle(event);
    return set;
}

HANDLE markWaitingFor(const StartStamp& holder) {
    return CreateEventW(nullptr, TRUE, FALSE, holderObjectName(kWaitingMarkPrefix, holder).c_str());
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
