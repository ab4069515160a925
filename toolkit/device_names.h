// The device classes and controller roles that the runtime gives as numbers, by name: in words
// beside the number for people ("3 (generic tracker)"), and by the API's own symbol for JSON.
#pragma once

#include <cstdint>
#include <string>

/// "3 (generic tracker)", "1 (headset)"; the number alone for a class the API does not name.
std::string deviceClassText(int32_t deviceClass);
/// The API's name of the class, "TrackedDeviceClass_GenericTracker"; null for another value.
const char* deviceClassSymbol(int32_t deviceClass);
/// The class in words, "generic tracker"; null for a class the API does not name.
const char* deviceClassWords(int32_t deviceClass);

/// "1 (left hand)", "2 (right hand)", "0 (none)"; the number alone for a role the API does not
/// name.
std::string roleText(int32_t role);
/// The API's name of the role, "TrackedControllerRole_LeftHand"; null for another value.
const char* roleSymbol(int32_t role);
/// The role in words, "left hand"; null for a role the API does not name.
const char* roleWords(int32_t role);

/// The hand's name on the tools' command lines, "left" or "right", for its controller role; null
/// for any other role.
const char* handArgument(int32_t role);
/// The controller role of a hand named so on a command line; 0 for any other word.
int32_t roleOfHandArgument(const std::string& name);
