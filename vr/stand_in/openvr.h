// Stand-in for the part of the OpenVR API that trackref and its tools use, with the API's own
// names, values and signatures. Building with OPENVR_SDK_DIR replaces it by the real header.
#pragma once

#include <cstdint>

namespace vr {

typedef uint32_t TrackedDeviceIndex_t;

static const uint32_t k_unMaxTrackedDeviceCount = 64;
static const uint32_t k_unTrackedDeviceIndex_Hmd = 0;
static const uint32_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFF;

static const char* const IVRSystem_Version = "IVRSystem_022";
static const char* const IVRSettings_Version = "IVRSettings_003";
static const char* const IVRApplications_Version = "IVRApplications_007";

// As in the API, the enums have no fixed underlying type: a value that a runtime hands back
// outside the named ones is not a valid value of the type, so callers turn a returned role,
// class or error into int32_t at the call instead of keeping the enum.
enum ETrackedDeviceClass {
    TrackedDeviceClass_Invalid = 0,
    TrackedDeviceClass_HMD = 1,
    TrackedDeviceClass_Controller = 2,
    TrackedDeviceClass_GenericTracker = 3,
    TrackedDeviceClass_TrackingReference = 4,
    TrackedDeviceClass_DisplayRedirect = 5,
};

enum ETrackedControllerRole {
    TrackedControllerRole_Invalid = 0,
    TrackedControllerRole_LeftHand = 1,
    TrackedControllerRole_RightHand = 2,
};

enum ETrackedDeviceProperty {
    Prop_Invalid = 0,
    Prop_ManufacturerName_String = 1005,
    Prop_DeviceClass_Int32 = 1029,
};

enum ETrackedPropertyError {
    TrackedProp_Success = 0,
    TrackedProp_BufferTooSmall = 3,
    TrackedProp_UnknownProperty = 4,
    TrackedProp_InvalidDevice = 5,
};

enum EVRSettingsError {
    VRSettingsError_None = 0,
    VRSettingsError_UnsetSettingHasNoDefault = 2,
};

enum EVRInitError {
    VRInitError_None = 0,
    VRInitError_Unknown = 1,
    VRInitError_Init_InterfaceNotFound = 105,
    VRInitError_Init_HmdNotFound = 108,
    VRInitError_Init_PathRegistryNotFound = 110,
    VRInitError_Init_NoServerForBackgroundApp = 121,
};

enum EVRApplicationType {
    VRApplication_Other = 0,
    VRApplication_Scene = 1,
    VRApplication_Overlay = 2,
    VRApplication_Background = 3,
    VRApplication_Utility = 4,
};

enum EVREventType {
    VREvent_None = 0,
    VREvent_Quit = 700,
};

struct VREvent_Reserved_t {
    uint64_t reserved0;
    uint64_t reserved1;
    uint64_t reserved2;
    uint64_t reserved3;
    uint64_t reserved4;
    uint64_t reserved5;
};

typedef union {
    VREvent_Reserved_t reserved;
} VREvent_Data_t;

// The API packs its structures to 4 bytes everywhere but on Windows.
#if !defined(_WIN32)
#pragma pack(push, 4)
#endif
struct VREvent_t {
    uint32_t eventType;
    TrackedDeviceIndex_t trackedDeviceIndex;
    float eventAgeSeconds;
    VREvent_Data_t data;
};
#if !defined(_WIN32)
#pragma pack(pop)
#endif

#if defined(_WIN32)
static_assert(sizeof(VREvent_t) == 64, "VREvent_t must keep the API's Windows layout");
#else
static_assert(sizeof(VREvent_t) == 60, "VREvent_t must keep the API's packed layout");
#endif

class IVRSystem {
  public:
    virtual uint32_t GetStringTrackedDeviceProperty(TrackedDeviceIndex_t unDeviceIndex,
                                                    ETrackedDeviceProperty prop, char* pchValue,
                                                    uint32_t unBufferSize,
                                                    ETrackedPropertyError* pError = nullptr) = 0;
    virtual int32_t GetInt32TrackedDeviceProperty(TrackedDeviceIndex_t unDeviceIndex,
                                                  ETrackedDeviceProperty prop,
                                                  ETrackedPropertyError* pError = nullptr) = 0;
    virtual ETrackedControllerRole GetControllerRoleForTrackedDeviceIndex(
        TrackedDeviceIndex_t unDeviceIndex) = 0;
    virtual ETrackedDeviceClass GetTrackedDeviceClass(TrackedDeviceIndex_t unDeviceIndex) = 0;
    virtual bool PollNextEvent(VREvent_t* pEvent, uint32_t uncbVREvent) = 0;
    virtual void AcknowledgeQuit_Exiting() = 0;

  protected:
    ~IVRSystem() = default;
};

// Applications: the runtime's registry of application manifests.

enum EVRApplicationError {
    VRApplicationError_None = 0,
    VRApplicationError_AppKeyAlreadyExists = 100,
    VRApplicationError_UnknownApplication = 104,
    VRApplicationError_IPCFailed = 105,
    VRApplicationError_InvalidManifest = 107,
    VRApplicationError_InvalidApplication = 108,
    VRApplicationError_BufferTooSmall = 200,
    VRApplicationError_InvalidParameter = 203,
};

enum EVRApplicationProperty {
    VRApplicationProperty_Name_String = 0,
    VRApplicationProperty_WorkingDirectory_String = 12,
    VRApplicationProperty_BinaryPath_String = 13,
    VRApplicationProperty_IsDashboardOverlay_Bool = 60,
};

class IVRApplications {
  public:
    virtual EVRApplicationError AddApplicationManifest(const char* pchApplicationManifestFullPath,
                                                       bool bTemporary = false) = 0;
    virtual EVRApplicationError RemoveApplicationManifest(
        const char* pchApplicationManifestFullPath) = 0;
    virtual bool IsApplicationInstalled(const char* pchAppKey) = 0;
    virtual EVRApplicationError SetApplicationAutoLaunch(const char* pchAppKey,
                                                         bool bAutoLaunch) = 0;
    virtual bool GetApplicationAutoLaunch(const char* pchAppKey) = 0;
    virtual uint32_t GetApplicationPropertyString(const char* pchAppKey,
                                                  EVRApplicationProperty eProperty,
                                                  char* pchPropertyValueBuffer,
                                                  uint32_t unPropertyValueBufferLen,
                                                  EVRApplicationError* peError = nullptr) = 0;
    virtual bool GetApplicationPropertyBool(const char* pchAppKey, EVRApplicationProperty eProperty,
                                            EVRApplicationError* peError = nullptr) = 0;

  protected:
    ~IVRApplications() = default;
};

class IVRSettings {
  public:
    virtual int32_t GetInt32(const char* pchSection, const char* pchSettingsKey,
                             EVRSettingsError* peError = nullptr) = 0;

  protected:
    ~IVRSettings() = default;
};

/// Connects to the runtime. *peError is VRInitError_None exactly when the connection stands.
/// Whatever the outcome, the interface cache behind the accessors starts empty.
IVRSystem* VR_Init(EVRInitError* peError, EVRApplicationType eApplicationType,
                   const char* pStartupInfo = nullptr);
/// Closes the connection.
void VR_Shutdown();
/// Changes whenever the runtime's interfaces must be fetched again.
uint32_t VR_GetInitToken();
/// True when the runtime knows the interface version at all.
bool VR_IsInterfaceVersionValid(const char* pchInterfaceVersion);
/// The runtime's implementation of an interface version, or null while it offers none.
void* VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError);

/// The current system interface, or null while the runtime does not offer it.
IVRSystem* VRSystem();
/// The current settings interface, or null while the runtime does not offer it.
IVRSettings* VRSettings();
/// The current applications interface, or null while the runtime does not offer it.
IVRApplications* VRApplications();

// Init errors as text (init_error_text.cpp).
/// The init error's name in the API, e.g. "VRInitError_Init_HmdNotFound"; for a code it has no
/// name for, a text that says so. Never null.
const char* VR_GetVRInitErrorAsSymbol(EVRInitError error);
/// What the init error means, in English; for a code it has no name for, a text that says so.
/// Never null.
const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error);

}  // namespace vr
