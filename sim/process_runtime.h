// The one simulated runtime that the process's connection reaches.
#pragma once

#include <memory>

#include "simulated_runtime.h"

namespace vrsim {

/// Makes `runtime` the one that the next connections reach, instead of the one described by
/// the environment (VRSIM_SCENARIO, VRSIM_CALL_LOG, VRSIM_APPS). Null goes back to the
/// environment.
void installRuntime(std::shared_ptr<SimulatedRuntime> runtime);

/// Builds the runtime the environment describes. Without VRSIM_SCENARIO, or with a scenario or
/// a registry of applications (VRSIM_APPS) that cannot be read, it is one whose connection fails
/// with 121; the reason goes to standard error prefixed "vrsim: ".
std::shared_ptr<SimulatedRuntime> runtimeFromEnvironment();

}  // namespace vrsim
