// The hands as the tests name them: the runtime's controller roles, which trackref itself uses.
#pragma once

#include <openvr.h>

#include <cstdint>

constexpr int32_t kLeft = vr::TrackedControllerRole_LeftHand;
constexpr int32_t kRight = vr::TrackedControllerRole_RightHand;
