/*
 * Holds the runtime that the process's connection reaches and passes the calls in vr::runtime on
 * to it. Each connect takes the installed runtime or builds one from the environment, keeps it in
 * a list that is never shortened, and publishes a plain pointer to it for the other functions.
 * Until the first connect that pointer is null, and they answer 0, false or null.
 */
#include "process_runtime.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "runtime_boundary.h"

namespace vrsim {
namespace {

// Set by the connection and read by every thread afterwards.
std::atomic<SimulatedRuntime*> current{nullptr};
// Every runtime ever connected stays alive until exit: a thread may still hold one for the
// length of a call. Only the connecting thread touches this.
std::vector<std::shared_ptr<SimulatedRuntime>> connected;
// While this is set, every connect reaches this same object; while it is null, each builds a new
// one.
std::shared_ptr<SimulatedRuntime> installed;

Scenario notRunning() {
    Scenario scenario;
    scenario.initError = vr::VRInitError_Init_NoServerForBackgroundApp;
    return scenario;
}

SimulatedRuntime* runtime() {
    return current;
}

}  // namespace

void installRuntime(std::shared_ptr<SimulatedRuntime> runtime) {
    installed = std::move(runtime);
}

std::shared_ptr<SimulatedRuntime> runtimeFromEnvironment() {
    // Stays as it is when VRSIM_SCENARIO is not set.
    Scenario scenario = notRunning();
    if (const char* path = std::getenv("VRSIM_SCENARIO")) {
        try {
            scenario = loadScenarioFile(path);
        } catch (const ScenarioError& error) {
            std::cerr << "vrsim: " << error.what() << std::endl;
            scenario = notRunning();
        }
    }
    auto runtime = std::make_shared<SimulatedRuntime>(std::move(scenario));
    if (const char* registryPath = std::getenv("VRSIM_APPS")) {
        try {
            runtime->keepApplicationsIn(registryPath);
        } catch (const RegistryError& error) {
            std::cerr << "vrsim: " << error.what() << std::endl;
            // The scenario goes too, even if it was read without trouble: the connection has to
            // fail.
            runtime = std::make_shared<SimulatedRuntime>(notRunning());
        }
    }
    // Done last, so that the log belongs to the runtime that is returned, even one that replaced
    // another above. A log that cannot be opened is reported but does not fail the connection.
    if (const char* logPath = std::getenv("VRSIM_CALL_LOG")) {
        try {
            runtime->callLog().writeTo(logPath);
        } catch (const std::runtime_error& error) {
            std::cerr << "vrsim: " << error.what() << std::endl;
        }
    }
    return runtime;
}

}  // namespace vrsim

namespace vr {
namespace runtime {

int32_t connect(int32_t applicationType) {
    vrsim::connected.push_back(vrsim::installed ? vrsim::installed
                                                : vrsim::runtimeFromEnvironment());
    // Published before the runtime has answered, so a disconnect after a refused connection still
    // reaches it. The pointer is to the runtime, not into the vector, so later growth does not
    // disturb it.
    vrsim::current = vrsim::connected.back().get();
    return vrsim::current.load()->connect(applicationType);
}

// The pointer stays set: later calls still reach the disconnected runtime, which answers for
// itself.
void disconnect() {
    if (vrsim::SimulatedRuntime* runtime = vrsim::runtime()) {
        runtime->disconnect();
    }
}

uint32_t initToken() {
    vrsim::SimulatedRuntime* runtime = vrsim::runtime();
    return runtime != nullptr ? runtime->initToken() : 0;
}

bool knowsInterface(const char* version) {
    vrsim::SimulatedRuntime* runtime = vrsim::runtime();
    return runtime != nullptr && runtime->knowsInterface(version);
}

void* findInterface(const char* version) {
    vrsim::SimulatedRuntime* runtime = vrsim::runtime();
    return runtime != nullptr ? runtime->findInterface(version) : nullptr;
}

}  // namespace runtime
}  // namespace vr
