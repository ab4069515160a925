// What differs between the platforms trackref-register runs on.
#pragma once

#include <string>

namespace steamvr {

/// The absolute path of this program's own executable, in UTF-8; empty when the system does
/// not tell.
std::string ownExecutablePath();

/// The manifest member that names the program SteamVR starts on this platform.
const char* manifestBinaryPathMember();

}  // namespace steamvr
