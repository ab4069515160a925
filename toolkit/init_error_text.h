// How the tools write an init error that the runtime gave, in one line.
#pragma once

#include <cstdint>
#include <string>

/// "VRInitError_Init_HmdNotFound (108): Hmd Not Found": the client library's name of the code,
/// the code, and its English text without the code that the text may repeat at its end; for a
/// code the library has no name for, "an init error without a name (code)". No final stop.
std::string initErrorText(int32_t code);

/// What a user can do about an init error, where the tools know: a sentence that starts with a
/// blank and ends in a stop, such as " SteamVR is not running: start it, then run this again.";
/// empty for any other code.
std::string initErrorHint(int32_t code);
