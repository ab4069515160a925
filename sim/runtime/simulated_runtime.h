// A VR runtime without a headset: the simulation of a scenario, offered through the system,
// settings and applications interfaces of the API. The client core (client_core.cpp) makes one
// for each connection that the OpenVR client library asks for.
#pragma once

#include "sim/runtime/scenario.h"
#include "sim/runtime/simulated_applications.h"
#include "sim/runtime/simulated_settings.h"
#include "sim/runtime/simulated_system.h"
#include "sim/runtime/simulation.h"

namespace vrsim {

class SimulatedRuntime final : public Simulation {
  public:
    explicit SimulatedRuntime(Scenario scenario, Now now = Clock::now);

    /// The runtime's implementation of the version, or null while it does not offer it.
    void* findInterface(const char* version);

  private:
    SimulatedSystem system_;
    SimulatedSettings settings_;
    SimulatedApplications applications_;
};

}  // namespace vrsim
