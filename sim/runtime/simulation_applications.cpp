// The simulated runtime's side of the applications interface: the calls, under the runtime's
// lock and in its call log, over its registry of applications and that registry's file.
#include <cstring>
#include <filesystem>
#include <iostream>

#include "sim/runtime/simulated_applications.h"

namespace vrsim {
namespace {

std::string text(const char* maybeNull) {
    return maybeNull != nullptr ? maybeNull : "";
}

void report(vr::EVRApplicationError* out, int32_t value) {
    reportCode(out, value);
}

/// A change of the registry, refused with IPCFailed, and the reason on standard error, when its
/// file cannot be read or the change cannot be saved: the runtime cannot keep it.
template <typename Change>
int32_t changeApplications(Change&& change) {
    try {
        return change();
    } catch (const RegistryError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return vr::VRApplicationError_IPCFailed;
    }
}

std::optional<std::string> stringProperty(const RegisteredApplication& application, int32_t prop) {
    switch (prop) {
        case vr::VRApplicationProperty_Name_String:
            return application.name.value_or("");
        case vr::VRApplicationProperty_WorkingDirectory_String:
            return std::filesystem::u8path(application.binaryPath).parent_path().u8string();
        case vr::VRApplicationProperty_BinaryPath_String:
            return application.binaryPath;
        default:
            return std::nullopt;
    }
}

}  // namespace

void SimulatedRuntime::keepApplicationsIn(const std::string& path,
                                          std::chrono::milliseconds lockWait) {
    RegistryStore store(path, lockWait);
    Lock lock(mutex_);
    registry_ = std::move(store);
}

ApplicationRegistry SimulatedRuntime::applicationRegistry() {
    Lock lock(mutex_);
    return registry_.view();
}

std::optional<ApplicationRegistry> SimulatedRuntime::applicationsLocked() {
    try {
        return registry_.view();
    } catch (const RegistryError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return std::nullopt;
    }
}

int32_t SimulatedRuntime::addApplicationManifest(const char* path, bool temporary) {
    bool isConnected = false;
    Lock lock = enter("AddApplicationManifest", isConnected);
    if (!isConnected) {
        return vr::VRApplicationError_IPCFailed;
    }
    const int32_t result =
        changeApplications([&] { return registry_.addManifest(text(path), temporary); });
    log_.record(now_(), "AddApplicationManifest",
                {{"path", text(path)}, {"temporary", temporary}, {"result", result}});
    return result;
}

int32_t SimulatedRuntime::removeApplicationManifest(const char* path) {
    bool isConnected = false;
    Lock lock = enter("RemoveApplicationManifest", isConnected);
    if (!isConnected) {
        return vr::VRApplicationError_IPCFailed;
    }
    const int32_t result = changeApplications([&] { return registry_.removeManifest(text(path)); });
    log_.record(now_(), "RemoveApplicationManifest", {{"path", text(path)}, {"result", result}});
    return result;
}

bool SimulatedRuntime::isApplicationInstalled(const char* appKey) {
    bool isConnected = false;
    Lock lock = enter("IsApplicationInstalled", isConnected);
    if (!isConnected) {
        return false;
    }
    const std::optional<ApplicationRegistry> registry = applicationsLocked();
    const bool result = registry && registry->find(text(appKey)) != nullptr;
    log_.record(now_(), "IsApplicationInstalled", {{"app_key", text(appKey)}, {"result", result}});
    return result;
}

int32_t SimulatedRuntime::setApplicationAutoLaunch(const char* appKey, bool autoLaunch) {
    bool isConnected = false;
    Lock lock = enter("SetApplicationAutoLaunch", isConnected);
    if (!isConnected) {
        return vr::VRApplicationError_IPCFailed;
    }
    const int32_t result =
        changeApplications([&] { return registry_.setAutoLaunch(text(appKey), autoLaunch); });
    log_.record(now_(), "SetApplicationAutoLaunch",
                {{"app_key", text(appKey)}, {"auto_launch", autoLaunch}, {"result", result}});
    return result;
}

bool SimulatedRuntime::getApplicationAutoLaunch(const char* appKey) {
    bool isConnected = false;
    Lock lock = enter("GetApplicationAutoLaunch", isConnected);
    if (!isConnected) {
        return false;
    }
    const std::optional<ApplicationRegistry> registry = applicationsLocked();
    const RegisteredApplication* application = registry ? registry->find(text(appKey)) : nullptr;
    const bool result = application != nullptr && application->autoLaunch;
    log_.record(now_(), "GetApplicationAutoLaunch",
                {{"app_key", text(appKey)}, {"result", result}});
    return result;
}

uint32_t SimulatedRuntime::getApplicationPropertyString(const char* appKey, int32_t prop,
                                                        char* buffer, uint32_t size,
                                                        vr::EVRApplicationError* error) {
    bool isConnected = false;
    Lock lock = enter("GetApplicationPropertyString", isConnected);
    if (!isConnected) {
        report(error, vr::VRApplicationError_IPCFailed);
        return 0;
    }
    uint32_t result = 0;
    int32_t outcome = vr::VRApplicationError_None;
    const std::optional<ApplicationRegistry> registry = applicationsLocked();
    const RegisteredApplication* application = registry ? registry->find(text(appKey)) : nullptr;
    const std::optional<std::string> value =
        application != nullptr ? stringProperty(*application, prop) : std::nullopt;
    if (!registry) {
        outcome = vr::VRApplicationError_IPCFailed;
    } else if (application == nullptr) {
        outcome = vr::VRApplicationError_UnknownApplication;
    } else if (!value) {
        outcome = vr::VRApplicationError_InvalidParameter;
    } else {
        result = static_cast<uint32_t>(value->size() + 1);
        if (buffer == nullptr || size < result) {
            outcome = vr::VRApplicationError_BufferTooSmall;
        } else {
            std::memcpy(buffer, value->c_str(), result);
        }
    }
    report(error, outcome);
    log_.record(now_(), "GetApplicationPropertyString",
                {{"app_key", text(appKey)},
                 {"prop", prop},
                 {"size", size},
                 {"error_arg", error != nullptr},
                 {"result", result}});
    return result;
}

bool SimulatedRuntime::getApplicationPropertyBool(const char* appKey, int32_t prop,
                                                  vr::EVRApplicationError* error) {
    bool isConnected = false;
    Lock lock = enter("GetApplicationPropertyBool", isConnected);
    if (!isConnected) {
        report(error, vr::VRApplicationError_IPCFailed);
        return false;
    }
    bool result = false;
    const std::optional<ApplicationRegistry> registry = applicationsLocked();
    const RegisteredApplication* application = registry ? registry->find(text(appKey)) : nullptr;
    if (!registry) {
        report(error, vr::VRApplicationError_IPCFailed);
    } else if (application == nullptr) {
        report(error, vr::VRApplicationError_UnknownApplication);
    } else if (prop != vr::VRApplicationProperty_IsDashboardOverlay_Bool) {
        report(error, vr::VRApplicationError_InvalidParameter);
    } else {
        result = application->isDashboardOverlay;
        report(error, vr::VRApplicationError_None);
    }
    log_.record(now_(), "GetApplicationPropertyBool",
                {{"app_key", text(appKey)},
                 {"prop", prop},
                 {"error_arg", error != nullptr},
                 {"result", result}});
    return result;
}

}  // namespace vrsim
