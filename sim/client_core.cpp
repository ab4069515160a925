// The simulated runtime as the OpenVR client library finds a runtime: a library in the runtime's
// folder (VR_OVERRIDE) that exports VRClientCoreFactory and hands out IVRClientCore_003. Each
// connection the library asks for gets a runtime built afresh from the environment.
#include <openvr.h>
// The SDK's client-core interface needs openvr.h first.
#include <ivrclientcore.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <hmderrors_public.h>
#include "sim/runtime/enum_bytes.h"
#include "sim/runtime/scenario.h"
#include "sim/runtime/simulated_runtime.h"
#include "sim/vrsim_control.h"

namespace vrsim {
namespace {

Scenario notRunning() {
    Scenario scenario;
    scenario.initError = vr::VRInitError_Init_NoServerForBackgroundApp;
    return scenario;
}

/// The scenario that VRSIM_SCENARIO names; without one the runtime is not running. A scenario
/// that cannot be read is one that is not running, with the reason on standard error.
Scenario scenarioFromEnvironment() {
    const char* path = std::getenv("VRSIM_SCENARIO");
    if (path == nullptr || *path == '\0') {
        return notRunning();
    }
    try {
        return loadScenarioFile(path);
    } catch (const ScenarioError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return notRunning();
    }
}

/// Has `keep(runtime, path)` keep a store of the runtime (its applications, its settings) in the
/// file that the variable `name` names, if set. A file it cannot read (`Error`) leaves a runtime
/// that runs but fails every connection with `initError`: a failure of its own, not one that
/// starting SteamVR would mend.
template <typename Error, typename Keep>
void keepInFileOf(const char* name, int32_t initError, std::unique_ptr<SimulatedRuntime>& runtime,
                  Keep&& keep) {
    const char* path = std::getenv(name);
    if (path == nullptr) {
        return;
    }
    try {
        keep(*runtime, path);
    } catch (const Error& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        Scenario unreadableStore;
        unreadableStore.initError = initError;
        runtime = std::make_unique<SimulatedRuntime>(unreadableStore);
    }
}

/// The runtime the environment describes: VRSIM_SCENARIO, VRSIM_APPS, VRSIM_SETTINGS and
/// VRSIM_CALL_LOG.
std::unique_ptr<SimulatedRuntime> runtimeFromEnvironment() {
    auto runtime = std::make_unique<SimulatedRuntime>(scenarioFromEnvironment());
    keepInFileOf<RegistryError>(
        "VRSIM_APPS", vr::VRInitError_Init_AppInfoInitFailed, runtime,
        [](SimulatedRuntime& kept, const char* path) { kept.keepApplicationsIn(path); });
    keepInFileOf<SettingsError>(
        "VRSIM_SETTINGS", vr::VRInitError_Init_SettingsInitFailed, runtime,
        [](SimulatedRuntime& kept, const char* path) { kept.keepSettingsIn(path); });
    if (const char* logPath = std::getenv("VRSIM_CALL_LOG")) {
        try {
            runtime->callLog().writeTo(logPath);
        } catch (const std::runtime_error& error) {
            std::cerr << "vrsim: " << error.what() << std::endl;
        }
    }
    return runtime;
}

class ClientCore final : public vr::IVRClientCore {
  public:
    vr::EVRInitError Init(vr::EVRApplicationType eApplicationType,
                          const char* /*pStartupInfo*/) override {
        std::lock_guard<std::mutex> lock(mutex_);
        runtimes_.push_back(runtimeFromEnvironment());
        SimulatedRuntime* runtime = runtimes_.back().get();
        const int32_t error = runtime->connect(enumCode(eApplicationType));
        // On a failure the client library unloads this library without a Cleanup.
        current_ = error == vr::VRInitError_None ? runtime : nullptr;
        return enumOf<vr::EVRInitError>(error);
    }

    void Cleanup() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != nullptr) {
            current_->disconnect();
            current_ = nullptr;
        }
    }

    vr::EVRInitError IsInterfaceVersionValid(const char* pchInterfaceVersion) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ == nullptr) {
            return vr::VRInitError_Init_NotInitialized;
        }
        return current_->knowsInterface(pchInterfaceVersion)
                   ? vr::VRInitError_None
                   : vr::VRInitError_Init_InvalidInterface;
    }

    void* GetGenericInterface(const char* pchNameAndVersion, vr::EVRInitError* peError) override {
        std::lock_guard<std::mutex> lock(mutex_);
        void* found = current_ != nullptr ? current_->findInterface(pchNameAndVersion) : nullptr;
        if (peError != nullptr) {
            *peError = found != nullptr      ? vr::VRInitError_None
                       : current_ == nullptr ? vr::VRInitError_Init_NotInitialized
                                             : vr::VRInitError_Init_InterfaceNotFound;
        }
        return found;
    }

    bool BIsHmdPresent() override {
        for (const Device& device : scenarioFromEnvironment().devices) {
            if (device.index == vr::k_unTrackedDeviceIndex_Hmd) {
                return true;
            }
        }
        return false;
    }

    const char* GetEnglishStringForHmdError(vr::EVRInitError eError) override {
        return ::GetEnglishStringForHmdError(eError);
    }

    const char* GetIDForVRInitError(vr::EVRInitError eError) override {
        return ::GetIDForVRInitError(eError);
    }

    int applyAction(const char* actionJson) {
        Action action;
        try {
            action = parseAction(actionJson != nullptr ? actionJson : "");
        } catch (const ScenarioError& error) {
            std::cerr << "vrsim: " << error.what() << std::endl;
            return kVRSimNotAnAction;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ == nullptr) {
            return kVRSimNotConnected;
        }
        current_->apply(action);
        return kVRSimApplied;
    }

  private:
    std::mutex mutex_;
    SimulatedRuntime* current_ = nullptr;
    // Every runtime made stays until the library is unloaded: a program may still hold one of
    // its interfaces, and a call through it is then recorded as a violation, not a crash.
    std::vector<std::unique_ptr<SimulatedRuntime>> runtimes_;
};

ClientCore clientCore;

}  // namespace
}  // namespace vrsim

extern "C" void* VRClientCoreFactory(const char* pInterfaceName, int* pReturnCode) {
    const bool known =
        pInterfaceName != nullptr && std::strcmp(pInterfaceName, vr::IVRClientCore_Version) == 0;
    if (pReturnCode != nullptr) {
        *pReturnCode = known ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
    }
    return known ? static_cast<vr::IVRClientCore*>(&vrsim::clientCore) : nullptr;
}

extern "C" int VRSim_ApplyAction(const char* actionJson) {
    return vrsim::clientCore.applyAction(actionJson);
}
