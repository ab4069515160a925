#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>

#include "trackref/report/service_endpoints.h"

/// The compact JSON message that tells the service which device index carries the tracker of
/// the hand with this role, with the class the runtime gives that device now.
std::string trackingReferenceBody(vr::TrackedDeviceIndex_t index, int32_t role);

/// POSTs the message to the local service's "/tracking_reference", once; the outcome is
/// ignored.
void reportTrackingReference(vr::TrackedDeviceIndex_t index, int32_t role);

/// The hands' tracker-found handlers.
inline constexpr auto leftHandHandler = [](vr::TrackedDeviceIndex_t index) {
    reportTrackingReference(index, vr::TrackedControllerRole_LeftHand);
};
inline constexpr auto rightHandHandler = [](vr::TrackedDeviceIndex_t index) {
    reportTrackingReference(index, vr::TrackedControllerRole_RightHand);
};
