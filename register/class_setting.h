// Setting the class of a hand's tracker in SteamVR's settings, where trackref reads it: written
// through the settings interface, read back, and said.
#pragma once

#include <openvr.h>

#include "register/register_options.h"
#include "register/registration.h"

namespace registrar {

/// Writes the class of `toSet` (given, or read from its device through `system`) under the
/// hand's key, reads it back and says what is now set: kDone, or kFailed when SteamVR refuses
/// the write, has no such device, or reads back another value.
int setClass(vr::IVRSettings& settings, vr::IVRSystem* system, const ClassToSet& toSet,
             Console console);

}  // namespace registrar
