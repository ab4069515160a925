// What the lookup of SteamVR's path registries leaves to each platform.
#pragma once

#include <string>

/// Makes the client library read its path registry from `file` (VR_PATHREG_OVERRIDE), for this
/// process and the programs it starts.
void nameRegistryForTheClientLibrary(const std::string& file);

/// The first folder that the path registry `file` names in its "config": where SteamVR keeps its
/// settings file. Empty when it names none, or the file is no regular file of a path registry's
/// size, or no JSON.
std::string configFolderOf(const std::string& file);

/// Whether VR_OVERRIDE, VR_CONFIG_PATH and VR_LOG_PATH are all set: the client library then
/// needs no registry.
bool runtimeNamedByEnvironment();
