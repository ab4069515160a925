// The installer's Start menu entry "Register trackref with SteamVR", which it leaves when it could
// not register trackref: it has done its work once trackref is registered, whoever registered it.
#pragma once

#include <string>

namespace registrar {

/// Removes the entry when `registeredProgram` (absolute, UTF-8) is the program of the folder the
/// installer installed; true when it removed it. Nothing to do where there is no installer
/// (Linux).
bool removeRegisterEntry(const std::string& registeredProgram);

}  // namespace registrar
