// The simulated runtime's IVRSettings_003. It reads the integer and string settings that the
// simulation holds, and writes integers into it; the other types are logged as unsupported and
// refused.
#pragma once

#include <openvr.h>

#include "sim/runtime/enum_bytes.h"
#include "sim/runtime/simulation.h"

namespace vrsim {

// Keeps no settings of its own: every call ends in the Simulation passed to the constructor, so
// instances built on the same one share its settings. Supported calls forward their arguments
// unchanged, while most others go through refused().
class SimulatedSettings final : public vr::IVRSettings {
  public:
    explicit SimulatedSettings(Simulation& simulation) : simulation_(simulation) {}

    int32_t GetInt32(const char* pchSection, const char* pchSettingsKey,
                     vr::EVRSettingsError* peError) override {
        return simulation_.getSetting(pchSection, pchSettingsKey, peError);
    }
    // Returns nothing, so the caller learns the outcome only through pchValue and peError, both
    // handed on as received together with the buffer length.
    void GetString(const char* pchSection, const char* pchSettingsKey, char* pchValue,
                   uint32_t unValueLen, vr::EVRSettingsError* peError) override {
        simulation_.getStringSetting(pchSection, pchSettingsKey, pchValue, unValueLen, peError);
    }

    // Has no error pointer to fill, so it logs directly instead of using refused(). The empty
    // literal has static storage, so the returned pointer stays valid.
    const char* GetSettingsErrorNameFromEnum(vr::EVRSettingsError) override {
        simulation_.unsupported("GetSettingsErrorNameFromEnum");
        return "";
    }
    void SetBool(const char*, const char*, bool, vr::EVRSettingsError* peError) override {
        refused("SetBool", peError, vr::VRSettingsError_WriteFailed);
    }
    void SetInt32(const char* pchSection, const char* pchSettingsKey, int32_t nValue,
                  vr::EVRSettingsError* peError) override {
        simulation_.setSetting(pchSection, pchSettingsKey, nValue, peError);
    }
    void SetFloat(const char*, const char*, float, vr::EVRSettingsError* peError) override {
        refused("SetFloat", peError, vr::VRSettingsError_WriteFailed);
    }
    void SetString(const char*, const char*, const char*, vr::EVRSettingsError* peError) override {
        refused("SetString", peError, vr::VRSettingsError_WriteFailed);
    }
    // The false is only a filler that looks like a stored false; the code passed for peError is
    // what marks the read as refused. Refused reads use UnsetSettingHasNoDefault, refused writes
    // and removals WriteFailed.
    bool GetBool(const char*, const char*, vr::EVRSettingsError* peError) override {
        refused("GetBool", peError, vr::VRSettingsError_UnsetSettingHasNoDefault);
        return false;
    }
    float GetFloat(const char*, const char*, vr::EVRSettingsError* peError) override {
        refused("GetFloat", peError, vr::VRSettingsError_UnsetSettingHasNoDefault);
        return 0;
    }
    void RemoveSection(const char*, vr::EVRSettingsError* peError) override {
        refused("RemoveSection", peError, vr::VRSettingsError_WriteFailed);
    }
    void RemoveKeyInSection(const char*, const char*, vr::EVRSettingsError* peError) override {
        refused("RemoveKeyInSection", peError, vr::VRSettingsError_WriteFailed);
    }

  private:
    // Logs the call by name, then hands the error code to reportCode. The code travels as int32_t,
    // to which the vr::EVRSettingsError constants convert implicitly.
    void refused(const char* call, vr::EVRSettingsError* error, int32_t code) {
        simulation_.unsupported(call);
        reportCode(error, code);
    }

    // Held by reference and not owned, so the Simulation must outlive this object.
    Simulation& simulation_;
};

}  // namespace vrsim
