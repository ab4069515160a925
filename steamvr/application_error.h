// SteamVR's application errors (EVRApplicationError) as this program reports them.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>

namespace steamvr {

/// The code that the runtime wrote into an error out-parameter, as the signed 32-bit value it
/// is: a runtime's code need not be one that the enum names, so it is read as its bytes.
int32_t applicationErrorCode(const vr::EVRApplicationError& error);

/// The code's name in the API and the code, e.g. "VRApplicationError_InvalidManifest (107)",
/// as init errors are written; a code without a name here is said to be one.
std::string describeApplicationError(int32_t code);

}  // namespace steamvr
