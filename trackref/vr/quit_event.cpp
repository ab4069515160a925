/*
 * Polls the runtime's event queue, fetching the system interface again before each poll because it
 * may be withdrawn between two events.
 */
#include "trackref/vr/quit_event.h"

#include "trackref/vr/runtime_access.h"

bool drainEventsUntilQuit(vr::VREvent_t& event) {
    for (vr::IVRSystem* system = currentSystemInterface();
         system != nullptr && system->PollNextEvent(&event, sizeof(event));
         system = currentSystemInterface()) {
        if (event.eventType == vr::VREvent_Quit) {
            return true;
        }
    }
    return false;
}
