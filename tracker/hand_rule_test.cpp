/*
 * Checks the hand rule through tables of cases, each row traced so that a failure names it. Where
 * the rule takes a callback, the test passes a lambda that records its calls, so that what was
 * asked, and in which order, is checked along with the result. No runtime is needed: the lambdas
 * stand in for the settings and the devices, and the rest takes plain values.
 */
#include "hand_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr int32_t kLeft = vr::TrackedControllerRole_LeftHand;
constexpr int32_t kRight = vr::TrackedControllerRole_RightHand;

struct NameCase {
    // A view, not a C string, so that a row can give its length: the 9 in the NUL case covers
    // "Gantrix", the NUL and the x. Cut at the NUL, that name would wrongly equal the excluded
    // one.
    std::string_view name;
    bool excluded;
};

TEST(HandRule, ExcludesExactlyTheOneManufacturerName) {
    const std::vector<NameCase> rows = {
        {"Gantrix", true},   {"gantrix", false},         {"GANTRIX", false},  {"Gantrix ", false},
        {" Gantrix", false}, {"Gantri", false},          {"Gantrixx", false}, {"", false},
        {"Acme", false},     {{"Gantrix\0x", 9}, false},  // a NUL inside is part of the name
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(isExcludedManufacturer(row.name), row.excluded);
    }
}

struct HandKeyCase {
    const char* hand;
    int32_t role;
    const char* key;
};

TEST(HandRule, EachHandsRoleHasItsOwnKey) {
    const std::vector<HandKeyCase> rows = {
        {"left", kLeft, "left_tracker_class"},
        {"right", kRight, "right_tracker_class"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hand);
        ASSERT_NE(trackerClassKey(row.role), nullptr);
        EXPECT_STREQ(trackerClassKey(row.role), row.key);
        // Comparing the whole list proves that the hand's own key was read, exactly once, and the
        // other hand's not at all.
        std::vector<std::string> asked;
        const int32_t wanted = wantedClass(row.role, [&](const char* key) {
            asked.push_back(key);
            return 3;
        });
        EXPECT_EQ(wanted, 3);
        EXPECT_EQ(asked, std::vector<std::string>{row.key});
    }
}

TEST(HandRule, RolesOfNeitherHandWantClassZeroWithNothingRead) {
    // 0 and 3 lie directly on either side of the two hand roles, 1 and 2; the others would index
    // far outside an array of names.
    for (const int32_t role : {0, 3, -1, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(trackerClassKey(role), nullptr);
        bool asked = false;
        // The callback's return type becomes wantedClass's own, so its `return 0` arrives here as
        // an optional holding 0. An empty optional would not compare equal to 0.
        const std::optional<int32_t> wanted = wantedClass(role, [&](const char*) {
            asked = true;
            return std::optional<int32_t>(7);
        });
        EXPECT_EQ(wanted, 0);
        EXPECT_FALSE(asked);
    }
}

struct MatchCase {
    const char* name;
    int32_t handRole;
    int32_t deviceRole;
    int32_t deviceClass;
    int32_t wanted;
    HandMatch expected;
};

// The rows failing on both role and class pin the order of the checks: otherRole must win. Class 0
// and INT32_MIN show that no class value is special.
TEST(HandRule, MatchForEachHand) {
    const std::vector<MatchCase> rows = {
        {"left: its own", kLeft, kLeft, 3, 3, HandMatch::qualifies},
        {"right: its own", kRight, kRight, 3, 3, HandMatch::qualifies},
        {"left: the right hand's device", kLeft, kRight, 3, 3, HandMatch::otherRole},
        {"right: the left hand's device", kRight, kLeft, 3, 3, HandMatch::otherRole},
        {"left: no role", kLeft, 0, 3, 3, HandMatch::otherRole},
        {"right: no role", kRight, 0, 3, 3, HandMatch::otherRole},
        {"left: another class", kLeft, kLeft, 2, 3, HandMatch::classMismatch},
        {"right: another class", kRight, kRight, 2, 3, HandMatch::classMismatch},
        {"left: the role fails first", kLeft, kRight, 2, 3, HandMatch::otherRole},
        {"right: the role fails first", kRight, kLeft, 2, 3, HandMatch::otherRole},
        {"left: class 0 wanted and had", kLeft, kLeft, 0, 0, HandMatch::qualifies},
        {"right: extreme class", kRight, kRight, INT32_MIN, INT32_MIN, HandMatch::qualifies},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(matchForHand(row.handRole, row.deviceRole, row.deviceClass, row.wanted),
                  row.expected);
    }
}

struct LowestCase {
    const char* name;
    std::vector<uint32_t> qualifying;
    // With 9 qualifying and 4 unknown, the search asks 1 to 4 and ends without a find, although 9
    // would have qualified.
    std::optional<uint32_t> unknownAt;  // the index at which it cannot tell
    std::optional<uint32_t> expected;
    std::vector<uint32_t> lastAsked;  // the last index asked, as a one-element list
};

TEST(HandRule, LowestQualifyingIndexAsksUpwardsFromOneAndStopsAtTheFirstAnswer) {
    const std::vector<LowestCase> rows = {
        {"lowest of two", {9, 3}, std::nullopt, 3, {3}},
        {"index 0 never asked", {0}, std::nullopt, std::nullopt, {63}},
        {"index 63 found", {63}, std::nullopt, 63, {63}},
        {"none qualifies", {}, std::nullopt, std::nullopt, {63}},
        {"cannot tell before the find", {9}, 4, std::nullopt, {4}},
        {"found before it cannot tell", {2}, 4, 2, {2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> asked;
        const auto found = lowestQualifyingIndex([&](uint32_t index) -> std::optional<bool> {
            asked.push_back(index);
            // An empty unknownAt equals no index, so rows without one never take this branch.
            if (row.unknownAt == index) {
                return std::nullopt;
            }
            return std::find(row.qualifying.begin(), row.qualifying.end(), index) !=
                   row.qualifying.end();
        });
        EXPECT_EQ(found, row.expected);
        // Must be fatal, since front() and back() of an empty vector are undefined.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), 1u);
        // Starting at 1 and rising by one, the sequence is fully fixed by its last index: for {9,
        // 3} it is 1, 2, 3.
        for (size_t i = 1; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i], asked[i - 1] + 1) << "in increasing order, none skipped";
        }
        EXPECT_EQ(std::vector<uint32_t>{asked.back()}, row.lastAsked);
    }
}

}  // namespace
