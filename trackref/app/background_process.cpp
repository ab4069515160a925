#include "trackref/app/background_process.h"

#include <openvr.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "trackref/app/stop_request.h"
#include "trackref/lock/instance_lock.h"
#include "trackref/report/rest_client.h"
#include "trackref/report/tracking_reference.h"
#include "trackref/tracker/watcher.h"
#include "trackref/vr/enum_code.h"
#include "trackref/vr/quit_event.h"
#include "trackref/vr/runtime_access.h"

namespace {

constexpr std::chrono::milliseconds kEventPumpWait{200};

enum class Ending {
    /// The runtime asked applications to quit.
    quit,
    /// The system asked trackref to stop.
    stop,
    /// A newer trackref of the user asked for the lock.
    handOver,
};

Ending pumpEventsUntilQuitOrStop() {
    vr::VREvent_t event;
    for (;;) {
        std::memset(&event, 0, sizeof(event));
        if (drainEventsUntilQuit(event)) {
            return Ending::quit;
        }
        // A stop outweighs a hand-over, and ends the wait before it begins.
        if (!stopRequested()) {
            waitForLockRequest(kEventPumpWait);
        }
        if (stopRequested()) {
            return Ending::stop;
        }
        if (lockRequestPending()) {
            return Ending::handOver;
        }
    }
}

/// After a newer trackref's request, with the watchers stopped: whether this one ends, having
/// handed the lock over or been asked to stop meanwhile, or runs on.
bool endsAfterTheRequest() {
    return handOverLock() == one_instance::HandOver::handedOver || stopRequested();
}

}  // namespace

int runBackgroundProcess() {
    catchStopRequests();
    switch (takeInstanceLock(std::cout, stopEndsTheWait)) {
        case InstanceLock::taken:
            break;
        case InstanceLock::notTaken:
            return 1;
        case InstanceLock::newerRuns:
        case InstanceLock::stopRequested:
            return 0;
    }
    // Asked already, by a newer trackref that came while this one waited for the lock: it goes
    // without having connected, so that a crowd of trackrefs started at once is not a crowd of
    // reports.
    waitForLockRequest(std::chrono::milliseconds(0));
    if (stopRequested() || (lockRequestPending() && endsAfterTheRequest())) {
        leaveInstanceLock();
        return 0;
    }
    vr::EVRInitError error = vr::VRInitError_None;
    vr::VR_Init(&error, vr::VRApplication_Background, nullptr);
    if (enumCode(error) != vr::VRInitError_None) {
        std::cout << "Failed to initialise background process. Error: " << enumCode(error)
                  << std::endl;
        leaveInstanceLock();
        return 1;
    }

    RestClient::init();
    Ending ending = Ending::quit;
    // A newer trackref that asked may have given up or ended by the time the watchers stop: this
    // one then runs on, and its watchers, started afresh, report both hands again.
    do {
        isRunning = true;
        std::thread leftWatcher(watchHandTracker, vr::TrackedControllerRole_LeftHand,
                                TrackerFoundHandler(leftHandHandler));
        std::thread rightWatcher(watchHandTracker, vr::TrackedControllerRole_RightHand,
                                 TrackerFoundHandler(rightHandHandler));
        ending = pumpEventsUntilQuitOrStop();
        if (ending == Ending::quit) {
            // The quit event may be the last thing an interface going away delivered.
            if (vr::IVRSystem* system = currentSystemInterface()) {
                system->AcknowledgeQuit_Exiting();
            }
        }
        isRunning = false;
        leftWatcher.join();
        rightWatcher.join();
    } while (ending == Ending::handOver && !endsAfterTheRequest());
    RestClient::disable();
    vr::VR_Shutdown();
    leaveInstanceLock();
    return 0;
}
