// Which device trackref takes for each hand, and why it takes no other: decided with the
// watcher's own rule over what the doctor read.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "doctor/registration_check.h"
#include "doctor/service_check.h"
#include "doctor/survey.h"
#include "toolkit/steamvr_install.h"
#include "trackref/lock/look.h"

namespace doctor {

/// Why a device is not a hand's tracker. The first condition of the rule that it fails; a
/// device that fails none loses only to a lower index.
enum class NotTakenReason {
    excludedManufacturer,
    otherRole,
    classMismatch,
    higherIndex,
};

struct NotTaken {
    vr::TrackedDeviceIndex_t index = 0;
    NotTakenReason reason = NotTakenReason::otherRole;

    bool operator==(const NotTaken& other) const {
        return index == other.index && reason == other.reason;
    }
};

/// What makes a hand's tracker of a device that its class setting alone keeps from being one.
struct ClassFix {
    vr::TrackedDeviceIndex_t index = 0;
    /// The device's class: what the hand's setting must hold.
    int32_t deviceClass = 0;

    bool operator==(const ClassFix& other) const {
        return index == other.index && deviceClass == other.deviceClass;
    }
};

struct HandDiagnosis {
    int32_t role = 0;
    /// The index trackref reports for the hand; none when no device qualifies.
    std::optional<vr::TrackedDeviceIndex_t> index;
    /// Every other device of the survey, in index order.
    std::vector<NotTaken> notTaken;
    /// For a hand without a tracker whose only obstacle is its class setting: the lowest device
    /// with the hand's role that fails the class alone. None while another device is assigned to
    /// the hand in SteamVR without holding its role, or the device is a controller and the hand
    /// has a class set: the setting would then take a device other than the hand's tracker.
    std::optional<ClassFix> classFix;
};

/// The hand of controller role `handRole` over the survey. A device that the survey does not
/// list has no device behind its index and is never taken.
HandDiagnosis diagnoseHand(int32_t handRole, const Survey& survey);

/// One complete look: the runtime's devices and settings, each hand's choice, the companion
/// service and whether a trackref runs.
struct Checkup {
    /// False when the connection to the runtime failed; then only `initError`, `service` and
    /// `trackref` hold anything.
    bool connected = false;
    /// The EVRInitError of the connection.
    int32_t initError = 0;
    Survey survey;
    HandDiagnosis left;
    HandDiagnosis right;
    ServiceState service;
    /// Whether a trackref runs for this user, as its lock's holder answers.
    RunningTrackref trackref;
    /// trackref's registration with SteamVR, read once; none when there is none.
    std::optional<Registration> registration;
    /// Which SteamVR the doctor connected to, or tried to.
    SteamVrConnection steamVr;

    /// Both hands have a tracker.
    bool bothHandsFound() const { return left.index && right.index; }
};

}  // namespace doctor
