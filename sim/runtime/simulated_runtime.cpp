/*
 * Matches a version string to one of three interfaces once the base class says that version is
 * offered now, and casts the member first, so the void pointer holds the address of the interface
 * the caller casts back to.
 */
#include "sim/runtime/simulated_runtime.h"

#include <string>

namespace vrsim {

SimulatedRuntime::SimulatedRuntime(Scenario scenario, Now now)
    : Simulation(std::move(scenario), std::move(now)),
      system_(*this),
      settings_(*this),
      applications_(*this) {}

void* SimulatedRuntime::findInterface(const char* version) {
    if (!offersInterface(version)) {
        return nullptr;
    }
    const std::string wanted = version;
    if (wanted == vr::IVRSystem_Version) {
        return static_cast<vr::IVRSystem*>(&system_);
    }
    if (wanted == vr::IVRSettings_Version) {
        return static_cast<vr::IVRSettings*>(&settings_);
    }
    if (wanted == vr::IVRApplications_Version) {
        return static_cast<vr::IVRApplications*>(&applications_);
    }
    return nullptr;
}

}  // namespace vrsim
