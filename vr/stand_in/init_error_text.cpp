// Names and English texts of the init errors the stand-in knows.
#include <openvr.h>

#include <cstdint>
#include <cstring>

namespace vr {
namespace {

struct InitErrorText {
    int32_t code;
    const char* symbol;
    const char* description;
};

constexpr InitErrorText kInitErrorTexts[] = {
    {VRInitError_None, "VRInitError_None", "No error."},
    {VRInitError_Unknown, "VRInitError_Unknown", "An unknown error."},
    {VRInitError_Init_InterfaceNotFound, "VRInitError_Init_InterfaceNotFound",
     "The runtime does not offer an interface version that the application needs."},
    {VRInitError_Init_HmdNotFound, "VRInitError_Init_HmdNotFound", "No headset was found."},
    {VRInitError_Init_PathRegistryNotFound, "VRInitError_Init_PathRegistryNotFound",
     "The runtime's installation could not be found."},
    {VRInitError_Init_NoServerForBackgroundApp, "VRInitError_Init_NoServerForBackgroundApp",
     "A background application needs the runtime to be running already, and it is not."},
};

constexpr InitErrorText kUnnamed = {0, "unnamed init error",
                                    "An init error that this program does not know."};

// A caller may pass a code that the enum does not name; it is read as its bytes.
const InitErrorText& textOf(const EVRInitError& error) {
    int32_t code = 0;
    static_assert(sizeof error == sizeof code, "an init error is 32 bits wide");
    std::memcpy(&code, &error, sizeof code);
    for (const InitErrorText& text : kInitErrorTexts) {
        if (text.code == code) {
            return text;
        }
    }
    return kUnnamed;
}

}  // namespace

const char* VR_GetVRInitErrorAsSymbol(EVRInitError error) {
    return textOf(error).symbol;
}

const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error) {
    return textOf(error).description;
}

}  // namespace vr
