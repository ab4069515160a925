// A tool's connection to the runtime, closed however its command ends.
#pragma once

#include <openvr.h>

/// Closes the connection to the runtime (vr::VR_Shutdown) when it goes out of scope; make one
/// right after a vr::VR_Init that succeeded.
class ScopedRuntimeConnection {
  public:
    ScopedRuntimeConnection() = default;
    ScopedRuntimeConnection(const ScopedRuntimeConnection&) = delete;
    ScopedRuntimeConnection& operator=(const ScopedRuntimeConnection&) = delete;
    ~ScopedRuntimeConnection() { vr::VR_Shutdown(); }
};
