/*
 * Checks the number-to-name functions against rows whose numbers are written out as literals. The
 * expected values therefore do not come from the API's enum constants, and a row paired with the
 * wrong constant shows up as a failure.
 */
#include "toolkit/device_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null symbol marks a number without a name, for which the text is the bare number.
struct Row {
    int32_t value;
    std::string text;
    const char* symbol;
};

TEST(DeviceNames, ClassesByNameBesideTheirNumber) {
    const std::vector<Row> rows = {
        {0, "0 (no device)", "TrackedDeviceClass_Invalid"},
        {1, "1 (headset)", "TrackedDeviceClass_HMD"},
        {2, "2 (controller)", "TrackedDeviceClass_Controller"},
        {3, "3 (generic tracker)", "TrackedDeviceClass_GenericTracker"},
        {4, "4 (tracking reference)", "TrackedDeviceClass_TrackingReference"},
        {6, "6", nullptr},
        {-1, "-1", nullptr},
    };
    for (const Row& row : rows) {
        // Adds the row's number to a failure message, since the rows share the same checks.
        SCOPED_TRACE(row.value);
        EXPECT_EQ(deviceClassText(row.value), row.text);
        // Nullness is compared first, so that a missing symbol and an unexpected one both fail;
        // the characters are compared only where a symbol is expected.
        EXPECT_EQ(deviceClassSymbol(row.value) == nullptr, row.symbol == nullptr);
        if (row.symbol != nullptr) {
            EXPECT_STREQ(deviceClassSymbol(row.value), row.symbol);
        }
    }
}

// The two hands, each by its own number: a left/right mix-up shows here.
TEST(DeviceNames, RolesByNameBesideTheirNumber) {
    const std::vector<Row> rows = {
        {0, "0 (none)", "TrackedControllerRole_Invalid"},
        {1, "1 (left hand)", "TrackedControllerRole_LeftHand"},
        {2, "2 (right hand)", "TrackedControllerRole_RightHand"},
        {5, "5 (stylus)", "TrackedControllerRole_Stylus"},
        {9, "9", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(roleText(row.value), row.text);
        EXPECT_EQ(roleSymbol(row.value) == nullptr, row.symbol == nullptr);
        if (row.symbol != nullptr) {
            EXPECT_STREQ(roleSymbol(row.value), row.symbol);
        }
    }
}

TEST(DeviceNames, HandsOnTheCommandLine) {
    EXPECT_STREQ(handArgument(1), "left");
    EXPECT_STREQ(handArgument(2), "right");
    EXPECT_EQ(handArgument(0), nullptr);
    EXPECT_EQ(roleOfHandArgument("left"), 1);
    EXPECT_EQ(roleOfHandArgument("right"), 2);
    // The match is case-sensitive, and 0 is the answer for no hand.
    EXPECT_EQ(roleOfHandArgument("Left"), 0);
}

}  // namespace
