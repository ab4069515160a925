/*
 * Tests the hand rule without a runtime. RecordingReads stands in for the device: it answers from
 * plain fields and logs each question, so a test can check the verdict and also which reads were
 * made, and in what order. Its defaults describe a left-hand device that qualifies, and each test
 * changes only the fields it is about. judgeForHand takes the reads by forwarding reference, so a
 * named object is used in place and its log can be inspected after the call.
 */
#include "trackref/tracker/hand_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/hand_roles.h"

namespace {

struct NameCase {
    std::string_view name;
    bool excluded;
};

TEST(HandRule, ExcludesExactlyTheOneManufacturerName) {
    // The row with the inner NUL gives its length, 9, explicitly. Built from the literal alone,
    // the string_view would end at the NUL and equal the excluded name.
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

/// A device as the rule reads it, each read recorded; from read number `goneAt` on (0: the
/// manufacturer, 1: the class, 2: the role, 3: the setting) the runtime cannot tell.
struct RecordingReads {
    bool excludedName = false;
    int32_t propertyClass = 3;
    int32_t deviceRole = kLeft;
    // None means that no class is configured at all, which differs from a configured class of 0.
    std::optional<int32_t> configured = 3;
    // Reads are numbered 0 to 3, so 4 lies past the last one and no read fails by default.
    int goneAt = 4;
    std::vector<std::string> asked;

    template <typename Value>
    std::optional<Value> answer(const std::string& what, Value value) {
        // The log's size before this read is added is the read's own number. With goneAt 1, the
        // manufacturer read sees 0 and answers, while the class read sees 1 and gives none.
        const bool gone = static_cast<int>(asked.size()) >= goneAt;
        // Logged even when the answer is none, so an expected list ends with the read that failed.
        asked.push_back(what);
        return gone ? std::nullopt : std::optional<Value>(value);
    }
    std::optional<bool> excludedManufacturer() { return answer("manufacturer", excludedName); }
    std::optional<int32_t> deviceClass() { return answer("class", propertyClass); }
    std::optional<int32_t> role() { return answer("role", deviceRole); }
    // Does not go through answer(): the configured value is already optional, and its none has to
    // reach the rule as it is.
    std::optional<int32_t> configuredClass(int32_t ofRole, const char* key) {
        // Catches a rule that would pair one hand's role with the other hand's key.
        EXPECT_STREQ(key, trackerClassKey(ofRole));
        const bool gone = static_cast<int>(asked.size()) >= goneAt;
        asked.push_back(std::string("setting ") + key);
        return gone ? std::nullopt : configured;
    }
};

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
        // A fresh object for each row, since the log only grows and goneAt counts from its start.
        RecordingReads device;
        device.deviceRole = row.role;
        EXPECT_EQ(judgeForHand(row.role, device), HandVerdict::qualifies);
        EXPECT_EQ(device.asked, (std::vector<std::string>{"manufacturer", "class", "role",
                                                          std::string("setting ") + row.key}));
    }
}

TEST(HandRule, RolesOfNeitherHandWantClassZeroWithNothingRead) {
    for (const int32_t role : {0, 3, -1, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(trackerClassKey(role), nullptr);
        for (const int32_t hand : {kLeft, kRight}) {
            RecordingReads device;
            device.deviceRole = role;
            // Class 0 is just what such a role wants, so the class agrees and the role alone
            // decides the verdict.
            device.propertyClass = 0;
            EXPECT_EQ(judgeForHand(hand, device), HandVerdict::otherRole);
            // The list has no setting entry: the null key makes the rule take 0 without asking.
            EXPECT_EQ(device.asked, (std::vector<std::string>{"manufacturer", "class", "role"}));
        }
    }
}

/// A device as the left hand's rule meets it; run for both hands, mirrored for the right.
struct MatchCase {
    const char* name;
    int32_t deviceRole;
    int32_t deviceClass;
    std::optional<int32_t> wanted;  // none: no class configured at all
    HandVerdict expected;
};

TEST(HandRule, MatchForEachHand) {
    // Two orders matter here. With role and class both wrong the verdict is otherRole, because the
    // role is compared first. With no class configured, a device of class 0 is still a
    // classMismatch: the missing setting must not pass for a wanted 0.
    const std::vector<MatchCase> rows = {
        {"its own", kLeft, 3, 3, HandVerdict::qualifies},
        {"the other hand's device", kRight, 3, 3, HandVerdict::otherRole},
        {"no role", 0, 3, 3, HandVerdict::otherRole},
        {"another class", kLeft, 2, 3, HandVerdict::classMismatch},
        {"the role fails first", kRight, 2, 3, HandVerdict::otherRole},
        {"class 0 wanted and had", kLeft, 0, 0, HandVerdict::qualifies},
        {"extreme class", kLeft, INT32_MIN, INT32_MIN, HandVerdict::qualifies},
        {"no class configured", kLeft, 0, std::nullopt, HandVerdict::classMismatch},
        {"no class configured, the other hand's device", kRight, 0, std::nullopt,
         HandVerdict::otherRole},
    };
    for (const Hand& hand : kHands) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(hand.name) + ": " + row.name);
            RecordingReads device;
            // Rows are written for the left hand. For the right hand a row's kLeft has to become
            // kRight, or the qualifying rows would fail; class and setting are the same for both.
            device.deviceRole = mirroredFor(hand, row.deviceRole);
            device.propertyClass = row.deviceClass;
            device.configured = row.wanted;
            EXPECT_EQ(judgeForHand(hand.role, device), row.expected);
        }
    }
}

TEST(HandRule, ReadsOnlyWhatTheRuleStillNeeds) {
    struct Row {
        const char* name;
        bool excluded;
        int goneAt;
        std::optional<HandVerdict> expected;
        std::vector<std::string> asked;
    };
    // A failed read ends the judgement with none, not with a verdict. The excluded row keeps
    // goneAt at 4, so its single read shows that the exclusion itself stops the questions. With
    // goneAt 2, name and class answer and the role does not, which leaves three entries.
    const std::vector<Row> rows = {
        {"excluded: only the name", true, 4, HandVerdict::excludedManufacturer, {"manufacturer"}},
        {"gone at the name", false, 0, std::nullopt, {"manufacturer"}},
        {"gone at the class", false, 1, std::nullopt, {"manufacturer", "class"}},
        {"gone at the role", false, 2, std::nullopt, {"manufacturer", "class", "role"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingReads device;
        device.excludedName = row.excluded;
        device.goneAt = row.goneAt;
        EXPECT_EQ(judgeForHand(kLeft, device), row.expected);
        EXPECT_EQ(device.asked, row.asked);
    }
}

}  // namespace
