// How the tools write an error code of the API's that the runtime gave: the code's name in the
// API and the code, as init errors are written (init_error_text.h).
#pragma once

#include <cstdint>
#include <string>

/// An EVRSettingsError: "VRSettingsError_WriteFailed (2)"; "a settings error without a name (9)"
/// for a code that the API does not name.
std::string settingsErrorText(int32_t code);

/// An EVRApplicationError: "VRApplicationError_InvalidManifest (107)"; "an application error
/// without a name (150)" for a code that the API does not name.
std::string applicationErrorText(int32_t code);
