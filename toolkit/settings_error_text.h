// How the tools write a settings error (EVRSettingsError) that the runtime gave.
#pragma once

#include <cstdint>
#include <string>

/// "VRSettingsError_WriteFailed (2)": the code's name in the API and the code, as init errors are
/// written; "a settings error without a name (9)" for a code that the API does not name.
std::string settingsErrorText(int32_t code);
