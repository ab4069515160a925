// Ctrl-C as a request to stop: the watch ends in order instead of the process dying.
#pragma once

namespace doctor {

/// After this call, Ctrl-C (and a termination or hangup request, where the system sends one) sets
/// a flag instead of ending the process.
void catchInterrupt();

/// True once Ctrl-C came after catchInterrupt().
bool interruptRequested();

}  // namespace doctor
