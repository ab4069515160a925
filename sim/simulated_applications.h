// The simulated runtime's applications interface; only the runtime itself includes this.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <cstring>

#include "simulated_runtime.h"

namespace vrsim {

// Holds no state of its own: each call is handed to the runtime, which answers and logs it. The
// work left here is converting between the API's enums and the int32_t codes the runtime uses.
// Error pointers and buffers pass through unchanged, null included.
class SimulatedRuntime::Applications final : public vr::IVRApplications {
  public:
    explicit Applications(SimulatedRuntime& runtime) : runtime_(runtime) {}

    vr::EVRApplicationError AddApplicationManifest(const char* pchApplicationManifestFullPath,
                                                   bool bTemporary) override {
        return static_cast<vr::EVRApplicationError>(
            runtime_.addApplicationManifest(pchApplicationManifestFullPath, bTemporary));
    }
    vr::EVRApplicationError RemoveApplicationManifest(
        const char* pchApplicationManifestFullPath) override {
        return static_cast<vr::EVRApplicationError>(
            runtime_.removeApplicationManifest(pchApplicationManifestFullPath));
    }
    bool IsApplicationInstalled(const char* pchAppKey) override {
        return runtime_.isApplicationInstalled(pchAppKey);
    }
    vr::EVRApplicationError SetApplicationAutoLaunch(const char* pchAppKey,
                                                     bool bAutoLaunch) override {
        return static_cast<vr::EVRApplicationError>(
            runtime_.setApplicationAutoLaunch(pchAppKey, bAutoLaunch));
    }
    bool GetApplicationAutoLaunch(const char* pchAppKey) override {
        return runtime_.getApplicationAutoLaunch(pchAppKey);
    }
    uint32_t GetApplicationPropertyString(const char* pchAppKey,
                                          vr::EVRApplicationProperty eProperty,
                                          char* pchPropertyValueBuffer,
                                          uint32_t unPropertyValueBufferLen,
                                          vr::EVRApplicationError* peError) override {
        return runtime_.getApplicationPropertyString(
            pchAppKey, code(eProperty), pchPropertyValueBuffer, unPropertyValueBufferLen, peError);
    }
    bool GetApplicationPropertyBool(const char* pchAppKey, vr::EVRApplicationProperty eProperty,
                                    vr::EVRApplicationError* peError) override {
        return runtime_.getApplicationPropertyBool(pchAppKey, code(eProperty), peError);
    }

  private:
    // A caller may pass a property id the enum does not name; it is read as its bytes.
    static int32_t code(const vr::EVRApplicationProperty& property) {
        // The copy below takes exactly sizeof value bytes: a wider enum would be cut short, a
        // narrower one read past its end.
        static_assert(sizeof property == sizeof(int32_t), "a property id is 32 bits wide");
        int32_t value = 0;
        // Copying the bytes avoids loading the id as the enum, whose range the compiler may rely
        // on. The id 5, which names no property, arrives as 5 and can be refused with
        // InvalidParameter.
        std::memcpy(&value, &property, sizeof value);
        return value;
    }

    // Not owned; the runtime has to outlive this object.
    SimulatedRuntime& runtime_;
};

}  // namespace vrsim
