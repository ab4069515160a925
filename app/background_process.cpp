/*
 * Runs the process on the calling thread, with one watcher thread per hand beside it. Stop
 * requests are caught first, then the session's lock is taken, then the runtime connected; the end
 * undoes the lock and the connection in reverse. The watchers run between the two, whichever way
 * the event pump ends.
 */
#include "app/background_process.h"

#include <openvr.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "app/instance_lock.h"
#include "app/stop_request.h"
#include "report/rest_client.h"
#include "report/tracking_reference.h"
#include "tracker/watcher.h"
#include "vr/enum_code.h"
#include "vr/quit_event.h"
#include "vr/runtime_access.h"

namespace {

// Also the longest pause between two looks at the event queue: a quit queued just after a look is
// found about 200 ms later.
constexpr std::chrono::milliseconds kEventPumpWait{200};

enum class Ending {
    /// The runtime asked applications to quit.
    quit,
    /// The system asked trackref to stop: a signal, or a newer trackref of the session.
    stopRequest,
};

Ending pumpEventsUntilQuitOrStop() {
    vr::VREvent_t event;
    for (;;) {
        std::memset(&event, 0, sizeof(event));
        if (drainEventsUntilQuit(event)) {
            return Ending::quit;
        }
        if (waitForStopRequest(kEventPumpWait)) {
            return Ending::stopRequest;
        }
    }
}

}  // namespace

int runBackgroundProcess() {
    catchStopRequests();
    switch (takeInstanceLock(std::cout)) {
        case InstanceLock::taken:
            break;
        case InstanceLock::notTaken:
            return 1;
        case InstanceLock::stopRequested:
            return 0;
    }
    vr::EVRInitError error = vr::VRInitError_None;
    vr::VR_Init(&error, vr::VRApplication_Background, nullptr);
    if (enumCode(error) != vr::VRInitError_None) {
        std::cout << "Failed to initialise background process. Error: " << enumCode(error)
                  << std::endl;
        // The lock is already held here, so this early return has to let it go too.
        leaveInstanceLock();
        return 1;
    }

    // Raised before the threads start, so that neither can read the initial false.
    isRunning = true;
    RestClient::init();
    std::thread leftWatcher(watchHandTracker, vr::TrackedControllerRole_LeftHand,
                            TrackerFoundHandler(leftHandHandler));
    std::thread rightWatcher(watchHandTracker, vr::TrackedControllerRole_RightHand,
                             TrackerFoundHandler(rightHandHandler));

    if (pumpEventsUntilQuitOrStop() == Ending::quit) {
        // The quit event may be the last thing an interface going away delivered.
        if (vr::IVRSystem* system = currentSystemInterface()) {
            system->AcknowledgeQuit_Exiting();
        }
    }
    isRunning = false;
    // Both joins come before the client and the runtime go down, so no watcher outlives either.
    leftWatcher.join();
    rightWatcher.join();
    RestClient::disable();
    vr::VR_Shutdown();
    // Last, so that a waiting trackref starts only after this one has disconnected.
    leaveInstanceLock();
    return 0;
}
