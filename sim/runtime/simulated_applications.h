// The simulated runtime's IVRApplications_007. The registry's calls go to the simulation;
// launching and the rest are logged as unsupported.
#pragma once

#include <openvr.h>

#include <cstdint>

#include "sim/runtime/enum_bytes.h"
#include "sim/runtime/simulation.h"

namespace vrsim {

// Answers the applications interface by handing each call to the Simulation, which this class
// refers to and does not own. The registry's calls pass their arguments on and turn the answer
// into the interface's own types. Each other call names itself to Simulation::unsupported and
// gives back a fixed answer: NotImplemented where the call returns an error code, otherwise a
// zero, false or empty value. The helpers at the end build those answers, so a new unsupported
// call should go through the helper that fits its return type.
class SimulatedApplications final : public vr::IVRApplications {
  public:
    explicit SimulatedApplications(Simulation& simulation) : simulation_(simulation) {}

    vr::EVRApplicationError AddApplicationManifest(const char* pchApplicationManifestFullPath,
                                                   bool bTemporary) override {
        // The simulation's answer is not of the interface's error type, so enumOf gives it that
        // type here and in the other registry calls that return an error.
        return enumOf<vr::EVRApplicationError>(
            simulation_.addApplicationManifest(pchApplicationManifestFullPath, bTemporary));
    }
    vr::EVRApplicationError RemoveApplicationManifest(
        const char* pchApplicationManifestFullPath) override {
        return enumOf<vr::EVRApplicationError>(
            simulation_.removeApplicationManifest(pchApplicationManifestFullPath));
    }
    bool IsApplicationInstalled(const char* pchAppKey) override {
        return simulation_.isApplicationInstalled(pchAppKey);
    }
    vr::EVRApplicationError SetApplicationAutoLaunch(const char* pchAppKey,
                                                     bool bAutoLaunch) override {
        return enumOf<vr::EVRApplicationError>(
            simulation_.setApplicationAutoLaunch(pchAppKey, bAutoLaunch));
    }
    bool GetApplicationAutoLaunch(const char* pchAppKey) override {
        return simulation_.getApplicationAutoLaunch(pchAppKey);
    }
    uint32_t GetApplicationPropertyString(const char* pchAppKey,
                                          vr::EVRApplicationProperty eProperty,
                                          char* pchPropertyValueBuffer,
                                          uint32_t unPropertyValueBufferLen,
                                          vr::EVRApplicationError* peError) override {
        // The property goes on as a code rather than as the enum, so a number that the enum does
        // not name, such as 5, can still be judged and refused by the simulation. The buffer, its
        // size and the error pointer go on unchanged, which leaves the size query with a null
        // buffer to the simulation as well.
        return simulation_.getApplicationPropertyString(pchAppKey, enumCode(eProperty),
                                                        pchPropertyValueBuffer,
                                                        unPropertyValueBufferLen, peError);
    }
    bool GetApplicationPropertyBool(const char* pchAppKey, vr::EVRApplicationProperty eProperty,
                                    vr::EVRApplicationError* peError) override {
        return simulation_.getApplicationPropertyBool(pchAppKey, enumCode(eProperty), peError);
    }

    // The rest of the interface.
    uint32_t GetApplicationCount() override { return unsupported<uint32_t>("GetApplicationCount"); }
    vr::EVRApplicationError GetApplicationKeyByIndex(uint32_t, char* pchAppKeyBuffer,
                                                     uint32_t unAppKeyBufferLen) override {
        // The index is not looked at, so whatever it is the caller finds an empty key and
        // NotImplemented, and not a stale text that was in the buffer before.
        return unsupportedWithText("GetApplicationKeyByIndex", pchAppKeyBuffer, unAppKeyBufferLen);
    }
    vr::EVRApplicationError GetApplicationKeyByProcessId(uint32_t, char* pchAppKeyBuffer,
                                                         uint32_t unAppKeyBufferLen) override {
        return unsupportedWithText("GetApplicationKeyByProcessId", pchAppKeyBuffer,
                                   unAppKeyBufferLen);
    }
    vr::EVRApplicationError LaunchApplication(const char*) override {
        return unsupportedError("LaunchApplication");
    }
    vr::EVRApplicationError LaunchTemplateApplication(const char*, const char*,
                                                      const vr::AppOverrideKeys_t*,
                                                      uint32_t) override {
        return unsupportedError("LaunchTemplateApplication");
    }
    vr::EVRApplicationError LaunchApplicationFromMimeType(const char*, const char*) override {
        return unsupportedError("LaunchApplicationFromMimeType");
    }
    vr::EVRApplicationError LaunchDashboardOverlay(const char*) override {
        return unsupportedError("LaunchDashboardOverlay");
    }
    bool CancelApplicationLaunch(const char*) override {
        return unsupported<bool>("CancelApplicationLaunch");
    }
    vr::EVRApplicationError IdentifyApplication(uint32_t, const char*) override {
        return unsupportedError("IdentifyApplication");
    }
    uint32_t GetApplicationProcessId(const char*) override {
        return unsupported<uint32_t>("GetApplicationProcessId");
    }
    const char* GetApplicationsErrorNameFromEnum(vr::EVRApplicationError) override {
        simulation_.unsupported("GetApplicationsErrorNameFromEnum");
        // A string literal, not a null pointer: the caller may print it at once and keep the
        // pointer, as a literal lives as long as the program.
        return "";
    }
    uint64_t GetApplicationPropertyUint64(const char*, vr::EVRApplicationProperty,
                                          vr::EVRApplicationError* peError) override {
        simulation_.unsupported("GetApplicationPropertyUint64");
        // Zero could be a real value of a property, so the error code is what tells the caller
        // that nothing was read.
        reportCode(peError, vr::VRApplicationError_NotImplemented);
        return 0;
    }
    vr::EVRApplicationError SetDefaultApplicationForMimeType(const char*, const char*) override {
        return unsupportedError("SetDefaultApplicationForMimeType");
    }
    bool GetDefaultApplicationForMimeType(const char*, char* pchAppKeyBuffer,
                                          uint32_t unAppKeyBufferLen) override {
        // The helper is called for its log entry and for emptying the buffer. Its error code is
        // dropped, because this call can return no more than a bool; false is the whole answer.
        // The calls below that return false or 0 after the helper do the same.
        unsupportedWithText("GetDefaultApplicationForMimeType", pchAppKeyBuffer, unAppKeyBufferLen);
        return false;
    }
    bool GetApplicationSupportedMimeTypes(const char*, char* pchMimeTypesBuffer,
                                          uint32_t unMimeTypesBuffer) override {
        unsupportedWithText("GetApplicationSupportedMimeTypes", pchMimeTypesBuffer,
                            unMimeTypesBuffer);
        return false;
    }
    uint32_t GetApplicationsThatSupportMimeType(const char*, char* pchAppKeysThatSupportBuffer,
                                                uint32_t unAppKeysThatSupportBuffer) override {
        unsupportedWithText("GetApplicationsThatSupportMimeType", pchAppKeysThatSupportBuffer,
                            unAppKeysThatSupportBuffer);
        return 0;
    }
    uint32_t GetApplicationLaunchArguments(uint32_t, char* pchArgs, uint32_t unArgs) override {
        unsupportedWithText("GetApplicationLaunchArguments", pchArgs, unArgs);
        return 0;
    }
    vr::EVRApplicationError GetStartingApplication(char* pchAppKeyBuffer,
                                                   uint32_t unAppKeyBufferLen) override {
        return unsupportedWithText("GetStartingApplication", pchAppKeyBuffer, unAppKeyBufferLen);
    }
    vr::EVRSceneApplicationState GetSceneApplicationState() override {
        simulation_.unsupported("GetSceneApplicationState");
        // The state has no value for an unsupported call, so a caller sees the same answer as when
        // no scene application runs.
        return vr::EVRSceneApplicationState_None;
    }
    vr::EVRApplicationError PerformApplicationPrelaunchCheck(const char*) override {
        return unsupportedError("PerformApplicationPrelaunchCheck");
    }
    const char* GetSceneApplicationStateNameFromEnum(vr::EVRSceneApplicationState) override {
        simulation_.unsupported("GetSceneApplicationStateNameFromEnum");
        return "";
    }
    vr::EVRApplicationError LaunchInternalProcess(const char*, const char*, const char*) override {
        return unsupportedError("LaunchInternalProcess");
    }
    uint32_t GetCurrentSceneProcessId() override {
        return unsupported<uint32_t>("GetCurrentSceneProcessId");
    }

  private:
    // Result{} is the zero of its type: 0 for uint32_t, false for bool. It must not be used for
    // EVRApplicationError, whose zero is VRApplicationError_None, so that an unsupported call
    // would look like a success; unsupportedError is there for that.
    template <typename Result>
    Result unsupported(const char* call) {
        simulation_.unsupported(call);
        return Result{};
    }
    vr::EVRApplicationError unsupportedError(const char* call) {
        simulation_.unsupported(call);
        return vr::VRApplicationError_NotImplemented;
    }
    /// Leaves an empty string in the caller's buffer, if it has room for one.
    vr::EVRApplicationError unsupportedWithText(const char* call, char* buffer, uint32_t size) {
        // Both checks are needed: a caller may pass a null buffer with a size, or a buffer of size
        // 0, and neither has a byte that may be written.
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return unsupportedError(call);
    }

    // Held by reference, so the simulation must outlive this object.
    Simulation& simulation_;
};

}  // namespace vrsim
