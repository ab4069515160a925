// One complete look: the runtime's devices and settings, each hand's choice and the companion
// service.
#pragma once

#include <cstdint>
#include <string>

#include "diagnosis.h"
#include "survey.h"

namespace doctor {

struct ServiceState {
    /// The base URL that trackref reports to.
    std::string url;
    bool listening = false;
};

struct Checkup {
    /// False when the connection to the runtime failed; then only `initError` and `service`
    /// hold anything.
    bool connected = false;
    /// The EVRInitError of the connection.
    int32_t initError = 0;
    Survey survey;
    HandDiagnosis left;
    HandDiagnosis right;
    ServiceState service;

    /// Both hands have a tracker.
    bool bothHandsFound() const { return left.index && right.index; }
};

/// Whether the companion service accepts connections where trackref reports to.
ServiceState checkCompanionService();

/// Reads the connected runtime and decides both hands; the service is left unchecked.
Checkup checkRuntime();

/// Reads the connected runtime, decides both hands and checks the companion service.
Checkup takeCheckup();

}  // namespace doctor
