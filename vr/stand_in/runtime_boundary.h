// The narrow boundary between the API stand-in and the runtime behind it. The simulated
// runtime implements it; nothing but the stand-in calls it.
#pragma once

#include <openvr.h>

#include <cstdint>

namespace vr {
namespace runtime {

/// Opens a connection for an application of the given type (an EVRApplicationType); 0
/// (VRInitError_None) when it stands, else the init error, which the enum need not name.
int32_t connect(int32_t applicationType);
/// Closes the connection. Nothing reaches the runtime afterwards.
void disconnect();
/// Changes whenever the interfaces on offer change, so that cached ones are fetched again.
uint32_t initToken();
/// True when the runtime knows this interface version, whether or not it offers it now.
bool knowsInterface(const char* version);
/// The runtime's implementation of the version, or null while it does not offer it.
void* findInterface(const char* version);

}  // namespace runtime
}  // namespace vr
