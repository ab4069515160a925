// The simulated runtime's side of the applications interface: the calls, under the runtime's
// lock and in its call log, over its registry of applications and that registry's file.
#include <cstring>
#include <filesystem>
#include <iostream>

#include "sim/runtime/enum_bytes.h"
#include "sim/runtime/simulation.h"

namespace vrsim {
namespace {

// Constructing a std::string from a null pointer is undefined, and callers of the API may pass
// null, so a null is swapped for a literal here. Lookups and log entries both use this, so the log
// does not tell a null argument from that literal.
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
        // Ending the exception here lets answer() go on to its log step, so a refused change is
        // still recorded, with IPCFailed as its result. Exceptions of other types pass through.
        std::cerr << "vrsim: " << error.what() << std::endl;
        return vr::VRApplicationError_IPCFailed;
    }
}

// No value means that the id is not one of the strings below, which the caller reports as
// InvalidParameter. An application without a name still yields a value, so it reads as a success
// of length 1, the terminator alone.
std::optional<std::string> stringProperty(const RegisteredApplication& application, int32_t prop) {
    switch (prop) {
        case vr::VRApplicationProperty_Name_String:
            return application.name.value_or("");
        case vr::VRApplicationProperty_WorkingDirectory_String:
            // The stored path is taken as UTF-8 and given back as UTF-8, whatever the platform's
            // own narrow encoding. parent_path() works on the text alone: /apps/prog gives /apps,
            // with no separator at the end.
            return std::filesystem::u8path(application.binaryPath).parent_path().u8string();
        case vr::VRApplicationProperty_BinaryPath_String:
            return application.binaryPath;
        default:
            return std::nullopt;
    }
}

}  // namespace

void Simulation::keepApplicationsIn(const std::string& path, std::chrono::milliseconds lockWait) {
    // Opening the store may wait for the file's lock and may throw, so it comes before mutex_ is
    // taken: calls of the API are not held up meanwhile, and a failure leaves the present registry
    // in use.
    RegistryStore store(path, lockWait);
    Lock lock(mutex_);
    registry_ = std::move(store);
}

ApplicationRegistry Simulation::applicationRegistry() {
    Lock lock(mutex_);
    return registry_.view();
}

// The caller must hold mutex_, as the lambdas that answer() runs do. Calling applicationRegistry()
// from them instead would lock the non-recursive mutex a second time.
std::optional<ApplicationRegistry> Simulation::applicationsLocked() {
    try {
        return registry_.view();
    } catch (const RegistryError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return std::nullopt;
    }
}

int32_t Simulation::addApplicationManifest(const char* path, bool temporary) {
    // The second lambda's type sets what answer() returns, here int32_t, to which the first one's
    // enum converts. The lambdas run before answer() returns, so capturing the parameters by
    // reference holds.
    return answer(
        "AddApplicationManifest", [] { return vr::VRApplicationError_IPCFailed; },
        [&] {
            return changeApplications([&] { return registry_.addManifest(text(path), temporary); });
        },
        [&](int32_t result) {
            return nlohmann::json{
                {"path", text(path)}, {"temporary", temporary}, {"result", result}};
        });
}

int32_t Simulation::removeApplicationManifest(const char* path) {
    return answer(
        "RemoveApplicationManifest", [] { return vr::VRApplicationError_IPCFailed; },
        [&] { return changeApplications([&] { return registry_.removeManifest(text(path)); }); },
        [&](int32_t result) {
            return nlohmann::json{{"path", text(path)}, {"result", result}};
        });
}

bool Simulation::isApplicationInstalled(const char* appKey) {
    return answer(
        "IsApplicationInstalled", [] { return false; },
        [&] {
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            // An unreadable registry and an unknown key both answer false; the former also leaves
            // a line on standard error.
            return registry && registry->find(text(appKey)) != nullptr;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)}, {"result", result}};
        });
}

int32_t Simulation::setApplicationAutoLaunch(const char* appKey, bool autoLaunch) {
    return answer(
        "SetApplicationAutoLaunch", [] { return vr::VRApplicationError_IPCFailed; },
        [&] {
            return changeApplications(
                [&] { return registry_.setAutoLaunch(text(appKey), autoLaunch); });
        },
        [&](int32_t result) {
            return nlohmann::json{
                {"app_key", text(appKey)}, {"auto_launch", autoLaunch}, {"result", result}};
        });
}

bool Simulation::getApplicationAutoLaunch(const char* appKey) {
    return answer(
        "GetApplicationAutoLaunch", [] { return false; },
        [&] {
            // The copy stays in a local because `application` is used after find() returns, and a
            // temporary copy would be gone by then.
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            return application != nullptr && application->autoLaunch;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)}, {"result", result}};
        });
}

uint32_t Simulation::getApplicationPropertyString(const char* appKey, int32_t prop, char* buffer,
                                                  uint32_t size, vr::EVRApplicationError* error) {
    return answer(
        "GetApplicationPropertyString",
        [&] {
            report(error, vr::VRApplicationError_IPCFailed);
            return 0u;
        },
        [&] {
            uint32_t result = 0;
            int32_t outcome = vr::VRApplicationError_None;
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            const std::optional<std::string> value =
                application != nullptr ? stringProperty(*application, prop) : std::nullopt;
            // `application` is also null when the registry could not be read, so that case is
            // tested first; otherwise a file error would come out as UnknownApplication.
            if (!registry) {
                outcome = vr::VRApplicationError_IPCFailed;
            } else if (application == nullptr) {
                outcome = vr::VRApplicationError_UnknownApplication;
            } else if (!value) {
                outcome = vr::VRApplicationError_InvalidParameter;
            } else {
                // The size needed, terminator included, is returned even when the value does not
                // fit, so a caller can ask first with a null buffer. For "App" it is 4: a size of
                // 3 gives BufferTooSmall and an untouched buffer, a size of 4 takes all 4 bytes.
                result = static_cast<uint32_t>(value->size() + 1);
                if (buffer == nullptr || size < result) {
                    outcome = vr::VRApplicationError_BufferTooSmall;
                } else {
                    std::memcpy(buffer, value->c_str(), result);
                }
            }
            report(error, outcome);
            return result;
        },
        [&](uint32_t result) {
            // The outcome itself is not logged, but size 3 with result 4 shows a buffer that was
            // too small.
            return nlohmann::json{{"app_key", text(appKey)},
                                  {"prop", prop},
                                  {"size", size},
                                  {"error_arg", error != nullptr},
                                  {"result", result}};
        });
}

bool Simulation::getApplicationPropertyBool(const char* appKey, int32_t prop,
                                            vr::EVRApplicationError* error) {
    return answer(
        "GetApplicationPropertyBool",
        [&] {
            report(error, vr::VRApplicationError_IPCFailed);
            return false;
        },
        [&] {
            // False is both a genuine answer and the answer to a failure, so a caller can tell
            // them apart only by the error code.
            bool result = false;
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            // With both an unknown key and an unsuitable property, the caller gets
            // UnknownApplication, as the key is checked first.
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
            return result;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)},
                                  {"prop", prop},
                                  {"error_arg", error != nullptr},
                                  {"result", result}};
        });
}

}  // namespace vrsim
