// SteamVR's application errors (EVRApplicationError) as this program reports them.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>

namespace registrar {

/// The code's name in the API and the code, e.g. "VRApplicationError_InvalidManifest (107)",
/// as init errors are written; a code that the API does not name is said to be one.
std::string describeApplicationError(int32_t code);

}  // namespace registrar
