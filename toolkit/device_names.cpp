/*
 * Turns the numbers of device classes and controller roles into text by searching constant tables.
 * The class and role functions hand their own table to one shared search, either directly or
 * through the helper that writes the number beside the words. A separate two-row table is searched
 * in both directions, from role to hand name and back. Nothing here changes after start-up, and
 * the pointers returned are to string literals, so they stay valid for the whole run and are not
 * the caller's to free.
 */
#include "toolkit/device_names.h"

#include <openvr.h>

namespace {

// One row of a table. The value is a plain int32_t, so tables built from different API enums share
// this type and one search.
struct Named {
    int32_t value;
    const char* symbol;
    const char* words;
};

const Named kDeviceClasses[] = {
    {vr::TrackedDeviceClass_Invalid, "TrackedDeviceClass_Invalid", "no device"},
    {vr::TrackedDeviceClass_HMD, "TrackedDeviceClass_HMD", "headset"},
    {vr::TrackedDeviceClass_Controller, "TrackedDeviceClass_Controller", "controller"},
    {vr::TrackedDeviceClass_GenericTracker, "TrackedDeviceClass_GenericTracker", "generic tracker"},
    {vr::TrackedDeviceClass_TrackingReference, "TrackedDeviceClass_TrackingReference",
     "tracking reference"},
    {vr::TrackedDeviceClass_DisplayRedirect, "TrackedDeviceClass_DisplayRedirect",
     "display redirect"},
};

const Named kRoles[] = {
    {vr::TrackedControllerRole_Invalid, "TrackedControllerRole_Invalid", "none"},
    {vr::TrackedControllerRole_LeftHand, "TrackedControllerRole_LeftHand", "left hand"},
    {vr::TrackedControllerRole_RightHand, "TrackedControllerRole_RightHand", "right hand"},
    {vr::TrackedControllerRole_OptOut, "TrackedControllerRole_OptOut", "opted out"},
    {vr::TrackedControllerRole_Treadmill, "TrackedControllerRole_Treadmill", "treadmill"},
    {vr::TrackedControllerRole_Stylus, "TrackedControllerRole_Stylus", "stylus"},
};

struct HandArgument {
    const char* name;
    int32_t role;
};

// The hands by the names the tools' command lines take.
const HandArgument kHandArguments[] = {
    {"left", vr::TrackedControllerRole_LeftHand},
    {"right", vr::TrackedControllerRole_RightHand},
};

// Taking the array by reference lets the compiler deduce its length, so a row added to a table is
// searched with no count to update. The result points into the table itself, and null means no row
// has the value.
template <size_t Count>
const Named* find(const Named (&table)[Count], int32_t value) {
    for (const Named& named : table) {
        if (named.value == value) {
            return &named;
        }
    }
    return nullptr;
}

template <size_t Count>
std::string text(const Named (&table)[Count], int32_t value) {
    const Named* named = find(table, value);
    const std::string number = std::to_string(value);
    // For role 2 this gives "2" + " (" + "right hand" + ")"; for 9, which has no row, just "9".
    return named != nullptr ? number + " (" + named->words + ")" : number;
}

}  // namespace

std::string deviceClassText(int32_t deviceClass) {
    return text(kDeviceClasses, deviceClass);
}

const char* deviceClassSymbol(int32_t deviceClass) {
    const Named* named = find(kDeviceClasses, deviceClass);
    return named != nullptr ? named->symbol : nullptr;
}

std::string roleText(int32_t role) {
    return text(kRoles, role);
}

const char* deviceClassWords(int32_t deviceClass) {
    const Named* named = find(kDeviceClasses, deviceClass);
    return named != nullptr ? named->words : nullptr;
}

const char* roleWords(int32_t role) {
    const Named* named = find(kRoles, role);
    return named != nullptr ? named->words : nullptr;
}

const char* roleSymbol(int32_t role) {
    const Named* named = find(kRoles, role);
    return named != nullptr ? named->symbol : nullptr;
}

// Role 5 (stylus) has a row in kRoles but none here, so it gives null like an unknown number.
const char* handArgument(int32_t role) {
    for (const HandArgument& hand : kHandArguments) {
        if (hand.role == role) {
            return hand.name;
        }
    }
    return nullptr;
}

int32_t roleOfHandArgument(const std::string& name) {
    for (const HandArgument& hand : kHandArguments) {
        // One side is a std::string, so this compares characters, exactly and with case.
        if (name == hand.name) {
            return hand.role;
        }
    }
    return vr::TrackedControllerRole_Invalid;
}
