/*
 * Checks how scenario JSON becomes a Scenario: parseScenario fills in defaults, keeps explicit
 * values, orders the timeline by time and refuses bad input with a ScenarioError. Each parsing
 * test hands it literal text and reads the returned struct, so the tests share no state and can
 * run in any order. Refusals are checked by a fragment of the message, so the wording around that
 * fragment may change freely. loadScenarioFile, which reads from disk, is checked just for a file
 * that is absent.
 */
#include "scenario.h"

#include <gtest/gtest.h>

namespace vrsim {
namespace {

TEST(Scenario, EmptyObjectIsARunningRuntimeWithDefaults) {
    const Scenario scenario = parseScenario("{}");
    EXPECT_EQ(scenario.initError, 0);
    // The vector is compared in order, so a new interface version or a new order among the
    // defaults needs this list changed.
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

    // The two ends of the int32 range are accepted, and an explicit device_class wins over class.
    const Device& extreme = scenario.devices[2];
    EXPECT_EQ(extreme.propertyClass, INT32_MIN);
    EXPECT_EQ(extreme.deviceClass, INT32_MAX);
    EXPECT_EQ(extreme.role, -1);
    EXPECT_TRUE(extreme.unterminatedName);
    // An optional without a value compares unequal to a value, so this also fails if the member is
    // taken as absent.
    EXPECT_EQ(extreme.manufacturer, "");
}

// The steps are given at 900, 100, 100, 200.5, 300 and 0 ms and come out at 0, 100, 100, 200.5,
// 300 and 900. The two at 100 add and remove device 3: swapped, the removal would come first and
// leave the device present.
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
    // std::get throws for another alternative, so a step of the wrong kind fails the test here.
    EXPECT_EQ(std::get<SetSetting>(scenario.timeline[3].action).setting.value, -4);
    EXPECT_EQ(std::get<UnsetSetting>(scenario.timeline[4].action).setting.key, "k");
    EXPECT_EQ(std::get<QueueEvents>(scenario.timeline[5].action).types,
              (std::vector<uint32_t>{1, 700}));
}

TEST(Scenario, SettingsAreSectionsOfInt32Keys) {
    const Scenario scenario = parseScenario(R"({"settings": {"a": {"x": 1, "y": -2}, "b": {}}})");
    EXPECT_EQ(scenario.settings.at("a").at("x"), 1);
    EXPECT_EQ(scenario.settings.at("a").at("y"), -2);
    // A section without keys is kept: at() would throw had it been dropped.
    EXPECT_TRUE(scenario.settings.at("b").empty());
}

struct BadScenario {
    const char* text;
    // A fragment that the error's message must contain.
    const char* mentions;
};

TEST(Scenario, BadScenariosAreRefusedWithTheReason) {
    // Some rows sit just past a limit: 2147483648 is INT32_MAX + 1, and 64 is one above the last
    // device index. 4294967296 is 2^32, which an unchecked narrowing to 32 bits would turn into 0.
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
    };
    for (const auto& row : rows) {
        try {
            parseScenario(row.text);
            // Does not end the loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted: " << row.text;
        } catch (const ScenarioError& error) {
            EXPECT_NE(std::string(error.what()).find(row.mentions), std::string::npos)
                << row.text << " gave: " << error.what();
        }
    }
}

TEST(Scenario, MissingFileIsAScenarioError) {
    EXPECT_THROW(loadScenarioFile("/nonexistent/scenario.json"), ScenarioError);
}

}  // namespace
}  // namespace vrsim
