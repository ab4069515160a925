/*
 * Gives an init error's symbol and English description from one table. Both public functions use
 * the same lookup, so a code without a row gets the fallback text from each and never null. The
 * texts are string literals: the returned pointers stay valid and callers must not free them.
 */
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

// Codes must be unique, as the lookup stops at the first match.
const InitErrorText kInitErrors[] = {
    {VRInitError_None, "VRInitError_None", "No error"},
    {VRInitError_Unknown, "VRInitError_Unknown", "An unknown error occurred"},
    {VRInitError_Init_InterfaceNotFound, "VRInitError_Init_InterfaceNotFound",
     "The runtime does not offer an interface version that the application needs"},
    {VRInitError_Init_HmdNotFound, "VRInitError_Init_HmdNotFound", "No headset was found"},
    {VRInitError_Init_PathRegistryNotFound, "VRInitError_Init_PathRegistryNotFound",
     "The runtime's path registry was not found; the runtime may not be installed"},
    {VRInitError_Init_NoServerForBackgroundApp, "VRInitError_Init_NoServerForBackgroundApp",
     "The runtime is not running, and a background application does not start it"},
};

// Its code is never compared, so the 0 does not clash with VRInitError_None.
const InitErrorText kUnnamed = {0, "an init error without a name",
                                "No description is known for this init error"};

// The caller may pass a code the enum does not name, so the argument is read as its bytes.
const InitErrorText& textOf(const EVRInitError& error) {
    static_assert(sizeof(EVRInitError) == sizeof(int32_t), "an init error is 32 bits wide");
    int32_t code = 0;
    std::memcpy(&code, &error, sizeof code);
    // Code 108 stops at the fourth row; code 2 matches none and falls through to kUnnamed.
    for (const InitErrorText& text : kInitErrors) {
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
