// The simulated runtime's IVRSystem_022. What a scenario describes goes to the simulation, which
// answers it; every other method is logged as unsupported and answers zero, what it fills for
// the caller included.
#pragma once

#include <openvr.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "sim/runtime/enum_bytes.h"
#include "sim/runtime/simulation.h"

namespace vrsim {

// Translates between the typed calls of the OpenVR interface and the simulation's plain ones:
// enums become integer codes on the way in and enums again on the way out, while buffers, sizes
// and error pointers pass through as given. The unsupported calls are built from two kinds of
// private helper, one that logs the name and makes an empty result, and one that blanks the
// caller's output. A method with output has to blank it itself, because the logging helpers
// receive only the name and, for properties, the error pointer. The one data member is a
// reference, so the state behind the answers sits in the simulation.
class SimulatedSystem final : public vr::IVRSystem {
  public:
    // Keeps a reference, not a copy, so the simulation has to outlive this object.
    explicit SimulatedSystem(Simulation& simulation) : simulation_(simulation) {}

    // What the scenario describes.
    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex,
                                            vr::ETrackedDeviceProperty prop, char* pchValue,
                                            uint32_t unBufferSize,
                                            vr::ETrackedPropertyError* pError) override {
        // The result is the size the value needs, its NUL included, even when the buffer is too
        // small, so a caller may ask for the size first and fetch the text with a second call.
        return simulation_.getStringProperty(unDeviceIndex, enumCode(prop), pchValue, unBufferSize,
                                             pError);
    }
    int32_t GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex,
                                          vr::ETrackedDeviceProperty prop,
                                          vr::ETrackedPropertyError* pError) override {
        return simulation_.getInt32Property(unDeviceIndex, enumCode(prop), pError);
    }
    vr::ETrackedControllerRole GetControllerRoleForTrackedDeviceIndex(
        vr::TrackedDeviceIndex_t unDeviceIndex) override {
        // The simulation answers 0 for an index without a device, which is the API's invalid role.
        return enumOf<vr::ETrackedControllerRole>(simulation_.getRole(unDeviceIndex));
    }
    vr::ETrackedDeviceClass GetTrackedDeviceClass(vr::TrackedDeviceIndex_t unDeviceIndex) override {
        // May still name a class after the device has been removed: the simulation remembers the
        // last class placed at an index, while the connection query below looks only at devices
        // that are present.
        return enumOf<vr::ETrackedDeviceClass>(simulation_.getDeviceClass(unDeviceIndex));
    }
    bool IsTrackedDeviceConnected(vr::TrackedDeviceIndex_t unDeviceIndex) override {
        return simulation_.isDeviceConnected(unDeviceIndex);
    }
    bool PollNextEvent(vr::VREvent_t* pEvent, uint32_t uncbVREvent) override {
        // The size is handed on because the simulation delivers an event only when it equals its
        // own sizeof(VREvent_t); with another size the answer is false and the event stays queued.
        return simulation_.pollNextEvent(pEvent, uncbVREvent);
    }
    void AcknowledgeQuit_Exiting() override { simulation_.acknowledgeQuit(); }

    // The rest of the interface.
    void GetRecommendedRenderTargetSize(uint32_t* pnWidth, uint32_t* pnHeight) override {
        unsupported("GetRecommendedRenderTargetSize");
        // Both pointers are optional to the helper: clear skips a null one, so a caller interested
        // in one dimension still gets its zero.
        clear(pnWidth);
        clear(pnHeight);
    }
    vr::HmdMatrix44_t GetProjectionMatrix(vr::EVREye, float, float) override {
        // The matrix is all zeros, not an identity: a point multiplied by it collapses to zero.
        return unsupported<vr::HmdMatrix44_t>("GetProjectionMatrix");
    }
    void GetProjectionRaw(vr::EVREye, float* pfLeft, float* pfRight, float* pfTop,
                          float* pfBottom) override {
        unsupported("GetProjectionRaw");
        clear(pfLeft);
        clear(pfRight);
        clear(pfTop);
        clear(pfBottom);
    }
    bool ComputeDistortion(vr::EVREye, float, float,
                           vr::DistortionCoordinates_t* pDistortionCoordinates) override {
        // The answer is false, yet the coordinates are blanked too, so a caller that ignores the
        // result reads zeros and not leftovers.
        clear(pDistortionCoordinates);
        return unsupported<bool>("ComputeDistortion");
    }
    vr::HmdMatrix34_t GetEyeToHeadTransform(vr::EVREye) override {
        return unsupported<vr::HmdMatrix34_t>("GetEyeToHeadTransform");
    }
    bool GetTimeSinceLastVsync(float* pfSecondsSinceLastVsync, uint64_t* pulFrameCounter) override {
        clear(pfSecondsSinceLastVsync);
        clear(pulFrameCounter);
        return unsupported<bool>("GetTimeSinceLastVsync");
    }
    int32_t GetD3D9AdapterIndex() override { return unsupported<int32_t>("GetD3D9AdapterIndex"); }
    void GetDXGIOutputInfo(int32_t* pnAdapterIndex) override {
        unsupported("GetDXGIOutputInfo");
        clear(pnAdapterIndex);
    }
    void GetOutputDevice(uint64_t* pnDevice, vr::ETextureType, VkInstance_T*) override {
        unsupported("GetOutputDevice");
        clear(pnDevice);
    }
    bool IsDisplayOnDesktop() override { return unsupported<bool>("IsDisplayOnDesktop"); }
    bool SetDisplayVisibility(bool) override { return unsupported<bool>("SetDisplayVisibility"); }
    void GetDeviceToAbsoluteTrackingPose(vr::ETrackingUniverseOrigin, float,
                                         vr::TrackedDevicePose_t* pTrackedDevicePoseArray,
                                         uint32_t unTrackedDevicePoseArrayCount) override {
        unsupported("GetDeviceToAbsoluteTrackingPose");
        // The count is the caller's and says how many poses the array holds. A zeroed pose has
        // bPoseIsValid and bDeviceIsConnected false, so each entry reads as a device without
        // tracking.
        clearArray(pTrackedDevicePoseArray, unTrackedDevicePoseArrayCount);
    }
    vr::HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() override {
        return unsupported<vr::HmdMatrix34_t>("GetSeatedZeroPoseToStandingAbsoluteTrackingPose");
    }
    vr::HmdMatrix34_t GetRawZeroPoseToStandingAbsoluteTrackingPose() override {
        return unsupported<vr::HmdMatrix34_t>("GetRawZeroPoseToStandingAbsoluteTrackingPose");
    }
    uint32_t GetSortedTrackedDeviceIndicesOfClass(
        vr::ETrackedDeviceClass, vr::TrackedDeviceIndex_t* punTrackedDeviceIndexArray,
        uint32_t unTrackedDeviceIndexArrayCount, vr::TrackedDeviceIndex_t) override {
        // Not zero: index 0 is the headset's.
        if (punTrackedDeviceIndexArray != nullptr) {
            // The whole array is filled although the count returned is zero, for callers that walk
            // the entries without looking at the count. With a count of 0, fill_n writes nothing.
            std::fill_n(punTrackedDeviceIndexArray, unTrackedDeviceIndexArrayCount,
                        vr::k_unTrackedDeviceIndexInvalid);
        }
        return unsupported<uint32_t>("GetSortedTrackedDeviceIndicesOfClass");
    }
    vr::EDeviceActivityLevel GetTrackedDeviceActivityLevel(vr::TrackedDeviceIndex_t) override {
        unsupported("GetTrackedDeviceActivityLevel");
        // Zero would not do here: in this enum it is the idle level, a real state of a device,
        // while Unknown is a value of its own.
        return vr::k_EDeviceActivityLevel_Unknown;
    }
    void ApplyTransform(vr::TrackedDevicePose_t* pOutputPose, const vr::TrackedDevicePose_t*,
                        const vr::HmdMatrix34_t*) override {
        unsupported("ApplyTransform");
        clear(pOutputPose);
    }
    vr::TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(
        vr::ETrackedControllerRole) override {
        unsupported("GetTrackedDeviceIndexForControllerRole");
        // Index 0 would point the caller at the headset, so the lack of a controller has to be
        // told with the invalid index.
        return vr::k_unTrackedDeviceIndexInvalid;
    }
    bool GetBoolTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                      vr::ETrackedPropertyError* pError) override {
        // The false returned here cannot be told from a property that is false; the error code
        // that the helper stores is what marks it as missing.
        return unsupportedProperty<bool>("GetBoolTrackedDeviceProperty", pError);
    }
    float GetFloatTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                        vr::ETrackedPropertyError* pError) override {
        return unsupportedProperty<float>("GetFloatTrackedDeviceProperty", pError);
    }
    uint64_t GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                            vr::ETrackedPropertyError* pError) override {
        return unsupportedProperty<uint64_t>("GetUint64TrackedDeviceProperty", pError);
    }
    vr::HmdMatrix34_t GetMatrix34TrackedDeviceProperty(vr::TrackedDeviceIndex_t,
                                                       vr::ETrackedDeviceProperty,
                                                       vr::ETrackedPropertyError* pError) override {
        return unsupportedProperty<vr::HmdMatrix34_t>("GetMatrix34TrackedDeviceProperty", pError);
    }
    uint32_t GetArrayTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                           vr::PropertyTypeTag_t, void* pBuffer,
                                           uint32_t unBufferSize,
                                           vr::ETrackedPropertyError* pError) override {
        // The buffer's size is in bytes, not in elements, and the element type is known only from
        // the tag, so the untyped helper does the clearing. The returned zero says that no bytes
        // of data were supplied.
        clearBytes(pBuffer, unBufferSize);
        return unsupportedProperty<uint32_t>("GetArrayTrackedDeviceProperty", pError);
    }
    const char* GetPropErrorNameFromEnum(vr::ETrackedPropertyError) override {
        return unsupportedName("GetPropErrorNameFromEnum");
    }
    bool PollNextEventWithPose(vr::ETrackingUniverseOrigin, vr::VREvent_t* pEvent,
                               uint32_t uncbVREvent,
                               vr::TrackedDevicePose_t* pTrackedDevicePose) override {
        // The event is cleared by the size passed in, the pose by its type: the call has a size
        // argument for the first and none for the second.
        clearBytes(pEvent, uncbVREvent);
        clear(pTrackedDevicePose);
        return unsupported<bool>("PollNextEventWithPose");
    }
    const char* GetEventTypeNameFromEnum(vr::EVREventType) override {
        return unsupportedName("GetEventTypeNameFromEnum");
    }
    vr::HiddenAreaMesh_t GetHiddenAreaMesh(vr::EVREye, vr::EHiddenAreaMeshType) override {
        // An empty mesh: no vertices and a triangle count of zero, so a caller looping over the
        // triangles draws nothing.
        return unsupported<vr::HiddenAreaMesh_t>("GetHiddenAreaMesh");
    }
    bool GetControllerState(vr::TrackedDeviceIndex_t, vr::VRControllerState_t* pControllerState,
                            uint32_t unControllerStateSize) override {
        clearBytes(pControllerState, unControllerStateSize);
        return unsupported<bool>("GetControllerState");
    }
    bool GetControllerStateWithPose(vr::ETrackingUniverseOrigin, vr::TrackedDeviceIndex_t,
                                    vr::VRControllerState_t* pControllerState,
                                    uint32_t unControllerStateSize,
                                    vr::TrackedDevicePose_t* pTrackedDevicePose) override {
        // Only the state comes with a size of its own. If the caller gives 0 for it, the state is
        // left untouched while the pose is still cleared.
        clearBytes(pControllerState, unControllerStateSize);
        clear(pTrackedDevicePose);
        return unsupported<bool>("GetControllerStateWithPose");
    }
    void TriggerHapticPulse(vr::TrackedDeviceIndex_t, uint32_t, unsigned short) override {
        unsupported("TriggerHapticPulse");
    }
    const char* GetButtonIdNameFromEnum(vr::EVRButtonId) override {
        return unsupportedName("GetButtonIdNameFromEnum");
    }
    const char* GetControllerAxisTypeNameFromEnum(vr::EVRControllerAxisType) override {
        return unsupportedName("GetControllerAxisTypeNameFromEnum");
    }
    bool IsInputAvailable() override { return unsupported<bool>("IsInputAvailable"); }
    bool IsSteamVRDrawingControllers() override {
        return unsupported<bool>("IsSteamVRDrawingControllers");
    }
    bool ShouldApplicationPause() override { return unsupported<bool>("ShouldApplicationPause"); }
    bool ShouldApplicationReduceRenderingWork() override {
        return unsupported<bool>("ShouldApplicationReduceRenderingWork");
    }
    vr::EVRFirmwareError PerformFirmwareUpdate(vr::TrackedDeviceIndex_t) override {
        unsupported("PerformFirmwareUpdate");
        // None is this enum's zero. No device is touched by the call; its entry in the log is what
        // shows that it was made.
        return vr::VRFirmwareError_None;
    }
    uint32_t GetAppContainerFilePaths(char* pchBuffer, uint32_t unBufferSize) override {
        unsupported("GetAppContainerFilePaths");
        // One NUL at the front is enough to make the buffer an empty string, and the bytes behind
        // it keep their values. With a size of 0 not even that byte belongs to the caller, hence
        // the second test.
        if (pchBuffer != nullptr && unBufferSize > 0) {
            pchBuffer[0] = '\0';
        }
        return 0;
    }
    const char* GetRuntimeVersion() override {
        unsupported("GetRuntimeVersion");
        // A literal with static lifetime, so the caller may keep the pointer after this object is
        // gone.
        return kRuntimeVersion;
    }

  private:
    static constexpr const char* kRuntimeVersion = "vrsim";

    // Byte by byte, padding included: nothing of what was there before is left.
    template <typename Value>
    static void clear(Value* out) {
        // A single record is cleared as an array of one, which leaves the null test and the type
        // check in one place.
        clearArray(out, 1);
    }
    template <typename Value>
    static void clearArray(Value* out, uint32_t count) {
        // Writing raw bytes over an object is defined only for trivially copyable types; a call
        // with, say, a std::string* stops the build here.
        static_assert(std::is_trivially_copyable_v<Value>, "a record of the API");
        if (out != nullptr) {
            // The count is in elements, so it is scaled to bytes: three uint32_t make 12. A count
            // of 0 leaves the memory alone.
            std::memset(out, 0, sizeof(Value) * count);
        }
    }
    /// A record whose size the caller gives, which may be another version's: only that many
    /// bytes are the caller's.
    static void clearBytes(void* out, uint32_t size) {
        if (out != nullptr) {
            // There is no type check as in clearArray, because a void pointer has lost its type;
            // the caller of this helper vouches that plain bytes are fine.
            std::memset(out, 0, size);
        }
    }
    // Chosen when no result type is written in angle brackets, since the template below cannot
    // deduce Result from its argument.
    void unsupported(const char* call) { simulation_.unsupported(call); }
    template <typename Result>
    Result unsupported(const char* call) {
        simulation_.unsupported(call);
        // Value-initialised, so plain numbers are 0, bool is false and the API's plain structs
        // have all members zero. A method whose enum or index needs another neutral value uses the
        // void overload and returns its own.
        return Result{};
    }
    template <typename Result>
    Result unsupportedProperty(const char* call, vr::ETrackedPropertyError* error) {
        // Logged first, and logged even if the caller passes no error pointer.
        simulation_.unsupported(call);
        if (error != nullptr) {
            *error = vr::TrackedProp_UnknownProperty;
        }
        // The same code that the simulation gives for a property a device does not have, so
        // callers need a single path for both.
        return Result{};
    }
    const char* unsupportedName(const char* call) {
        simulation_.unsupported(call);
        // An empty string, not null, so that a caller may print or compare the name without a test
        // of its own.
        return "";
    }

    // Not owned. It is also the route to the call log, which the unsupported helpers reach through
    // it.
    Simulation& simulation_;
};

}  // namespace vrsim
