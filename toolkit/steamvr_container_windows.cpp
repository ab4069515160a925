#include "toolkit/steamvr_container.h"

// SteamVR on Windows starts a program wherever it is.
std::optional<HiddenProgram> programHiddenFromSteamVr(const std::string&, SteamKind) {
    return std::nullopt;
}
