/*
 * Checks the doctor's wording against literal strings. Class settings and properties are built by
 * hand and passed straight to the wording functions. The reasons a device is not taken go a longer
 * way: checkup() makes a whole Checkup from a few devices, then explain() looks the device up in
 * one hand's diagnosis and has it worded, so those rows depend on what the diagnosis holds as well
 * as on the phrases. Connection failures are matched at their start, at their end or by a
 * fragment, not as whole lines.
 */
#include "doctor/wording.h"

#include <gtest/gtest.h>

#include "tests/checkup_fixture.h"
#include "tests/hand_roles.h"

namespace doctor {
namespace {

using namespace testing_checkup;

TEST(Wording, SettingsAndProperties) {
    EXPECT_EQ(classSettingText(stored(3)), "3 (generic tracker)");
    EXPECT_EQ(classSettingText(stored(0)), "0 (no device)");
    // A value without a name shows as the bare number, with no brackets after it.
    EXPECT_EQ(classSettingText(stored(7)), "7");
    // Not the same as a stored 0: both read as 0, but the words must tell them apart.
    EXPECT_EQ(classSettingText(kNotSet), "not set (reads as 0)");
    // Builds a setting whose reading gave an error. A null `text` leaves the field as constructed,
    // which stands for a key that cannot be read as a text either; the check is needed because a
    // string must not be assigned from a null pointer.
    const auto unreadable = [](int32_t value, int32_t error, const char* text) {
        ClassSetting setting;
        setting.value = value;
        setting.error = error;
        if (text != nullptr) {
            setting.text = text;
        }
        return setting;
    };
    struct Row {
        const char* name;
        ClassSetting setting;
        std::string text;
    };
    // The first row holds the text "3", which must not pass for class 3: it reads as 0. The last
    // row pairs its error with the value 7 instead of 0, which shows that "reads as" prints the
    // setting's value and not a fixed zero.
    const std::vector<Row> rows = {
        {"a class in quotes", unreadable(0, vr::VRSettingsError_UnsetSettingHasNoDefault, "3"),
         "the text \"3\", not a number (reads as 0)"},
        {"a named error, the key readable as a text",
         unreadable(0, vr::VRSettingsError_ReadFailed, "x"),
         "not readable (VRSettingsError_ReadFailed (3); it holds the text \"x\"; reads as 0)"},
        {"an unnamed error, no text either", unreadable(7, 9, nullptr),
         "not readable (a settings error without a name (9); it cannot be read as a text either; "
         "reads as 7)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(classSettingText(row.setting), row.text);
    }
    // No setting at all, as opposed to kNotSet, which is a setting without a stored value.
    EXPECT_EQ(classSettingText(std::nullopt), "unknown: the runtime offers no settings");

    // One object goes through the error cases in turn, so each step changes only what it needs;
    // tooLong stays set from the step that sets it until the whole object is replaced below.
    PropertyString property;
    property.error = vr::TrackedProp_UnknownProperty;
    EXPECT_EQ(propertyText(property), "-");
    property.error = vr::TrackedProp_InvalidDevice;
    EXPECT_EQ(propertyText(property), "(invalid device)");
    property.error = 1000;
    EXPECT_EQ(propertyText(property), "(error 1000)");
    property.error = vr::TrackedProp_BufferTooSmall;
    property.tooLong = true;
    EXPECT_EQ(propertyText(property), "(too long)");
    // Replacing the whole object clears the error and tooLong, so the value itself is worded. The
    // escape and bell bytes must come out as the visible characters \x1B and \x07, while the
    // printable "]0;x" between them stays as it is.
    property = {std::string("Acme\x1b]0;x\x07"), 0, false};
    EXPECT_EQ(propertyText(property), "Acme\\x1B]0;x\\x07");
}

// One row of the table: `hand` selects the diagnosis to search and `index` the device in it whose
// explanation is compared.
struct ExplanationCase {
    const char* name;
    Checkup checkup;
    int32_t hand;
    uint32_t index;
    std::string explanation;
};

// Works on its own copy and changes only the SteamVR assignment. The role given to device() stays,
// so a row can have a device assigned to a hand while its role is still 0.
DeviceFacts assignedInSteamvr(DeviceFacts facts, const char* trackerRole) {
    facts.steamvrTrackerRole = trackerRole;
    return facts;
}

const char* const kLeftAssignment = "TrackerRole_Handed,TrackedControllerRole_LeftHand";
const char* const kRightAssignment = "TrackerRole_Handed,TrackedControllerRole_RightHand";

// The explanation for the device at `index` in one hand's diagnosis. "taken" comes back whenever
// that hand's notTaken list lacks the index, so a row that names a device the checkup does not
// contain fails with "taken" too.
std::string explain(const Checkup& checkup, int32_t hand, uint32_t index) {
    const HandDiagnosis& diagnosis = hand == kLeft ? checkup.left : checkup.right;
    for (const NotTaken& notTaken : diagnosis.notTaken) {
        if (notTaken.index == index) {
            return notTakenExplanation(notTaken, diagnosis, checkup);
        }
    }
    return "taken";
}

// The device() arguments are index, role and class, then optionally the maker. The excluded rows
// have the right role and class, so the maker alone rules them out. In the higher-index rows
// devices 3 and 8 both match, and 8 is explained by the lower index 3. For a device with role 0,
// the wording turns on whether SteamVR assigns it to the hand being asked about: a left assignment
// seen from the left speaks of who holds the role, while a right assignment seen from the left is
// quoted as it stands.
TEST(Wording, EachReasonForEachHand) {
    const std::vector<ExplanationCase> rows = {
        {"left: excluded", checkup({device(2, kLeft, 3, "Gantrix")}), kLeft, 2,
         "made by \"Gantrix\", whose devices trackref never takes"},
        {"right: excluded", checkup({device(2, kRight, 3, "Gantrix")}), kRight, 2,
         "made by \"Gantrix\", whose devices trackref never takes"},
        {"left: the other hand's role", checkup({device(4, kRight, 3)}), kLeft, 4,
         "its role is 2 (right hand), not 1 (left hand)"},
        {"right: the other hand's role", checkup({device(4, kLeft, 3)}), kRight, 4,
         "its role is 1 (left hand), not 2 (right hand)"},
        {"left: no role, assigned in SteamVR, no holder known",
         checkup({assignedInSteamvr(device(4, 0, 3), kLeftAssignment)}), kLeft, 4,
         "assigned to the left hand in SteamVR, but its role is 0: a controller may hold the "
         "left-hand role"},
        {"right: no role, assigned in SteamVR, no holder known",
         checkup({assignedInSteamvr(device(4, 0, 3), kRightAssignment)}), kRight, 4,
         "assigned to the right hand in SteamVR, but its role is 0: a controller may hold the "
         "right-hand role"},
        {"left: assigned, and a controller holds the role",
         checkup({device(1, kLeft, 2), assignedInSteamvr(device(4, 0, 3), kLeftAssignment)}), kLeft,
         4,
         "assigned to the left hand in SteamVR, but its role is 0: index 1 holds the left-hand "
         "role"},
        {"right: assigned, and a controller holds the role",
         checkup({device(1, kRight, 2), assignedInSteamvr(device(4, 0, 3), kRightAssignment)}),
         kRight, 4,
         "assigned to the right hand in SteamVR, but its role is 0: index 1 holds the right-hand "
         "role"},
        {"left: assigned to the other hand in SteamVR",
         checkup({assignedInSteamvr(device(4, 0, 3), kRightAssignment)}), kLeft, 4,
         "its role is 0 (none), not 1 (left hand); SteamVR assigns it "
         "\"TrackerRole_Handed,TrackedControllerRole_RightHand\""},
        {"right: assigned to no hand in SteamVR",
         checkup({assignedInSteamvr(device(4, 0, 3), "TrackerRole_Waist")}), kRight, 4,
         "its role is 0 (none), not 2 (right hand); SteamVR assigns it \"TrackerRole_Waist\""},
        {"left: class mismatch", checkup({device(3, kLeft, 2)}), kLeft, 3,
         "its class is 2 (controller), but left_tracker_class is 3 (generic tracker)"},
        {"right: class mismatch", checkup({device(3, kRight, 2)}), kRight, 3,
         "its class is 2 (controller), but right_tracker_class is 3 (generic tracker)"},
        {"left: class against a setting not set", checkup({device(3, kLeft, 3)}, kNotSet), kLeft, 3,
         "its class is 3 (generic tracker), but left_tracker_class is not set (reads as 0)"},
        {"right: class against a setting not set",
         checkup({device(3, kRight, 3)}, stored(3), kNotSet), kRight, 3,
         "its class is 3 (generic tracker), but right_tracker_class is not set (reads as 0)"},
        {"left: no settings at all", checkup({device(3, kLeft, 3)}, std::nullopt, std::nullopt),
         kLeft, 3,
         "its class is 3 (generic tracker), but the runtime offers no settings, so no class is "
         "wanted"},
        {"left: higher index", checkup({device(3, kLeft, 3), device(8, kLeft, 3)}), kLeft, 8,
         "qualifies too, but index 3 is lower"},
        {"right: higher index", checkup({device(3, kRight, 3), device(8, kRight, 3)}), kRight, 8,
         "qualifies too, but index 3 is lower"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(explain(row.checkup, row.hand, row.index), row.explanation);
    }
}

/// A failed connection through no registry, as the environment named the runtime.
SteamVrConnection failedWith(int32_t code) {
    SteamVrConnection connection;
    connection.initError = code;
    return connection;
}

TEST(Wording, ConnectionFailureNamesTheErrorAndWhatToDo) {
    const std::string line = connectionFailure(failedWith(121));
    // rfind with position 0 can match only at the very start, so this is a prefix test; what lies
    // between this prefix and the hint is left unchecked.
    EXPECT_EQ(line.rfind("trackref-doctor: cannot connect to the VR runtime: "
                         "VRInitError_Init_NoServerForBackgroundApp (121): Not starting vrserver "
                         "for background app.",
                         0),
              0u)
        << line;
    const std::string hint = ". SteamVR is not running: start it, then run this again.";
    // Fatal on purpose: with a shorter line the unsigned subtraction below would wrap round, and
    // substr would throw instead of reporting a mismatch.
    ASSERT_GT(line.size(), hint.size());
    EXPECT_EQ(line.substr(line.size() - hint.size()), hint) << line;
    // A code without a name still shows its number, gets no hint to start SteamVR, and the line
    // still ends in a full stop.
    const std::string other = connectionFailure(failedWith(9999));
    EXPECT_NE(other.find("an init error without a name (9999)"), std::string::npos) << other;
    EXPECT_EQ(other.find("start it"), std::string::npos) << other;
    EXPECT_EQ(other.back(), '.');
}

// The hints are trackref-register's too: no code gets one there and none here.
TEST(Wording, ConnectionFailureGivesTheToolsHintForEachCode) {
    // The leading full stop belongs to the expected text: it closes the error's description before
    // the hint begins.
    const std::string notInstalled =
        ". SteamVR does not seem to be installed for this user: install it and start it once, "
        "then run this again.";
    for (const int32_t code : {100, 110}) {
        SCOPED_TRACE(code);
        const std::string line = connectionFailure(failedWith(code));
        ASSERT_GT(line.size(), notInstalled.size());
        EXPECT_EQ(line.substr(line.size() - notInstalled.size()), notInstalled) << line;
    }
}

}  // namespace
}  // namespace doctor
