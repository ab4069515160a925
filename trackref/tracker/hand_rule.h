// The rule that makes a device a hand's tracker, in the pieces that everything deciding it
// shares: the watcher's scan of the runtime, and the tools that explain its choice.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Devices of this manufacturer are never taken as a hand's tracker.
extern const std::string excludedManufacturer;

/// True when `name` is exactly excludedManufacturer: case-sensitive, the whole name, nothing
/// trimmed.
bool isExcludedManufacturer(std::string_view name);

/// The key, in trackerSettingsSection, of the class wanted of a device of this controller role;
/// null for a role that is neither hand's.
const char* trackerClassKey(int32_t deviceRole);

/// How a device stands for the hand of role `handRole`: the first condition of the rule that it
/// fails, or none.
enum class HandVerdict {
    qualifies,
    /// Its manufacturer is excludedManufacturer.
    excludedManufacturer,
    /// Its role is not the hand's.
    otherRole,
    /// Its device-class property is not the class wanted of its role.
    classMismatch,
};

/// The rule for one device and the hand of role `handRole`. `reads` gives what it knows of the
/// device, each as a std::optional that is none when it cannot tell (the judgement is then none),
/// and is asked only for what the rule still needs, in the rule's order:
///   excludedManufacturer()  true for a device of excludedManufacturer: nothing more is asked;
///   deviceClass()           its device-class property;
///   role()                  its controller role;
///   configuredClass(role, key)  only for a hand's role, whichever hand's: the class configured
///                           under that role's key in trackerSettingsSection; none when no
///                           class is configured at all (nothing qualifies then). The class
///                           wanted of any other role is 0, with nothing asked.
template <typename Reads>
std::optional<HandVerdict> judgeForHand(int32_t handRole, Reads&& reads) {
    const std::optional<bool> excluded = reads.excludedManufacturer();
    if (!excluded) {
        return std::nullopt;
    }
    if (*excluded) {
        return HandVerdict::excludedManufacturer;
    }
    const std::optional<int32_t> deviceClass = reads.deviceClass();
    if (!deviceClass) {
        return std::nullopt;
    }
    const std::optional<int32_t> role = reads.role();
    if (!role) {
        return std::nullopt;
    }
    const char* key = trackerClassKey(*role);
    const std::optional<int32_t> wanted =
        key != nullptr ? reads.configuredClass(*role, key) : std::optional<int32_t>(0);
    if (*role != handRole) {
        return HandVerdict::otherRole;
    }
    if (!wanted || *deviceClass != *wanted) {
        return HandVerdict::classMismatch;
    }
    return HandVerdict::qualifies;
}
