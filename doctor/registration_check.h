// What SteamVR has registered for trackref, as the doctor reads it: whether SteamVR can start the
// program it would start.
#pragma once

#include <optional>
#include <string>

#include "toolkit/steamvr_container.h"

namespace doctor {

struct Registration {
    /// The program SteamVR starts for trackref's app key, as SteamVR gives it.
    std::string program;
    /// Set when SteamVR cannot start that program where it is.
    std::optional<HiddenProgram> hidden;

    bool operator==(const Registration& other) const {
        return program == other.program && hidden.has_value() == other.hidden.has_value();
    }
};

/// trackref's registration with the connected runtime, of SteamVR of `kind`; none when it has
/// none, or offers no applications interface.
std::optional<Registration> readRegistration(SteamKind kind);

}  // namespace doctor
