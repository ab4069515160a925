// The hands as the tests name them: the runtime's controller roles, which trackref itself uses,
// and the two-row table of hands, by which a row written for the left hand runs for both.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <ostream>

constexpr int32_t kLeft = vr::TrackedControllerRole_LeftHand;
constexpr int32_t kRight = vr::TrackedControllerRole_RightHand;

struct Hand {
    const char* name;
    int32_t role;
};

inline void PrintTo(const Hand& hand, std::ostream* out) {
    *out << hand.name;
}

/// Every hand. A row is written for the left hand and runs for each, mirrored for the right.
constexpr Hand kHands[] = {{"Left", kLeft}, {"Right", kRight}};

/// A role of a row written for the left hand, as `hand` meets it: for the right hand the two
/// hands' roles change sides; a role of neither hand stays.
constexpr int32_t mirroredFor(const Hand& hand, int32_t role) {
    if (hand.role == kLeft) {
        return role;
    }
    return role == kLeft ? kRight : role == kRight ? kLeft : role;
}
