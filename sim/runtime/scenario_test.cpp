/*
 * Checks the scenario parser from both sides: what valid JSON becomes, and what message invalid
 * JSON gives. Most tests pass literal text to parseScenario and compare the resulting structs; the
 * last two go through loadScenarioFile and the file system. Accepted input covers defaults, the
 * limits of the integer range, the order of the timeline and the split between integer and string
 * settings. Refused input sits in one table that pairs each text with words its error must
 * contain.
 */
#include "sim/runtime/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/process.h"

namespace vrsim {
namespace {

// Pins the struct's defaults, since parseScenario touches only members that are present; a changed
// default interface list must be changed here too.
TEST(Scenario, EmptyObjectIsARunningRuntimeWithDefaults) {
    const Scenario scenario = parseScenario("{}");
    EXPECT_EQ(scenario.initError, 0);
    EXPECT_EQ(scenario.interfaces, (std::vector<std::string>{"IVRSystem_022", "IVRSettings_003",
                                                             "IVRApplications_007"}));
    EXPECT_TRUE(scenario.settings.empty());
    EXPECT_TRUE(scenario.devices.empty());
    EXPECT_TRUE(scenario.timeline.empty());
}

TEST(Scenario, DeviceDefaultsAndExplicitValues) {
    const Scenario scenario = parseScenario(R"({"devices": [
        {"index": 5},
        {"index": 63, "manufacturer": "Acme", "class": 3, "role": 2},
        {"index": 7, "class": -2147483648, "device_class": 2147483647, "role": -1,
         "unterminated_name": true, "manufacturer": ""}
    ]})");
    // An ASSERT, not an EXPECT, since the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(scenario.devices.size(), 3u);
    const Device& bare = scenario.devices[0];
    EXPECT_EQ(bare.index, 5u);
    EXPECT_FALSE(bare.manufacturer.has_value());
    EXPECT_EQ(bare.propertyClass, 0);
    EXPECT_EQ(bare.deviceClass, 0);
    EXPECT_EQ(bare.role, 0);
    EXPECT_FALSE(bare.unterminatedName);

    const Device& tracker = scenario.devices[1];
    EXPECT_EQ(tracker.manufacturer, "Acme");
    EXPECT_EQ(tracker.propertyClass, 3);
    EXPECT_EQ(tracker.deviceClass, 3) << "device_class defaults to class";
    EXPECT_EQ(tracker.role, 2);

    // Both ends of the int32_t range must come through unchanged, and an explicit "device_class"
    // must win over "class". The empty manufacturer is present but empty, unlike that of the bare
    // device, which has none.
    const Device& extreme = scenario.devices[2];
    EXPECT_EQ(extreme.propertyClass, INT32_MIN);
    EXPECT_EQ(extreme.deviceClass, INT32_MAX);
    EXPECT_EQ(extreme.role, -1);
    EXPECT_TRUE(extreme.unterminatedName);
    EXPECT_EQ(extreme.manufacturer, "");
}

// The times are given as 900, 100, 100, 200.5, 300, 0 and must come out as 0, 100, 100, 200.5,
// 300, 900. The two steps at 100 add and then remove device 3, so swapping them would change what
// the scenario means.
TEST(Scenario, TimelineActionsInTimeOrder) {
    const Scenario scenario = parseScenario(R"({"timeline": [
        {"at_ms": 900, "events": [1, 700]},
        {"at_ms": 100, "add": {"index": 3, "role": 1}},
        {"at_ms": 100, "remove": 3},
        {"at_ms": 200.5, "set": {"section": "s", "key": "k", "value": -4}},
        {"at_ms": 300, "unset": {"section": "s", "key": "k"}},
        {"at_ms": 0, "system_interface": false}
    ]})");
    ASSERT_EQ(scenario.timeline.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<OfferSystemInterface>(scenario.timeline[0].action));
    EXPECT_TRUE(std::holds_alternative<AddDevice>(scenario.timeline[1].action));
    EXPECT_TRUE(std::holds_alternative<RemoveDevice>(scenario.timeline[2].action))
        << "steps at the same time keep their order";
    EXPECT_DOUBLE_EQ(scenario.timeline[3].atMs, 200.5);
    EXPECT_EQ(std::get<SetSetting>(scenario.timeline[3].action).setting.value, -4);
    EXPECT_EQ(std::get<UnsetSetting>(scenario.timeline[4].action).setting.key, "k");
    // The step written first has the latest time and so ends up last, with its event types in the
    // order given.
    EXPECT_EQ(std::get<QueueEvents>(scenario.timeline[5].action).types,
              (std::vector<uint32_t>{1, 700}));
}

TEST(Scenario, SettingsAreSectionsOfInt32Keys) {
    const Scenario scenario = parseScenario(R"({"settings": {"a": {"x": 1, "y": -2}, "b": {}}})");
    EXPECT_EQ(scenario.settings.at("a").at("x"), 1);
    EXPECT_EQ(scenario.settings.at("a").at("y"), -2);
    // An empty section is kept and not dropped; at() would throw if "b" were absent.
    EXPECT_TRUE(scenario.settings.at("b").empty());
}

// Absent members must stay without a value, and "connected" must be true unless the text says
// false. An empty "controller_type" still counts as a value.
TEST(Scenario, DeviceDescriptionMembers) {
    const Scenario scenario = parseScenario(R"({"devices": [
        {"index": 1},
        {"index": 2, "model": "Tracker 3", "serial": "LHR-1", "registered_type": "htc/x",
         "controller_type": "", "role_hint": -5, "connected": false}
    ]})");
    ASSERT_EQ(scenario.devices.size(), 2u);
    const Device& bare = scenario.devices[0];
    EXPECT_FALSE(bare.model.has_value());
    EXPECT_FALSE(bare.serial.has_value());
    EXPECT_FALSE(bare.registeredType.has_value());
    EXPECT_FALSE(bare.controllerType.has_value());
    EXPECT_FALSE(bare.roleHint.has_value());
    EXPECT_TRUE(bare.connected);
    const Device& full = scenario.devices[1];
    EXPECT_EQ(full.model, "Tracker 3");
    EXPECT_EQ(full.serial, "LHR-1");
    EXPECT_EQ(full.registeredType, "htc/x");
    EXPECT_EQ(full.controllerType, "");
    EXPECT_EQ(full.roleHint, -5);
    EXPECT_FALSE(full.connected);
}

// Integers and strings may share a section but land in separate maps. The timeline steps swap the
// types of "n" and "t" to show that a set action follows its own value, not the type the key had
// at the start.
TEST(Scenario, SettingsKeysHoldIntegersOrStrings) {
    const Scenario scenario = parseScenario(R"({
        "settings": {"s": {"n": 3, "t": "TrackerRole_Handed"}, "trackers": {"/devices/a": ""}},
        "timeline": [{"at_ms": 5, "set": {"section": "s", "key": "n", "value": "now a string"}},
                     {"at_ms": 6, "set": {"section": "s", "key": "t", "value": 9}}]})");
    // Comparing the whole section also proves that "t" did not slip in among the integers; the
    // next check does the same for "n" among the strings.
    EXPECT_EQ(scenario.settings.at("s"), (std::map<std::string, int32_t>{{"n", 3}}));
    EXPECT_EQ(scenario.stringSettings.at("s"),
              (std::map<std::string, std::string>{{"t", "TrackerRole_Handed"}}));
    EXPECT_EQ(scenario.stringSettings.at("trackers").at("/devices/a"), "");
    ASSERT_EQ(scenario.timeline.size(), 2u);
    EXPECT_EQ(std::get<SetStringSetting>(scenario.timeline[0].action).setting.value,
              "now a string");
    EXPECT_EQ(std::get<SetSetting>(scenario.timeline[1].action).setting.value, 9);
}

// One row of the table below: the JSON to refuse and a part of the message that must explain why.
struct BadScenario {
    const char* text;
    const char* mentions;
};

TEST(Scenario, BadScenariosAreRefusedWithTheReason) {
    // Where a row expects a path such as "interfaces[0]" or "timeline[0].set.value", it also
    // checks that the readers extend the path correctly at each level. Rows with 2147483648,
    // 4294967296, 64 and -1 lie just or far outside a range, and those with null show that it does
    // not pass for an absent member.
    const std::vector<BadScenario> rows = {
        {"", "not JSON"},
        {"{\"devices\": [", "not JSON"},
        {"[]", "scenario: must be an object"},
        {R"({"devics": []})", "unknown member \"devics\""},
        {R"({"init_error": "1"})", "init_error: must be an integer"},
        {R"({"init_error": 2147483648})", "init_error"},
        {R"({"interfaces": "IVRSystem_022"})", "interfaces: must be an array"},
        {R"({"interfaces": [1]})", "interfaces[0]: must be a string"},
        {R"({"settings": {"s": {"k": 1.5}}})", "settings.s.k: must be an integer"},
        {R"({"settings": {"s": {"k": 4294967296}}})", "settings.s.k"},
        {R"({"devices": [{}]})", "devices[0]: needs \"index\""},
        {R"({"devices": [{"index": 64}]})", "devices[0].index: must be from 0 to 63"},
        {R"({"devices": [{"index": -1}]})", "devices[0].index"},
        {R"({"devices": [{"index": 1, "manufacturer": 7}]})", "devices[0].manufacturer"},
        {R"({"devices": [{"index": 1, "colour": 7}]})", "unknown member \"colour\""},
        {R"({"devices": [{"index": 1, "unterminated_name": 1}]})", "unterminated_name"},
        {R"({"timeline": [{"add": {"index": 1}}]})", "timeline[0]"},
        {R"({"timeline": [{"at_ms": -1, "remove": 1}]})", "timeline[0].at_ms"},
        {R"({"timeline": [{"at_ms": 1}]})", "exactly one action"},
        {R"({"timeline": [{"at_ms": 1, "remove": 1, "add": {"index": 2}}]})", "exactly one action"},
        {R"({"timeline": [{"at_ms": 1, "set": {"section": "s", "key": "k"}}]})",
         "timeline[0].set: needs \"value\""},
        {R"({"timeline": [{"at_ms": 1, "events": [-1]}]})", "timeline[0].events[0]"},
        {R"({"timeline": [{"at_ms": 1, "system_interface": "no"}]})", "system_interface"},
        {R"({"devices": [{"index": 1, "model": 7}]})", "devices[0].model: must be a string"},
        {R"({"devices": [{"index": 1, "serial": null}]})", "devices[0].serial"},
        {R"({"devices": [{"index": 1, "registered_type": []}]})", "devices[0].registered_type"},
        {R"({"devices": [{"index": 1, "controller_type": 1}]})", "devices[0].controller_type"},
        {R"({"devices": [{"index": 1, "role_hint": "1"}]})", "devices[0].role_hint"},
        {R"({"devices": [{"index": 1, "connected": 1}]})", "devices[0].connected"},
        {R"({"settings": {"s": {"k": true}}})", "settings.s.k: must be an integer or a string"},
        {R"({"settings": {"s": {"k": null}}})", "settings.s.k"},
        {R"({"timeline": [{"at_ms": 1, "set": {"section": "s", "key": "k", "value": [1]}}]})",
         "timeline[0].set.value: must be an integer or a string"},
    };
    for (const auto& row : rows) {
        try {
            parseScenario(row.text);
            // Reached only when the parser accepts the text. It records the failure without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << row.text;
        } catch (const ScenarioError& error) {
            // Looks for a part and not the whole message, so that the rows need not repeat the
            // JSON library's own wording after "not JSON".
            EXPECT_NE(std::string(error.what()).find(row.mentions), std::string::npos)
                << row.text << " gave: " << error.what();
        }
    }
}

// An absent file must surface as the same error type as bad content, so that a caller needs a
// single handler.
TEST(Scenario, MissingFileIsAScenarioError) {
    EXPECT_THROW(loadScenarioFile("/nonexistent/scenario.json"), ScenarioError);
}

TEST(Scenario, FileLargerThanAnyScenarioIsRefusedUnread) {
    const e2e::TempDir dir;
    const std::string path = dir.file("scenario.json");
    { std::ofstream{path}; }
    // Needs the file to exist already, which the short-lived stream above sees to; 100 MiB is well
    // over the limit of 64 MiB, or 67108864 bytes.
    std::filesystem::resize_file(path, 100 * 1024 * 1024);  // sparse: nothing to read
    try {
        loadScenarioFile(path);
        ADD_FAILURE() << "taken as a scenario";
    } catch (const ScenarioError& error) {
        // Compares the whole message, so the path must appear once: a refused file's text is
        // passed on as it is, without the prefix that parser errors get.
        EXPECT_EQ(error.what(), path + " is larger than 67108864 bytes");
    }
}

}  // namespace
}  // namespace vrsim
