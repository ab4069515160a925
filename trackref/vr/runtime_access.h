// The system's one way to the runtime's interfaces. The API's accessors keep a cache that they
// fill from whichever thread calls, without any synchronisation, and three threads call them;
// so every call of an accessor goes through here, under one process-wide lock. Only the
// accessor calls are serialised, not the calls made on the interfaces they return.
#pragma once

#include <openvr.h>

#include <cstdint>

/// vr::VRSystem() under the lock: the current system interface, or null while the runtime does
/// not offer it.
vr::IVRSystem* currentSystemInterface();
/// vr::VRSettings() under the lock: the current settings interface, or null while the runtime
/// does not offer it.
vr::IVRSettings* currentSettingsInterface();

/// Both interfaces as the runtime offers them at one moment, each null while it is not offered.
struct RuntimeInterfaces {
    vr::IVRSystem* system;
    vr::IVRSettings* settings;
};
/// vr::VRSystem() and vr::VRSettings() under one taking of the lock: for a thread that needs
/// both for a burst of calls, so that it meets the other threads on the lock once, not per call.
RuntimeInterfaces currentInterfaces();
