// The runtime's interfaces with every method answering nothing (zeros, empty strings, no
// event), for fakes that override only what their test is about.
#pragma once

#include <openvr.h>

namespace testing_runtime {

// Has no fields, so nothing a caller passes in is remembered. A class that leaves one pure virtual
// method open cannot be created, which is why even methods that no test calls have a body here.
// `override` ties each signature to openvr.h: a method that changes there stops compiling here. No
// method writes through its pointer parameters, so a caller's variables keep what they held before
// the call.
class NullSystem : public vr::IVRSystem {
  public:
    // Neither size is written: code under test that reads them needs starting values of its own,
    // or a fake that overrides this.
    void GetRecommendedRenderTargetSize(uint32_t*, uint32_t*) override {}
    // `{}` sets all sixteen elements to zero, which is not the identity: whatever is multiplied by
    // it becomes zero.
    vr::HmdMatrix44_t GetProjectionMatrix(vr::EVREye, float, float) override { return {}; }
    void GetProjectionRaw(vr::EVREye, float*, float*, float*, float*) override {}
    bool ComputeDistortion(vr::EVREye, float, float, vr::DistortionCoordinates_t*) override {
        return false;
    }
    // Zero in the rotation part too, so a point put through this transform lands on the origin
    // instead of staying where it was.
    vr::HmdMatrix34_t GetEyeToHeadTransform(vr::EVREye) override { return {}; }
    bool GetTimeSinceLastVsync(float*, uint64_t*) override { return false; }
    int32_t GetD3D9AdapterIndex() override { return 0; }
    void GetDXGIOutputInfo(int32_t*) override {}
    void GetOutputDevice(uint64_t*, vr::ETextureType, VkInstance_T*) override {}
    bool IsDisplayOnDesktop() override { return false; }
    bool SetDisplayVisibility(bool) override { return false; }
    // The pose array stays as the caller left it, bPoseIsValid included: one cleared beforehand
    // reads as holding no valid pose.
    void GetDeviceToAbsoluteTrackingPose(vr::ETrackingUniverseOrigin, float,
                                         vr::TrackedDevicePose_t*, uint32_t) override {}
    vr::HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() override { return {}; }
    vr::HmdMatrix34_t GetRawZeroPoseToStandingAbsoluteTrackingPose() override { return {}; }
    // A count of no devices: a loop bounded by it does not run, and the untouched index array is
    // not read.
    uint32_t GetSortedTrackedDeviceIndicesOfClass(vr::ETrackedDeviceClass,
                                                  vr::TrackedDeviceIndex_t*, uint32_t,
                                                  vr::TrackedDeviceIndex_t) override {
        return 0;
    }
    // Unknown is -1 in openvr.h. A plain zero would be k_EDeviceActivityLevel_Idle, which is a
    // real answer about a device.
    vr::EDeviceActivityLevel GetTrackedDeviceActivityLevel(vr::TrackedDeviceIndex_t) override {
        return vr::k_EDeviceActivityLevel_Unknown;
    }
    void ApplyTransform(vr::TrackedDevicePose_t*, const vr::TrackedDevicePose_t*,
                        const vr::HmdMatrix34_t*) override {}
    // The invalid index, not 0: index 0 is the headset's, so a zero here would name a device as
    // the hand's controller.
    vr::TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(
        vr::ETrackedControllerRole) override {
        return vr::k_unTrackedDeviceIndexInvalid;
    }
    vr::ETrackedControllerRole GetControllerRoleForTrackedDeviceIndex(
        vr::TrackedDeviceIndex_t) override {
        return vr::TrackedControllerRole_Invalid;
    }
    vr::ETrackedDeviceClass GetTrackedDeviceClass(vr::TrackedDeviceIndex_t) override {
        return vr::TrackedDeviceClass_Invalid;
    }
    bool IsTrackedDeviceConnected(vr::TrackedDeviceIndex_t) override { return false; }
    // As in the property getters below, the error is not written. A caller that started it at
    // TrackedProp_Success takes the false or zero for a real value, so a fake for a missing
    // property has to set the error itself.
    bool GetBoolTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                      vr::ETrackedPropertyError*) override {
        return false;
    }
    float GetFloatTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                        vr::ETrackedPropertyError*) override {
        return 0;
    }
    int32_t GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                          vr::ETrackedPropertyError*) override {
        return 0;
    }
    uint64_t GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                            vr::ETrackedPropertyError*) override {
        return 0;
    }
    vr::HmdMatrix34_t GetMatrix34TrackedDeviceProperty(vr::TrackedDeviceIndex_t,
                                                       vr::ETrackedDeviceProperty,
                                                       vr::ETrackedPropertyError*) override {
        return {};
    }
    uint32_t GetArrayTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                           vr::PropertyTypeTag_t, void*, uint32_t,
                                           vr::ETrackedPropertyError*) override {
        return 0;
    }
    // The runtime's count includes the terminator, so even an empty string would count 1; 0 means
    // that there is none. The buffer gets no terminator either, so a caller must check the count
    // or clear the buffer before it reads it.
    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                            char*, uint32_t, vr::ETrackedPropertyError*) override {
        return 0;
    }
    const char* GetPropErrorNameFromEnum(vr::ETrackedPropertyError) override { return ""; }
    // False ends the usual `while (PollNextEvent(...))` loop before its first pass, with the event
    // left unwritten.
    bool PollNextEvent(vr::VREvent_t*, uint32_t) override { return false; }
    bool PollNextEventWithPose(vr::ETrackingUniverseOrigin, vr::VREvent_t*, uint32_t,
                               vr::TrackedDevicePose_t*) override {
        return false;
    }
    const char* GetEventTypeNameFromEnum(vr::EVREventType) override { return ""; }
    // A mesh with a null vertex pointer and a triangle count of 0, so the count must be looked at
    // before the pointer is followed.
    vr::HiddenAreaMesh_t GetHiddenAreaMesh(vr::EVREye, vr::EHiddenAreaMeshType) override {
        return {};
    }
    bool GetControllerState(vr::TrackedDeviceIndex_t, vr::VRControllerState_t*, uint32_t) override {
        return false;
    }
    bool GetControllerStateWithPose(vr::ETrackingUniverseOrigin, vr::TrackedDeviceIndex_t,
                                    vr::VRControllerState_t*, uint32_t,
                                    vr::TrackedDevicePose_t*) override {
        return false;
    }
    void TriggerHapticPulse(vr::TrackedDeviceIndex_t, uint32_t, unsigned short) override {}
    const char* GetButtonIdNameFromEnum(vr::EVRButtonId) override { return ""; }
    const char* GetControllerAxisTypeNameFromEnum(vr::EVRControllerAxisType) override { return ""; }
    bool IsInputAvailable() override { return false; }
    bool IsSteamVRDrawingControllers() override { return false; }
    bool ShouldApplicationPause() override { return false; }
    bool ShouldApplicationReduceRenderingWork() override { return false; }
    // None is also the code for success: a caller is told that the update went well although
    // nothing was done.
    vr::EVRFirmwareError PerformFirmwareUpdate(vr::TrackedDeviceIndex_t) override {
        return vr::VRFirmwareError_None;
    }
    void AcknowledgeQuit_Exiting() override {}
    uint32_t GetAppContainerFilePaths(char*, uint32_t) override { return 0; }
    const char* GetRuntimeVersion() override { return ""; }
};

// Stores nothing: a value set here is gone, and the getter for the same key still answers false,
// zero or an empty string. The error pointers are not written, so a caller sees the error value
// that it started with.
class NullSettings : public vr::IVRSettings {
  public:
    const char* GetSettingsErrorNameFromEnum(vr::EVRSettingsError) override { return ""; }
    void SetBool(const char*, const char*, bool, vr::EVRSettingsError*) override {}
    void SetInt32(const char*, const char*, int32_t, vr::EVRSettingsError*) override {}
    void SetFloat(const char*, const char*, float, vr::EVRSettingsError*) override {}
    void SetString(const char*, const char*, const char*, vr::EVRSettingsError*) override {}
    bool GetBool(const char*, const char*, vr::EVRSettingsError*) override { return false; }
    int32_t GetInt32(const char*, const char*, vr::EVRSettingsError*) override { return 0; }
    float GetFloat(const char*, const char*, vr::EVRSettingsError*) override { return 0; }
    // This getter returns void, so the buffer is the caller's only view of the answer, and it must
    // hold a terminated string. With a null buffer or a size of 0 there is no room even for the
    // terminator, and nothing is written.
    void GetString(const char*, const char*, char* value, uint32_t size,
                   vr::EVRSettingsError*) override {
        if (value != nullptr && size > 0) {
            value[0] = '\0';
        }
    }
    void RemoveSection(const char*, vr::EVRSettingsError*) override {}
    void RemoveKeyInSection(const char*, const char*, vr::EVRSettingsError*) override {}
};

}  // namespace testing_runtime
