// The runtime's quit event, as trackref and its tools look for it.
#pragma once

#include <openvr.h>

/// Takes every pending event off the runtime's queue into `event`, through the system's runtime
/// access; true as soon as the quit event is read, which leaves the events behind it unread.
/// While the runtime offers no system interface the queue reads as empty.
bool drainEventsUntilQuit(vr::VREvent_t& event);
