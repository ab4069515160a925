/*
 * Checks which device each hand takes and the reason given for each device it passes over. The
 * first tests are tables of hand-built surveys that go through expectDiagnosis, which compares the
 * whole result with the row. The last test has no expected indices: it connects to a simulated
 * runtime, lets the doctor survey it and the watcher scan it, and requires the same answer from
 * both. A change to the rule therefore shows in the tables, while a difference in how the two
 * sides read a runtime shows in the last test.
 */
#include "doctor/diagnosis.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/checkup_fixture.h"
#include "tests/connected_runtime.h"
#include "tests/hand_roles.h"
#include "trackref/tracker/scan_pass.h"

namespace doctor {
namespace {

using namespace testing_checkup;

using Reason = NotTakenReason;

// `expected` is the index the hand must take, none when no device qualifies; `notTaken` lists the
// survey's other devices in index order.
struct HandCase {
    const char* name;
    Survey survey;
    int32_t hand;
    std::optional<uint32_t> expected;
    std::vector<NotTaken> notTaken;
};

void expectDiagnosis(const HandCase& row) {
    SCOPED_TRACE(row.name);
    const HandDiagnosis diagnosis = diagnoseHand(row.hand, row.survey);
    EXPECT_EQ(diagnosis.role, row.hand);
    EXPECT_EQ(diagnosis.index, row.expected);
    // Vector equality: order, length and reasons must all match, so a device left out of a row
    // fails it just as a wrong reason does.
    EXPECT_EQ(diagnosis.notTaken, row.notTaken);
}

TEST(Diagnosis, EachHandTakesItsOwnTracker) {
    // Index 4 is the lower one but holds the right role, so the left hand passes it over and takes
    // 6: an index counts only among devices that qualify.
    const Survey both = survey({device(4, kRight, 3), device(6, kLeft, 3)});
    const std::vector<HandCase> rows = {
        {"left", both, kLeft, 6, {{4, Reason::otherRole}}},
        {"right", both, kRight, 4, {{6, Reason::otherRole}}},
    };
    for (const auto& row : rows) {
        expectDiagnosis(row);
    }
}

TEST(Diagnosis, EachHandUsesItsOwnClassSetting) {
    // The left hand's setting comes first, then the right's. With left 2 and right 3, the left
    // hand skips device 2 (class 3) and takes 5, while the right takes 3 and refuses 7 (class 2).
    // Swapped settings would give 2 and 7 instead.
    const Survey classes = survey(
        {device(2, kLeft, 3), device(3, kRight, 3), device(5, kLeft, 2), device(7, kRight, 2)},
        stored(2), stored(3));
    const std::vector<HandCase> rows = {
        {"left",
         classes,
         kLeft,
         5,
         {{2, Reason::classMismatch}, {3, Reason::otherRole}, {7, Reason::otherRole}}},
        {"right",
         classes,
         kRight,
         3,
         {{2, Reason::otherRole}, {5, Reason::otherRole}, {7, Reason::classMismatch}}},
    };
    for (const auto& row : rows) {
        expectDiagnosis(row);
    }
}

TEST(Diagnosis, EveryDeviceNotTakenHasTheFirstConditionItFails) {
    // Rows that fail several conditions pin the order manufacturer, role, class, index: device 2
    // with the right role, class 1 and an excluded name is reported to the left hand as excluded,
    // not as otherRole. Without a settings interface there is no class to compare with, so even
    // class 0 is a mismatch, unlike a setting that is merely not set, which reads as 0. INT32_MIN
    // must compare like any other class.
    const std::vector<HandCase> rows = {
        {"excluded even with role and class",
         survey({device(2, kLeft, 3, "Gantrix"), device(5, kLeft, 3)}),
         kLeft,
         5,
         {{2, Reason::excludedManufacturer}}},
        {"excluded before the role",
         survey({device(2, kRight, 1, "Gantrix")}),
         kLeft,
         std::nullopt,
         {{2, Reason::excludedManufacturer}}},
        {"a name that differs is not excluded",
         survey({device(2, kLeft, 3, "gantrix"), device(3, kLeft, 3, "Gantrix ")}),
         kLeft,
         2,
         {{3, Reason::higherIndex}}},
        {"no manufacturer is not excluded",
         survey({device(4, kLeft, 3, std::nullopt)}),
         kLeft,
         4,
         {}},
        {"no role", survey({device(3, 0, 3)}), kLeft, std::nullopt, {{3, Reason::otherRole}}},
        {"a role of no hand",
         survey({device(3, 7, 3)}),
         kRight,
         std::nullopt,
         {{3, Reason::otherRole}}},
        {"the role fails before the class",
         survey({device(3, kRight, 9)}),
         kLeft,
         std::nullopt,
         {{3, Reason::otherRole}}},
        {"class mismatch",
         survey({device(3, kLeft, 2)}),
         kLeft,
         std::nullopt,
         {{3, Reason::classMismatch}}},
        {"higher indices lose to the lowest",
         survey({device(9, kRight, 3), device(11, kRight, 3), device(20, kRight, 3)}),
         kRight,
         9,
         {{11, Reason::higherIndex}, {20, Reason::higherIndex}}},
        {"setting not set reads as 0: class 0 qualifies",
         survey({device(3, kLeft, 3), device(4, kLeft, 0)}, kNotSet),
         kLeft,
         4,
         {{3, Reason::classMismatch}}},
        {"setting stored as 0 decides the same",
         survey({device(3, kLeft, 3), device(4, kLeft, 0)}, stored(0)),
         kLeft,
         4,
         {{3, Reason::classMismatch}}},
        {"no settings interface: nothing qualifies",
         survey({device(3, kLeft, 0), device(4, kRight, 0)}, std::nullopt, std::nullopt),
         kLeft,
         std::nullopt,
         {{3, Reason::classMismatch}, {4, Reason::otherRole}}},
        {"extreme class",
         survey({device(63, kRight, INT32_MIN)}, stored(3), stored(INT32_MIN)),
         kRight,
         63,
         {}},
        {"no device at all", survey({}), kLeft, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        expectDiagnosis(row);
    }
}

// The doctor's survey of a runtime and the watcher's own scan of the same runtime must choose
// the same index for each hand.
class DiagnosisAndScan : public testing_runtime::ConnectedRuntime {};

// `classes` holds only the settings that are stored, by key; a key left out means not set. Rows
// get both interfaces unless they name their own list, as the one without settings does.
struct AgreementCase {
    const char* name;
    std::vector<nlohmann::json> devices;
    std::map<std::string, int32_t> classes;
    std::vector<std::string> interfaces = {"IVRSystem_022", "IVRSettings_003"};
};

// Describes a device to the simulated runtime as JSON, whereas the plain `device` of the tables
// above makes an entry of a survey directly.
nlohmann::json simulated(uint32_t index, int32_t role, int32_t propertyClass,
                         std::optional<std::string> manufacturer = std::string("Acme")) {
    return testing_runtime::device(index, role, propertyClass, std::move(manufacturer));
}

TEST_F(DiagnosisAndScan, ChooseTheSameIndexForEachHand) {
    nlohmann::json unterminated = simulated(5, kLeft, 3, "Gantrix");
    unterminated["unterminated_name"] = true;
    nlohmann::json asleep = simulated(8, kRight, 3);
    asleep["connected"] = false;
    // In "same class, both hands" the right hand's devices are 9 and 1, listed out of order: both
    // sides must settle on 1, the lowest index, not the first listed.
    const std::vector<AgreementCase> rows = {
        {"demo",
         {simulated(2, kLeft, 3, "Gantrix"), simulated(5, kLeft, 3), simulated(6, kRight, 3)},
         {{"left_tracker_class", 3}, {"right_tracker_class", 3}}},
        {"settings not set", {simulated(3, kLeft, 0), simulated(4, kRight, 3)}, {}},
        {"one hand's setting",
         {simulated(3, kLeft, 2), simulated(4, kRight, 2)},
         {{"right_tracker_class", 2}}},
        {"same class, both hands",
         {simulated(9, kRight, 3), simulated(10, kLeft, 3), simulated(1, kRight, 3)},
         {{"left_tracker_class", 3}, {"right_tracker_class", 3}}},
        {"unterminated excluded name",
         {unterminated, simulated(6, kLeft, 3)},
         {{"left_tracker_class", 3}}},
        {"no manufacturer", {simulated(7, kLeft, 3, std::nullopt)}, {{"left_tracker_class", 3}}},
        {"not connected but present", {asleep}, {{"right_tracker_class", 3}}},
        {"roles of no hand", {simulated(3, 0, 0), simulated(4, 5, 0)}, {}},
        {"no settings interface", {simulated(3, kLeft, 0)}, {}, {"IVRSystem_022"}},
        {"nothing", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A missing key becomes a JSON null rather than 0, so the scenario can tell a setting that
        // is not set from one stored as 0.
        const auto classOf = [&](const char* key) {
            const auto set = row.classes.find(key);
            return set == row.classes.end() ? nlohmann::json() : nlohmann::json(set->second);
        };
        connect(testing_runtime::Scenario()
                    .devices(row.devices)
                    .member("interfaces", row.interfaces)
                    .handClasses(classOf("left_tracker_class"), classOf("right_tracker_class")));
        // Surveyed once for both hands, while findHandTracker reads the runtime anew for each;
        // both need the connection made above to be still open.
        const Survey surveyed = surveyRuntime();
        ManufacturerNameBuffer nameBuffer;
        for (const int32_t hand : {kLeft, kRight}) {
            SCOPED_TRACE(hand == kLeft ? "left" : "right");
            // A hand that gets no tracker must come out the same on both sides too. EXPECT rather
            // than ASSERT lets the loop go on after a difference, so the shutdown below is still
            // reached.
            EXPECT_EQ(diagnoseHand(hand, surveyed).index, findHandTracker(hand, nameBuffer));
        }
        // Ends this row's connection before the next row connects with a scenario of its own.
        vr::VR_Shutdown();
    }
}

}  // namespace
}  // namespace doctor
