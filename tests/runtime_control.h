// What an in-process test needs of the platform to reach the simulated runtime that the client
// library loaded.
#pragma once

#include <string>

#include "sim/vrsim_control.h"

namespace testing_runtime {

/// The control entry point of the simulated runtime's library as the client library loaded it;
/// null while it is not loaded.
VRSimApplyActionFunction loadedRuntimeApplyAction();

/// Sets a variable of this process's environment; an empty value unsets it.
void setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace testing_runtime
