/*
 * Runs pairs of fixture checkups through changesBetween and compares the complete list of lines,
 * so wording, order and the absence of further lines are checked together. The rows start mostly
 * from one checkup with a tracker for each hand, at indices 5 and 6, and vary one thing at a time.
 * A separate test covers the system interface, in both directions.
 */
#include "doctor/watch_changes.h"

#include <gtest/gtest.h>

#include "tests/checkup_fixture.h"
#include "tests/hand_roles.h"

namespace doctor {
namespace {

using namespace testing_checkup;

// One comparison: the two checkups and the lines expected, in the order changesBetween appends
// them.
struct ChangeCase {
    const char* name;
    Checkup before;
    Checkup after;
    std::vector<std::string> lines;
};

// Works on its own copy, so the device passed in keeps its role.
DeviceFacts withRole(DeviceFacts facts, int32_t role) {
    facts.role = role;
    return facts;
}

/// As the runtime shows a device that went: its class kept, nothing else readable.
DeviceFacts disconnected(DeviceFacts facts) {
    facts.connected = false;
    facts.role = 0;
    facts.propertyClass = 0;
    // The pointers lead into the local copy. With this error a property has no readable value, so
    // compareProperty skips it and the rows expect only connected, class and role to change.
    // deviceClass is left alone, hence no "device class" entry.
    for (PropertyString* property : {&facts.manufacturer, &facts.model, &facts.serial,
                                     &facts.registeredType, &facts.controllerType}) {
        *property = PropertyString{std::nullopt, vr::TrackedProp_InvalidDevice, false};
    }
    return facts;
}

TEST(WatchChanges, OnlyWhatChangedOneLineEach) {
    const Checkup both = checkup({device(5, kLeft, 3), device(6, kRight, 3)});
    // Differs from the device in the base checkup by SteamVR's assignment alone; the role stays,
    // so the hand's choice does too.
    DeviceFacts assigned = device(6, kRight, 3);
    assigned.steamvrTrackerRole = "TrackerRole_Handed,TrackedControllerRole_RightHand";
    // The manufacturer carries an escape character, which must come out as \x1B in the change
    // line.
    DeviceFacts renamed = device(6, kRight, 3, "Acme\x1b[2J");
    renamed.model.value = "Tracker 3";
    // The error is cleared along with setting the value, so that the model is a property read
    // successfully; before, it is worded as a dash.
    renamed.model.error = 0;
    Checkup running = both;
    running.trackref = {RunningTrackref::State::runs, 4242, 0, "@trackref-0"};
    Checkup replaced = running;
    // State and lock name stay the same, so the process id alone has to produce the line.
    replaced.trackref.processId = 4243;
    // Device lines come before the choice of a hand that follows from them. When the left tracker
    // moves, index 5 changes, index 7 comes, and only then the hand goes from 5 to 7. Where the
    // controller at index 8 takes the right role, the hand ends with no tracker: its class is 2
    // and the setting wants 3. Changing a setting has the same effect from the other side, as
    // class 3 no longer matches 4 or an unset value that reads as 0.
    const std::vector<ChangeCase> rows = {
        {"nothing", both, both, {}},
        {"left tracker moves",
         both,
         checkup({disconnected(device(5, kLeft, 3)), device(6, kRight, 3), device(7, kLeft, 3)}),
         {"index 5: connected yes -> no, class 3 (generic tracker) -> 0 (no device), role 1 (left "
          "hand) -> 0 (none)",
          "index 7 came: Acme, class 3 (generic tracker), role 1 (left hand), connected yes",
          "left hand: index 5 -> index 7"}},
        {"right tracker moves",
         both,
         checkup({device(5, kLeft, 3), disconnected(device(6, kRight, 3)), device(9, kRight, 3)}),
         {"index 6: connected yes -> no, class 3 (generic tracker) -> 0 (no device), role 2 (right "
          "hand) -> 0 (none)",
          "index 9 came: Acme, class 3 (generic tracker), role 2 (right hand), connected yes",
          "right hand: index 6 -> index 9"}},
        {"a device goes and the hand has none",
         both,
         checkup({device(6, kRight, 3)}),
         {"index 5 went", "left hand: index 5 -> no tracker"}},
        {"a role lost to a controller",
         both,
         checkup({device(5, kLeft, 3), withRole(device(6, kRight, 3), 0), device(8, kRight, 2)}),
         {"index 6: role 2 (right hand) -> 0 (none)",
          "index 8 came: Acme, class 2 (controller), role 2 (right hand), connected yes",
          "right hand: index 6 -> no tracker"}},
        {"a setting unset",
         both,
         checkup({device(5, kLeft, 3), device(6, kRight, 3)}, kNotSet),
         {"left_tracker_class: 3 (generic tracker) -> not set (reads as 0)",
          "left hand: index 5 -> no tracker"}},
        {"the other setting changed",
         both,
         checkup({device(5, kLeft, 3), device(6, kRight, 3)}, stored(3), stored(4)),
         {"right_tracker_class: 3 (generic tracker) -> 4 (tracking reference)",
          "right hand: index 6 -> no tracker"}},
        {"properties and SteamVR's assignment",
         both,
         checkup({device(5, kLeft, 3), assigned}),
         {"index 6: SteamVR tracker role - -> "
          "\"TrackerRole_Handed,TrackedControllerRole_RightHand\""}},
        {"names come out terminal-safe",
         both,
         checkup({device(5, kLeft, 3), renamed}),
         {"index 6: manufacturer Acme -> Acme\\x1B[2J, model - -> Tracker 3"}},
        {"the service stops",
         both,
         checkup({device(5, kLeft, 3), device(6, kRight, 3)}, stored(3), stored(3), false),
         {"companion service: accepts connections -> accepts none"}},
        {"a trackref starts",
         both,
         running,
         {"trackref: not running for this user -> runs for "
          "this user (process 4242)"}},
        {"another takes over",
         running,
         replaced,
         {"trackref: runs for this user (process 4242) -> runs for this user (process 4243)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Vector equality also fails on an extra, missing or reordered line; the trace above names
        // the row.
        EXPECT_EQ(changesBetween(row.before, row.after), row.lines);
    }
}

TEST(WatchChanges, TheSystemInterfaceGoingAndComingBack) {
    const Checkup before = checkup({device(5, kLeft, 3)});
    Checkup without = checkup({});
    // The checkup has no devices either, so the loss of the interface also brings the departure of
    // index 5 and the left hand's loss of its tracker.
    without.survey.systemInterface = false;
    EXPECT_EQ(changesBetween(before, without),
              (std::vector<std::string>{"the runtime no longer offers its system interface",
                                        "index 5 went", "left hand: index 5 -> no tracker"}));
    // The same two checkups the other way round: the device is worded as new and the hand starts
    // from "no tracker".
    EXPECT_EQ(changesBetween(without, before),
              (std::vector<std::string>{
                  "the runtime offers its system interface again",
                  "index 5 came: Acme, class 3 (generic tracker), role 1 (left hand), "
                  "connected yes",
                  "left hand: no tracker -> index 5"}));
}

}  // namespace
}  // namespace doctor
