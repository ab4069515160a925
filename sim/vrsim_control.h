// The simulated runtime's control entry point: a program that has loaded the runtime through
// the client library looks it up by name in the runtime's library, and changes the runtime
// while it runs, as a timeline step would.
#pragma once

/// VRSim_ApplyAction(actionJson): applies one action, written as a timeline step holds it but
/// without "at_ms" (`{"remove": 5}`, `{"events": [700]}`), to the connected runtime at once.
using VRSimApplyActionFunction = int (*)(const char* actionJson);
constexpr const char* kVRSimApplyActionName = "VRSim_ApplyAction";

/// What VRSim_ApplyAction returns.
constexpr int kVRSimApplied = 0;
constexpr int kVRSimNotConnected = 1;
/// The text is not one action; the reason goes to standard error, prefixed "vrsim: ".
constexpr int kVRSimNotAnAction = 2;
