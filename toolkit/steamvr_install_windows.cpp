#include <cstdlib>
#include <filesystem>

#include "toolkit/steamvr_install.h"
#include "toolkit/steamvr_install_platform.h"

// Windows has one kind of Steam, and the client library finds its registry by itself: under
// %LOCALAPPDATA%\openvr, or where VR_PATHREG_OVERRIDE says; that one is all there is to find.
SteamVrInstalls lookForSteamVr() {
    SteamVrInstalls installs;
    installs.runtimeNamed = runtimeNamedByEnvironment();
    const char* localAppData = std::getenv("LOCALAPPDATA");
    if (localAppData != nullptr) {
        installs.hostRegistry = std::string(localAppData) + "\\openvr\\openvrpaths.vrpath";
    }
    const char* named = std::getenv("VR_PATHREG_OVERRIDE");
    installs.registryNamed = named != nullptr && *named != '\0';
    const std::string file = installs.registryNamed ? named : installs.hostRegistry;
    std::error_code error;
    if (!file.empty() && std::filesystem::exists(std::filesystem::u8path(file), error)) {
        installs.registries.push_back(PathRegistry{SteamKind::kHost, file, configFolderOf(file)});
    }
    return installs;
}

std::string flatpakSteamFolder() {
    return "";
}

// What the lookup finds is what the library finds by itself.
void nameRegistryForTheClientLibrary(const std::string&) {}
