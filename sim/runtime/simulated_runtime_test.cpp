/*
 * Drives the simulated runtime through the interface pointers a client program would use: a test
 * fills a Scenario, connects, makes calls, then compares return values, error codes, raw buffer
 * bytes and the call log. Tests on the Runtime fixture run on a clock that stands still until
 * advance moves it, which makes timeline steps and logged times exact. They must call connect
 * first, because the interface pointers are null before that. The tests of written settings use a
 * second fixture with a temporary folder and the default clock, and let several runtimes share one
 * file.
 */
#include "sim/runtime/simulated_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "tests/process.h"

namespace vrsim {
namespace {

using Clock = SimulatedRuntime::Clock;
using namespace std::chrono_literals;

/// A runtime on a clock that moves only when the test says so.
class Runtime : public ::testing::Test {
  protected:
    // The clock passed in reads now_ through the fixture at each call, so a later advance reaches
    // a runtime that is already connected. The log is kept in memory before connecting, which
    // makes VR_Init its first record. A second connect replaces the runtime, so both interface
    // pointers are fetched again.
    void connect(Scenario scenario = {}) {
        runtime_ = std::make_unique<SimulatedRuntime>(std::move(scenario), [this] { return now_; });
        runtime_->callLog().keepInMemory();
        ASSERT_EQ(runtime_->connect(vr::VRApplication_Background), vr::VRInitError_None);
        system_ = static_cast<vr::IVRSystem*>(runtime_->findInterface(vr::IVRSystem_Version));
        settings_ = static_cast<vr::IVRSettings*>(runtime_->findInterface(vr::IVRSettings_Version));
        ASSERT_NE(system_, nullptr);
        ASSERT_NE(settings_, nullptr);
    }
    // Moves only the clock and tells the runtime nothing; the next call made on the runtime has to
    // notice the new time itself.
    void advance(std::chrono::milliseconds by) { now_ += by; }
    const std::vector<nlohmann::json>& calls() { return runtime_->callLog().calls(); }

    // The starting value does not matter, since timeline steps and logged times count from the
    // connection. It is declared before runtime_ and so is destroyed after it, which keeps the
    // clock's captured fixture usable for as long as the runtime exists.
    Clock::time_point now_ = Clock::now();
    std::unique_ptr<SimulatedRuntime> runtime_;
    // Both pointers lead into the object that runtime_ owns. They stay callable after disconnect,
    // which the tests of violations rely on, but not after another connect has replaced the
    // runtime.
    vr::IVRSystem* system_ = nullptr;
    vr::IVRSettings* settings_ = nullptr;
};

// Without a manufacturer the device exists but its name reads as an unknown property, which
// differs from having no device at the index. With `unterminated` set, the name is delivered
// without a closing NUL.
Device device(uint32_t index, std::optional<std::string> manufacturer, bool unterminated = false) {
    Device made;
    made.index = index;
    made.manufacturer = std::move(manufacturer);
    made.unterminatedName = unterminated;
    return made;
}

struct NameRead {
    const char* name;
    uint32_t index;
    uint32_t bufferSize;
    // The size the value needs with its NUL, not the count of bytes written: "Acme" gives 5 even
    // when the buffer has 4 bytes and receives nothing.
    uint32_t expectedResult;
    vr::ETrackedPropertyError expectedError;
    std::string expectedBuffer;  // what the buffer holds afterwards, from a fill of '#'
};

// A name is written whole or not at all: "Acme" needs 5 bytes, so a buffer of 5 is filled and one
// of 4 keeps its fill. The unterminated "Gantrix" has 7 characters and starts over until the
// buffer is full, so 10 bytes hold "GantrixGan" and the result is 10.
TEST_F(Runtime, ManufacturerNameReads) {
    Scenario scenario;
    scenario.devices = {device(1, "Acme"), device(2, std::nullopt), device(3, "Gantrix", true),
                        device(4, "Acme")};
    connect(scenario);
    // Expected buffers with a NUL inside are built with an explicit length; from a plain literal
    // the string would end at the NUL and lose the '#' bytes behind it.
    const std::vector<NameRead> rows = {
        {"terminated name", 1, 8, 5, vr::TrackedProp_Success, std::string("Acme\0###", 8)},
        {"exactly fits", 1, 5, 5, vr::TrackedProp_Success, std::string("Acme\0", 5)},
        {"buffer too small", 4, 4, 5, vr::TrackedProp_BufferTooSmall, "####"},
        {"no manufacturer", 2, 8, 0, vr::TrackedProp_UnknownProperty, "########"},
        {"no device", 9, 8, 0, vr::TrackedProp_InvalidDevice, "########"},
        {"index past the end", 64, 8, 0, vr::TrackedProp_InvalidDevice, "########"},
        {"unterminated", 3, 10, 10, vr::TrackedProp_Success, "GantrixGan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char> buffer(row.bufferSize, '#');
        vr::ETrackedPropertyError error = vr::TrackedProp_Success;
        EXPECT_EQ(
            system_->GetStringTrackedDeviceProperty(row.index, vr::Prop_ManufacturerName_String,
                                                    buffer.data(), row.bufferSize, &error),
            row.expectedResult);
        EXPECT_EQ(error, row.expectedError);
        // Compares the whole buffer rather than a C string, so a stray write behind the terminator
        // fails too.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.expectedBuffer);
    }
}

// The class property, the device class and the role are three separate values. Removing the device
// resets the property and the role to 0, while the device class keeps its last value of 4.
TEST_F(Runtime, ClassRoleAndLastSeenClass) {
    Scenario scenario;
    Device tracker = device(5, "Acme");
    // The three values differ from each other so that an answer taken from the wrong field cannot
    // pass.
    tracker.propertyClass = 3;
    tracker.deviceClass = 4;
    tracker.role = 2;
    scenario.devices = {tracker};
    connect(scenario);
    EXPECT_EQ(system_->GetInt32TrackedDeviceProperty(5, vr::Prop_DeviceClass_Int32), 3);
    // A property the device does not have reads as 0, even though the device is there.
    EXPECT_EQ(system_->GetInt32TrackedDeviceProperty(5, vr::Prop_Invalid), 0);
    EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(5), 2);
    EXPECT_EQ(system_->GetTrackedDeviceClass(5), 4);

    runtime_->apply(RemoveDevice{5});
    EXPECT_EQ(system_->GetInt32TrackedDeviceProperty(5, vr::Prop_DeviceClass_Int32), 0);
    EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(5), 0);
    EXPECT_EQ(system_->GetTrackedDeviceClass(5), 4) << "the class last seen stays";
    // Index 6 never held a device and 200 lies outside the table of 64; both read as class 0
    // because there is no earlier class to remember.
    EXPECT_EQ(system_->GetTrackedDeviceClass(6), 0);
    EXPECT_EQ(system_->GetTrackedDeviceClass(200), 0);
}

TEST_F(Runtime, SettingsReadSetAndUnset) {
    Scenario scenario;
    scenario.settings["s"]["k"] = 7;
    connect(scenario);
    // Starts as a code that a successful read must replace, so finding None afterwards proves that
    // the call wrote it.
    vr::EVRSettingsError error = vr::VRSettingsError_UnsetSettingHasNoDefault;
    EXPECT_EQ(settings_->GetInt32("s", "k", &error), 7);
    EXPECT_EQ(error, vr::VRSettingsError_None);
    EXPECT_EQ(settings_->GetInt32("s", "missing", &error), 0);
    EXPECT_NE(error, vr::VRSettingsError_None);
    // Null names and a missing error pointer are accepted, and the answer is the same 0 as for an
    // unset key.
    EXPECT_EQ(settings_->GetInt32(nullptr, nullptr), 0);

    // Changes applied while connected are seen by the next read. Once unset, the key does not fall
    // back to the scenario's 7 but reads as 0.
    runtime_->apply(SetSetting{{"s", "k", -3}});
    EXPECT_EQ(settings_->GetInt32("s", "k"), -3);
    runtime_->apply(UnsetSetting{{"s", "k"}});
    EXPECT_EQ(settings_->GetInt32("s", "k"), 0);
}

// A poll with a record one byte too short or with a null record fails and leaves the queue as it
// was: the first full poll still returns event 1, the next one 700, and the one after that finds
// the queue empty.
TEST_F(Runtime, EventsComeOutInOrderOnlyIntoAFullRecord) {
    connect();
    runtime_->apply(QueueEvents{{1, 700}});
    vr::VREvent_t event;
    EXPECT_FALSE(system_->PollNextEvent(&event, sizeof(event) - 1));
    EXPECT_FALSE(system_->PollNextEvent(nullptr, sizeof(event)));
    ASSERT_TRUE(system_->PollNextEvent(&event, sizeof(event)));
    EXPECT_EQ(event.eventType, 1u);
    ASSERT_TRUE(system_->PollNextEvent(&event, sizeof(event)));
    EXPECT_EQ(event.eventType, 700u);
    EXPECT_FALSE(system_->PollNextEvent(&event, sizeof(event)));
}

// Step times are milliseconds since the connection, and a step applies as soon as the clock
// reaches its time: the device of the 500 ms step is missing at 499 and present at 500. The system
// interface is withdrawn at 1000 and comes back at 1500.
TEST_F(Runtime, TimelineStepsApplyOnceTheirTimeHasCome) {
    Scenario scenario;
    Device tracker = device(3, "Acme");
    tracker.role = 1;
    scenario.timeline = {{0, SetSetting{{"s", "k", 1}}},
                         {500, AddDevice{tracker}},
                         {1000, OfferSystemInterface{false}},
                         {1500, OfferSystemInterface{true}}};
    connect(scenario);
    EXPECT_EQ(settings_->GetInt32("s", "k"), 1) << "a step at 0 ms applies at connection";
    EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(3), 0);
    advance(499ms);
    EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(3), 0);
    // Now exactly at 500 ms. Nothing but the following query touches the runtime, so that query
    // has to apply the step before it answers.
    advance(1ms);
    EXPECT_EQ(system_->GetControllerRoleForTrackedDeviceIndex(3), 1);

    advance(500ms);
    EXPECT_EQ(runtime_->findInterface(vr::IVRSystem_Version), nullptr);
    EXPECT_NE(runtime_->findInterface(vr::IVRSettings_Version), nullptr);
    // Knowing a version and offering it are separate: the withdrawn system interface is still
    // known while findInterface returns null for it, and the settings interface is not affected.
    EXPECT_TRUE(runtime_->knowsInterface(vr::IVRSystem_Version));
    advance(500ms);
    // The same pointer as before, because the interface is a member of the runtime and is not
    // built anew when it is offered again.
    EXPECT_EQ(runtime_->findInterface(vr::IVRSystem_Version), system_);
}

// Records hold the arguments of a call, whether an error pointer was passed, the milliseconds
// since the connection and a small thread number. The json comparison is exact, so an added or
// missing field fails as well as a wrong value.
TEST_F(Runtime, CallLogRecordsCallsArgumentsThreadsAndViolations) {
    connect();
    advance(2ms);
    char buffer[16];
    system_->GetStringTrackedDeviceProperty(4, vr::Prop_ManufacturerName_String, buffer,
                                            sizeof(buffer));
    // Joined at once so that the order of the records is fixed. The test's own thread has already
    // called and is number 0, which makes this one number 1.
    std::thread([&] { settings_->GetInt32("s", "k"); }).join();
    runtime_->disconnect();
    // Called through the old pointer after the disconnect: the log then holds a violation that
    // names the call under "what" and leaves out its arguments.
    system_->GetControllerRoleForTrackedDeviceIndex(1);

    const std::vector<nlohmann::json> expected = {
        {{"call", "VR_Init"}, {"app_type", 3}, {"error_arg", true}, {"t_ms", 0.0}, {"thread", 0}},
        {{"call", "GetStringTrackedDeviceProperty"},
         {"index", 4},
         {"prop", 1005},
         {"size", 16},
         {"error_arg", false},
         {"t_ms", 2.0},
         {"thread", 0}},
        {{"call", "GetInt32"},
         {"section", "s"},
         {"key", "k"},
         {"error_arg", false},
         {"t_ms", 2.0},
         {"thread", 1}},
        {{"call", "VR_Shutdown"}, {"t_ms", 2.0}, {"thread", 0}},
        {{"call", "violation"},
         {"what", "GetControllerRoleForTrackedDeviceIndex"},
         {"t_ms", 2.0},
         {"thread", 0}},
    };
    EXPECT_EQ(calls(), expected);
    // New requests for an interface get null after the disconnect, although the pointers given out
    // earlier can still be called.
    EXPECT_EQ(runtime_->findInterface(vr::IVRSystem_Version), nullptr);
}

// Once the connection is gone, a call answers as a runtime that is not running, however much the
// scenario holds, fills nothing and is logged only as a violation.
struct CallWithoutConnection {
    // The name the log is expected to give under "what" for this call.
    const char* call;
    // One signature for all rows: booleans, enums and integers widen to int64_t, and a call that
    // returns nothing gives 0. The error goes through an int32_t pointer because system and
    // settings calls use different enum types for it.
    std::function<int64_t(vr::IVRSystem&, vr::IVRSettings&, char* buffer, int32_t* error)> make;
};

// Every row expects 0, an untouched buffer and an untouched error code. That last part differs
// from a failing call on a live connection, which does report its error.
TEST_F(Runtime, EveryCallWithoutAConnectionAnswersNothingAndIsAViolation) {
    using Settings = vr::EVRSettingsError;
    using Property = vr::ETrackedPropertyError;
    const std::vector<CallWithoutConnection> rows = {
        {"GetStringTrackedDeviceProperty",
         [](vr::IVRSystem& system, vr::IVRSettings&, char* buffer, int32_t* error) {
             return system.GetStringTrackedDeviceProperty(1, vr::Prop_ManufacturerName_String,
                                                          buffer, 16,
                                                          reinterpret_cast<Property*>(error));
         }},
        {"GetInt32TrackedDeviceProperty",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t* error) {
             return system.GetInt32TrackedDeviceProperty(1, vr::Prop_DeviceClass_Int32,
                                                         reinterpret_cast<Property*>(error));
         }},
        {"GetControllerRoleForTrackedDeviceIndex",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             return system.GetControllerRoleForTrackedDeviceIndex(1);
         }},
        {"GetTrackedDeviceClass",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             return system.GetTrackedDeviceClass(1);
         }},
        {"IsTrackedDeviceConnected",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             return system.IsTrackedDeviceConnected(1);
         }},
        {"PollNextEvent",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             vr::VREvent_t event;
             return system.PollNextEvent(&event, sizeof event);
         }},
        {"AcknowledgeQuit_Exiting",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             system.AcknowledgeQuit_Exiting();
             return 0;
         }},
        {"GetInt32",
         [](vr::IVRSystem&, vr::IVRSettings& settings, char*, int32_t* error) -> int64_t {
             return settings.GetInt32("s", "k", reinterpret_cast<Settings*>(error));
         }},
        {"GetString",
         [](vr::IVRSystem&, vr::IVRSettings& settings, char* buffer, int32_t* error) -> int64_t {
             settings.GetString("s", "name", buffer, 16, reinterpret_cast<Settings*>(error));
             return 0;
         }},
        {"GetD3D9AdapterIndex",
         [](vr::IVRSystem& system, vr::IVRSettings&, char*, int32_t*) -> int64_t {
             return system.GetD3D9AdapterIndex();
         }},
    };
    // Filled so that these calls would find something if they looked: device 1 has a name, a class
    // and a role, key "k" holds 7, "name" holds a string, and an event is queued below. A result
    // of 0 therefore comes from the lost connection and not from missing data.
    Scenario scenario;
    Device tracker = device(1, "Acme");
    tracker.propertyClass = 3;
    tracker.deviceClass = 3;
    tracker.role = 1;
    scenario.devices = {tracker};
    scenario.settings["s"]["k"] = 7;
    scenario.stringSettings["s"]["name"] = "value";
    for (const CallWithoutConnection& row : rows) {
        SCOPED_TRACE(row.call);
        // Each row gets a new runtime with its own log, so the last two records examined below
        // belong to this row alone.
        connect(scenario);
        runtime_->apply(QueueEvents{{700}});
        runtime_->disconnect();
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // A value that is none of the API's codes; if it is still there afterwards, the call did
        // not write an error at all.
        int32_t error = -1;
        EXPECT_EQ(row.make(*system_, *settings_, buffer, &error), 0);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        EXPECT_EQ(error, -1);
        // Stops here when the log is too short, since the access to the second to last record
        // below would then be out of range.
        ASSERT_GE(calls().size(), 2u);
        // The violation must follow the shutdown directly, which shows that the call did not leave
        // an ordinary record as well.
        EXPECT_EQ(calls().end()[-2]["call"], "VR_Shutdown");
        EXPECT_EQ(calls().back()["call"], "violation");
        EXPECT_EQ(calls().back()["what"], row.call);
    }
}

// What a device tells about itself beyond the tracker rule.
Device described(uint32_t index) {
    Device made = device(index, "Acme");
    made.model = "Tracker 3";
    made.serial = "LHR-1A2B3C4D";
    made.registeredType = "htc/vive_trackerLHR-1A2B3C4D";
    made.controllerType = "";
    made.roleHint = 1;
    return made;
}

struct PropertyRead {
    const char* name;
    uint32_t index;
    vr::ETrackedDeviceProperty prop;
    uint32_t bufferSize;
    // As with the name, the size needed with its NUL, also when the buffer is too small to receive
    // it.
    uint32_t expectedResult;
    // The API's codes as plain numbers: 0 is success, 3 a buffer too small, 4 an unknown property
    // and 5 an invalid device.
    int32_t expectedError;
    std::string expectedBuffer;  // from a fill of '#'
};

// The serial has 12 characters and needs 13 bytes, so a buffer of 13 takes it and one of 12 stays
// untouched. The registered type has 28 characters, giving 29 bytes written and 35 left of the 64.
// Asking for an integer property as a string gives the same error as an absent one.
TEST_F(Runtime, DescribingStringPropertiesReadLikeTheName) {
    Scenario scenario;
    scenario.devices = {described(1), device(2, "Acme")};
    connect(scenario);
    const std::vector<PropertyRead> rows = {
        {"model", 1, vr::Prop_ModelNumber_String, 12, 10, 0, std::string("Tracker 3\0##", 12)},
        {"serial", 1, vr::Prop_SerialNumber_String, 13, 13, 0, std::string("LHR-1A2B3C4D\0", 13)},
        {"registered type", 1, vr::Prop_RegisteredDeviceType_String, 64, 29, 0,
         std::string("htc/vive_trackerLHR-1A2B3C4D\0", 29) + std::string(35, '#')},
        {"empty controller type", 1, vr::Prop_ControllerType_String, 4, 1, 0,
         std::string("\0###", 4)},
        {"too small: nothing written", 1, vr::Prop_SerialNumber_String, 12, 13, 3,
         std::string(12, '#')},
        {"no buffer at all", 1, vr::Prop_ModelNumber_String, 0, 10, 3, ""},
        {"absent model", 2, vr::Prop_ModelNumber_String, 8, 0, 4, std::string(8, '#')},
        {"absent controller type", 2, vr::Prop_ControllerType_String, 8, 0, 4, std::string(8, '#')},
        {"not a string property", 1, vr::Prop_DeviceClass_Int32, 8, 0, 4, std::string(8, '#')},
        {"no device", 9, vr::Prop_ModelNumber_String, 8, 0, 5, std::string(8, '#')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char> buffer(row.bufferSize, '#');
        vr::ETrackedPropertyError error = vr::TrackedProp_Success;
        // A size of 0 goes with a null buffer, the way a client asks for the length first:
        // "Tracker 3" answers 10 together with the error for a buffer too small.
        EXPECT_EQ(system_->GetStringTrackedDeviceProperty(
                      row.index, row.prop, row.bufferSize > 0 ? buffer.data() : nullptr,
                      row.bufferSize, &error),
                  row.expectedResult);
        EXPECT_EQ(static_cast<int32_t>(error), row.expectedError);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.expectedBuffer);
    }
}

// A missing hint and a hint of 0 would return the same number, so only the error code tells them
// apart: device 2 has no hint and reports an unknown property.
TEST_F(Runtime, RoleHintAndConnectedState) {
    Scenario scenario;
    Device asleep = device(3, "Acme");
    // Present in the scenario but not connected, which must give the same answer as no device at
    // all.
    asleep.connected = false;
    scenario.devices = {described(1), device(2, "Acme"), asleep};
    connect(scenario);
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    EXPECT_EQ(system_->GetInt32TrackedDeviceProperty(1, vr::Prop_ControllerRoleHint_Int32, &error),
              1);
    EXPECT_EQ(error, vr::TrackedProp_Success);
    EXPECT_EQ(system_->GetInt32TrackedDeviceProperty(2, vr::Prop_ControllerRoleHint_Int32, &error),
              0);
    EXPECT_EQ(error, vr::TrackedProp_UnknownProperty);

    EXPECT_TRUE(system_->IsTrackedDeviceConnected(1));
    EXPECT_TRUE(system_->IsTrackedDeviceConnected(2)) << "connected by default";
    EXPECT_FALSE(system_->IsTrackedDeviceConnected(3));
    EXPECT_FALSE(system_->IsTrackedDeviceConnected(4)) << "no device";
    // 64 is the first index past the end of the device table, whose last one is 63.
    EXPECT_FALSE(system_->IsTrackedDeviceConnected(64));
    // Unlike the device class, the connected state is not remembered after the removal.
    runtime_->apply(RemoveDevice{1});
    EXPECT_FALSE(system_->IsTrackedDeviceConnected(1));
}

// One key read both as an integer and as a string, with the outcome expected from each. Error 5
// means that the setting is unset and has no default.
struct SettingRead {
    const char* name;
    const char* key;
    int32_t expectedInt;
    int32_t expectedIntError;
    std::string expectedString;
    int32_t expectedStringError;
};

// The kinds are not converted into each other: 7 does not read as "7", and a string gives 0 with
// an error. A stored zero and a stored empty string return the same values as a missing key, and
// differ from it only by error 0 instead of 5.
TEST_F(Runtime, IntegerAndStringSettingsEachReadOnlyAsTheirKind) {
    Scenario scenario;
    scenario.settings["s"]["number"] = 7;
    scenario.settings["s"]["zero"] = 0;
    scenario.stringSettings["s"]["text"] = "TrackerRole_Handed,TrackedControllerRole_LeftHand";
    scenario.stringSettings["s"]["empty"] = "";
    connect(scenario);
    const std::vector<SettingRead> rows = {
        {"integer", "number", 7, 0, "", 5},
        {"stored zero", "zero", 0, 0, "", 5},
        {"string", "text", 0, 5, "TrackerRole_Handed,TrackedControllerRole_LeftHand", 0},
        {"empty string", "empty", 0, 5, "", 0},
        {"missing", "missing", 0, 5, "", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vr::EVRSettingsError error = vr::VRSettingsError_None;
        EXPECT_EQ(settings_->GetInt32("s", row.key, &error), row.expectedInt);
        EXPECT_EQ(static_cast<int32_t>(error), row.expectedIntError);
        // Large enough for the longest value, 49 characters and the NUL, so that no row is cut off
        // here.
        char buffer[64];
        // The fill has no NUL in it, so the string comparison below depends on the call ending the
        // text itself, also when it fails.
        std::memset(buffer, '#', sizeof buffer);
        // Set back because the integer read may have left a 5 behind, which would pass for an
        // error of the string read.
        error = vr::VRSettingsError_None;
        settings_->GetString("s", row.key, buffer, sizeof buffer, &error);
        EXPECT_EQ(std::string(buffer), row.expectedString) << "always NUL-terminated";
        EXPECT_EQ(static_cast<int32_t>(error), row.expectedStringError);
    }
}

// Settings differ from device properties in a short buffer: "abcdef" in 4 bytes becomes "abc" and
// a NUL, and the call reports success, where a property would write nothing and report an error.
TEST_F(Runtime, StringSettingTooLongForTheBufferIsCutOff) {
    Scenario scenario;
    scenario.stringSettings["s"]["k"] = "abcdef";
    connect(scenario);
    char buffer[4] = {'#', '#', '#', '#'};
    vr::EVRSettingsError error = vr::VRSettingsError_UnsetSettingHasNoDefault;
    settings_->GetString("s", "k", buffer, sizeof buffer, &error);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("abc\0", 4));
    EXPECT_EQ(error, vr::VRSettingsError_None);
    // With no room at all the read still succeeds, as long as the key exists.
    settings_->GetString("s", "k", nullptr, 0, &error);
    EXPECT_EQ(error, vr::VRSettingsError_None);
    // The error for a missing key is reported even when the size leaves no room for the empty
    // string. The 'a' checked next is left over from the first read.
    settings_->GetString("s", "missing", buffer, 0, &error);
    EXPECT_EQ(buffer[0], 'a') << "a zero-sized buffer is not written";
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
}

// A key holds one kind at a time: storing an integer drops the string and storing a string drops
// the integer. The test goes from "left" to 4 to "right" and then to nothing.
TEST_F(Runtime, SettingChangesSwitchAKeyBetweenIntegerAndString) {
    connect();
    runtime_->apply(SetStringSetting{{"s", "k", "left"}});
    vr::EVRSettingsError error = vr::VRSettingsError_None;
    char buffer[16];
    settings_->GetString("s", "k", buffer, sizeof buffer, &error);
    EXPECT_STREQ(buffer, "left");
    runtime_->apply(SetSetting{{"s", "k", 4}});
    settings_->GetString("s", "k", buffer, sizeof buffer, &error);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
    EXPECT_EQ(settings_->GetInt32("s", "k", &error), 4);
    runtime_->apply(SetStringSetting{{"s", "k", "right"}});
    EXPECT_EQ(settings_->GetInt32("s", "k", &error), 0);
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
    // One unset removes the key whichever kind it holds; here it holds the string "right".
    runtime_->apply(UnsetSetting{{"s", "k"}});
    settings_->GetString("s", "k", buffer, sizeof buffer, &error);
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
}

// The same GetString is made twice, without and with an error pointer, and the records differ only
// in error_arg. The connected-state query has no such parameter, so its record has no such field.
// The clock never moves, which leaves every time at 0.0.
TEST_F(Runtime, CallLogRecordsTheDescribingCalls) {
    connect();
    char buffer[32];
    system_->IsTrackedDeviceConnected(6);
    settings_->GetString("trackers", "/devices/x", buffer, sizeof buffer);
    vr::EVRSettingsError error;
    settings_->GetString("trackers", "/devices/x", buffer, sizeof buffer, &error);
    const std::vector<nlohmann::json> expected = {
        {{"call", "VR_Init"}, {"app_type", 3}, {"error_arg", true}, {"t_ms", 0.0}, {"thread", 0}},
        {{"call", "IsTrackedDeviceConnected"}, {"index", 6}, {"t_ms", 0.0}, {"thread", 0}},
        {{"call", "GetString"},
         {"section", "trackers"},
         {"key", "/devices/x"},
         {"size", 32},
         {"error_arg", false},
         {"t_ms", 0.0},
         {"thread", 0}},
        {{"call", "GetString"},
         {"section", "trackers"},
         {"key", "/devices/x"},
         {"size", 32},
         {"error_arg", true},
         {"t_ms", 0.0},
         {"thread", 0}},
    };
    EXPECT_EQ(calls(), expected);
}

/// What a call leaves in the caller's buffer of `total` bytes, filled with 0xAB before: `count`
/// bytes of `value`, then the rest as it was.
std::vector<unsigned char> leaves(size_t count, unsigned char value, size_t total) {
    std::vector<unsigned char> bytes(total, 0xAB);
    std::fill_n(bytes.begin(), count, value);
    return bytes;
}

/// The same for an error code written at the start of the buffer.
std::vector<unsigned char> leavesCode(int32_t code, size_t total) {
    std::vector<unsigned char> bytes(total, 0xAB);
    std::memcpy(bytes.data(), &code, sizeof code);
    return bytes;
}

/// The out-parameter at `offset` of the test's buffer; null for a null buffer.
template <typename Out>
Out* at(unsigned char* buffer, size_t offset = 0) {
    // Null is tested before the offset is added; otherwise a null buffer with offset 4 would
    // become a pointer that is not null, and the call would write through it.
    return buffer != nullptr ? reinterpret_cast<Out*>(buffer + offset) : nullptr;
}

struct NeutralFill {
    const char* name;
    // Where this is more than the call may fill, the 0xAB bytes expected at the end reveal a write
    // that goes too far.
    size_t bufferBytes;
    std::function<void(unsigned char* buffer)> call;  // the buffer may be null
    std::vector<unsigned char> expected;
};

// Calls without simulated data still have to leave defined values in what the caller passes: zeros
// for records and numbers, an empty string for text, the invalid index for device lists and a
// fixed code for errors. Each row runs once on a filled buffer and once with null.
TEST_F(Runtime, UnsimulatedCallsLeaveNeutralValuesInWhatTheyFill) {
    connect();
    auto* apps =
        static_cast<vr::IVRApplications*>(runtime_->findInterface(vr::IVRApplications_Version));
    ASSERT_NE(apps, nullptr);
    vr::IVRSystem& system = *system_;
    vr::IVRSettings& settings = *settings_;
    using Pose = vr::TrackedDevicePose_t;
    using Event = vr::VREvent_t;
    using State = vr::VRControllerState_t;
    using Index = vr::TrackedDeviceIndex_t;
    constexpr size_t kPose = sizeof(Pose);
    constexpr size_t kEvent = sizeof(Event);
    constexpr size_t kState = sizeof(State);
    // For text only the first byte may change, to NUL: the rows expect one zero and then 11
    // untouched bytes, so clearing all 8 bytes offered would fail.
    constexpr auto kAsked = static_cast<uint32_t>(8);  // a string buffer's size, of 12 bytes
    const auto origin = vr::TrackingUniverseStanding;
    const std::vector<NeutralFill> rows = {
        {"GetDeviceToAbsoluteTrackingPose: two poses of three", 3 * kPose,
         [&](unsigned char* b) {
             // The count given by the caller is the limit: two poses are cleared and the third
             // keeps its fill.
             system.GetDeviceToAbsoluteTrackingPose(origin, 0, at<Pose>(b), 2);
         },
         leaves(2 * kPose, 0, 3 * kPose)},
        {"GetDeviceToAbsoluteTrackingPose: the whole array", vr::k_unMaxTrackedDeviceCount * kPose,
         [&](unsigned char* b) {
             system.GetDeviceToAbsoluteTrackingPose(origin, 0, at<Pose>(b),
                                                    vr::k_unMaxTrackedDeviceCount);
         },
         leaves(vr::k_unMaxTrackedDeviceCount * kPose, 0, vr::k_unMaxTrackedDeviceCount * kPose)},
        {"ApplyTransform", kPose + 4,
         [&](unsigned char* b) {
             // Only the output can be null in this row; both inputs are valid in either run.
             const Pose pose{};
             const vr::HmdMatrix34_t transform{};
             system.ApplyTransform(at<Pose>(b), &pose, &transform);
         },
         leaves(kPose, 0, kPose + 4)},
        {"PollNextEventWithPose", kEvent + kPose + 4,
         [&](unsigned char* b) {
             // Two outputs share one buffer, the pose starting where the event ends, so a single
             // comparison covers both. In the null run both pointers are null while the size stays
             // kEvent.
             system.PollNextEventWithPose(origin, at<Event>(b), kEvent, at<Pose>(b, kEvent));
         },
         leaves(kEvent + kPose, 0, kEvent + kPose + 4)},
        {"GetControllerState", kState + 4,
         [&](unsigned char* b) { system.GetControllerState(1, at<State>(b), kState); },
         leaves(kState, 0, kState + 4)},
        {"GetControllerState: an older, shorter record", kState,
         [&](unsigned char* b) { system.GetControllerState(1, at<State>(b), kState - 8); },
         leaves(kState - 8, 0, kState)},
        {"GetControllerStateWithPose", kState + kPose + 4,
         [&](unsigned char* b) {
             system.GetControllerStateWithPose(origin, 1, at<State>(b), kState,
                                               at<Pose>(b, kState));
         },
         leaves(kState + kPose, 0, kState + kPose + 4)},
        {"ComputeDistortion", sizeof(vr::DistortionCoordinates_t) + 4,
         [&](unsigned char* b) {
             system.ComputeDistortion(vr::Eye_Left, 0.5F, 0.5F, at<vr::DistortionCoordinates_t>(b));
         },
         leaves(sizeof(vr::DistortionCoordinates_t), 0, sizeof(vr::DistortionCoordinates_t) + 4)},
        {"GetTimeSinceLastVsync", 20,
         [&](unsigned char* b) { system.GetTimeSinceLastVsync(at<float>(b), at<uint64_t>(b, 8)); },
         [] {
             std::vector<unsigned char> bytes = leaves(4, 0, 20);
             std::fill_n(bytes.begin() + 8, 8, 0);
             return bytes;
         }()},
        {"GetSortedTrackedDeviceIndicesOfClass: no device", 4 * sizeof(Index),
         [&](unsigned char* b) {
             // The three entries become 0xFFFFFFFF, the API's invalid index. Zeros would be wrong
             // here, because 0 is the index of the headset.
             system.GetSortedTrackedDeviceIndicesOfClass(vr::TrackedDeviceClass_GenericTracker,
                                                         at<Index>(b), 3);
         },
         leaves(3 * sizeof(Index), 0xFF, 4 * sizeof(Index))},
        {"GetArrayTrackedDeviceProperty", 16,
         [&](unsigned char* b) {
             // The size is given in bytes, so 12 of the 16 are cleared, even though that is less
             // than one matrix.
             system.GetArrayTrackedDeviceProperty(1, vr::Prop_CameraToHeadTransforms_Matrix34_Array,
                                                  vr::k_unHmdMatrix34PropertyTag, b, 12);
         },
         leaves(12, 0, 16)},
        {"GetRecommendedRenderTargetSize", 12,
         [&](unsigned char* b) {
             system.GetRecommendedRenderTargetSize(at<uint32_t>(b), at<uint32_t>(b, 4));
         },
         leaves(8, 0, 12)},
        {"GetProjectionRaw", 20,
         [&](unsigned char* b) {
             system.GetProjectionRaw(vr::Eye_Right, at<float>(b), at<float>(b, 4), at<float>(b, 8),
                                     at<float>(b, 12));
         },
         leaves(16, 0, 20)},
        {"GetDXGIOutputInfo", 8,
         [&](unsigned char* b) { system.GetDXGIOutputInfo(at<int32_t>(b)); }, leaves(4, 0, 8)},
        {"GetOutputDevice", 12,
         [&](unsigned char* b) {
             // The output is a 64-bit handle, hence 8 zero bytes; the Vulkan instance is passed as
             // null in both runs.
             system.GetOutputDevice(at<uint64_t>(b), vr::TextureType_Vulkan, nullptr);
         },
         leaves(8, 0, 12)},
        {"GetAppContainerFilePaths", 12,
         [&](unsigned char* b) { system.GetAppContainerFilePaths(at<char>(b), kAsked); },
         leaves(1, 0, 12)},
        {"GetBoolTrackedDeviceProperty's error", 8,
         [&](unsigned char* b) {
             system.GetBoolTrackedDeviceProperty(1, vr::Prop_WillDriftInYaw_Bool,
                                                 at<vr::ETrackedPropertyError>(b));
         },
         leavesCode(vr::TrackedProp_UnknownProperty, 8)},
        {"GetArrayTrackedDeviceProperty's error", 8,
         [&](unsigned char* b) {
             // Passes neither a buffer nor a size, so the test's bytes can only be changed through
             // the error pointer.
             system.GetArrayTrackedDeviceProperty(1, vr::Prop_CameraToHeadTransforms_Matrix34_Array,
                                                  vr::k_unHmdMatrix34PropertyTag, nullptr, 0,
                                                  at<vr::ETrackedPropertyError>(b));
         },
         leavesCode(vr::TrackedProp_UnknownProperty, 8)},
        {"settings: GetBool's error", 8,
         [&](unsigned char* b) { settings.GetBool("s", "k", at<vr::EVRSettingsError>(b)); },
         leavesCode(vr::VRSettingsError_UnsetSettingHasNoDefault, 8)},
        {"settings: SetString's error", 8,
         [&](unsigned char* b) { settings.SetString("s", "k", "v", at<vr::EVRSettingsError>(b)); },
         leavesCode(vr::VRSettingsError_WriteFailed, 8)},
        {"applications: GetApplicationKeyByIndex", 12,
         [&](unsigned char* b) { apps->GetApplicationKeyByIndex(0, at<char>(b), kAsked); },
         leaves(1, 0, 12)},
        {"applications: GetApplicationKeyByProcessId", 12,
         [&](unsigned char* b) { apps->GetApplicationKeyByProcessId(1, at<char>(b), kAsked); },
         leaves(1, 0, 12)},
        {"applications: GetDefaultApplicationForMimeType", 12,
         [&](unsigned char* b) {
             apps->GetDefaultApplicationForMimeType("vr/x", at<char>(b), kAsked);
         },
         leaves(1, 0, 12)},
        {"applications: GetApplicationSupportedMimeTypes", 12,
         [&](unsigned char* b) {
             apps->GetApplicationSupportedMimeTypes("app.key", at<char>(b), kAsked);
         },
         leaves(1, 0, 12)},
        {"applications: GetApplicationsThatSupportMimeType", 12,
         [&](unsigned char* b) {
             apps->GetApplicationsThatSupportMimeType("vr/x", at<char>(b), kAsked);
         },
         leaves(1, 0, 12)},
        {"applications: GetApplicationLaunchArguments", 12,
         [&](unsigned char* b) { apps->GetApplicationLaunchArguments(1, at<char>(b), kAsked); },
         leaves(1, 0, 12)},
        {"applications: GetStartingApplication", 12,
         [&](unsigned char* b) { apps->GetStartingApplication(at<char>(b), kAsked); },
         leaves(1, 0, 12)},
        {"applications: GetApplicationPropertyUint64's error", 8,
         [&](unsigned char* b) {
             // The applications interface has an error type of its own, and the code it reports
             // here is NotImplemented.
             apps->GetApplicationPropertyUint64("app.key",
                                                vr::VRApplicationProperty_LastLaunchTime_Uint64,
                                                at<vr::EVRApplicationError>(b));
         },
         leavesCode(vr::VRApplicationError_NotImplemented, 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new buffer for each row, so bytes written by one call cannot satisfy the next.
        std::vector<unsigned char> buffer(row.bufferBytes, 0xAB);
        row.call(buffer.data());
        EXPECT_EQ(buffer, row.expected);
        row.call(nullptr);  // a caller that passes no buffer: nothing written, no crash
    }
}

// The type is checked before the scenario's own error: 99 is refused as an invalid type even when
// the scenario names another error, while a valid type gets the scenario's error.
// VRApplication_Max marks the end of the range and is itself refused, as are negative values.
TEST(Connection, ApplicationTypeOutsideTheApisIsRefusedWhateverTheScenario) {
    struct Row {
        // A plain integer, so that rows can hold values that the API's enum does not have.
        int32_t type;
        int32_t scenarioError;
        int32_t expected;
    };
    const std::vector<Row> rows = {
        {vr::VRApplication_Other, 0, 0},
        {vr::VRApplication_Background, 0, 0},
        {vr::VRApplication_RoomView, 0, 0},
        {vr::VRApplication_Max, 0, vr::VRInitError_Init_InvalidApplicationType},
        {99, 0, vr::VRInitError_Init_InvalidApplicationType},
        {-1, 0, vr::VRInitError_Init_InvalidApplicationType},
        {std::numeric_limits<int32_t>::min(), 0, vr::VRInitError_Init_InvalidApplicationType},
        {99, vr::VRInitError_Init_NoServerForBackgroundApp,
         vr::VRInitError_Init_InvalidApplicationType},
        {vr::VRApplication_Utility, vr::VRInitError_Init_NoServerForBackgroundApp,
         vr::VRInitError_Init_NoServerForBackgroundApp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", scenario's error " +
                     std::to_string(row.scenarioError));
        Scenario scenario;
        scenario.initError = row.scenarioError;
        SimulatedRuntime runtime(std::move(scenario));
        runtime.callLog().keepInMemory();
        EXPECT_EQ(runtime.connect(row.type), row.expected);
        EXPECT_EQ(runtime.connected(), row.expected == 0);
        // A refused connection is logged too, with one record that holds the type exactly as it
        // was passed.
        ASSERT_EQ(runtime.callLog().calls().size(), 1u);
        EXPECT_EQ(runtime.callLog().calls()[0]["app_type"], row.type);
    }
}

TEST(CallLogFile, WritesOneJsonObjectPerLine) {
    const std::string path = ::testing::TempDir() + "/call_log_test.jsonl";
    {
        // Lives in an inner block so that the runtime and its log are gone before the file is
        // opened for reading.
        SimulatedRuntime runtime(Scenario{});
        runtime.callLog().writeTo(path);
        runtime.connect(vr::VRApplication_Background);
        vr::VREvent_t event;
        static_cast<vr::IVRSystem*>(runtime.findInterface(vr::IVRSystem_Version))
            ->PollNextEvent(&event, sizeof(event));
    }
    std::ifstream file(path);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(file, line);) {
        // A line that is not a complete JSON value makes parse throw, which fails the test.
        lines.push_back(nlohmann::json::parse(line));
    }
    // There is no VR_Shutdown record, because the runtime was destroyed without a call to
    // disconnect.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["call"], "VR_Init");
    EXPECT_EQ(lines[1]["call"], "PollNextEvent");
    // The queue is empty, so the poll is recorded with a false result and without an event type.
    EXPECT_EQ(lines[1]["result"], false);
    EXPECT_FALSE(lines[1].contains("type"));
    EXPECT_EQ(lines[1]["size"], sizeof(vr::VREvent_t));
    std::remove(path.c_str());
}

// The failure shows up when the path is set and not only at the first record. The folder does not
// exist, so the file cannot be created.
TEST(CallLogFile, UnwritablePathIsRefused) {
    CallLog log;
    EXPECT_THROW(log.writeTo("/nonexistent/dir/calls.jsonl"), std::runtime_error);
}

}  // namespace
}  // namespace vrsim

namespace vrsim {
namespace {

/// Settings written through SetInt32 into a settings file, read by the runtimes of later
/// connections as SteamVR's are.
class WrittenSettingsFile : public ::testing::Test {
  protected:
    // The settings file is set before connecting, so the connection starts out with its values.
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The
    // connection lasts as long as the caller keeps the returned pointer.
    std::unique_ptr<SimulatedRuntime> connected(Scenario scenario = {}) {
        auto runtime = std::make_unique<SimulatedRuntime>(std::move(scenario));
        runtime->keepSettingsIn(file_);
        runtime->callLog().keepInMemory();
        EXPECT_EQ(runtime->connect(vr::VRApplication_Utility), vr::VRInitError_None);
        return runtime;
    }
    // Needs a connected runtime, since findInterface would otherwise return null and this
    // dereferences it. The reference is valid only while that runtime exists.
    static vr::IVRSettings& settingsOf(SimulatedRuntime& runtime) {
        return *static_cast<vr::IVRSettings*>(runtime.findInterface(vr::IVRSettings_Version));
    }
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    // The exact bytes of the file, for comparing before and after a write; a file that cannot be
    // opened gives an empty string.
    std::string content() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Must stay declared before file_, whose initial value is taken from it.
    e2e::TempDir dir_;
    const std::string file_ = dir_.file("settings.json");
};

// The scenario starts with k = 2 and text = "three", and the writer stores 3 and 4 over them. A
// second runtime on the same scenario must then read 3 and 4, so the file outranks the scenario.
TEST_F(WrittenSettingsFile, WrittenIntegerIsReadBackByThisAndEveryLaterConnectionOverTheScenario) {
    Scenario scenario;
    scenario.settings["s"]["k"] = 2;
    scenario.stringSettings["s"]["text"] = "three";
    auto writer = connected(scenario);
    vr::IVRSettings& settings = settingsOf(*writer);
    // A code that none of the calls here should return, so None can only be there because the call
    // wrote it.
    vr::EVRSettingsError error = vr::VRSettingsError_IPCFailed;
    settings.SetInt32("s", "k", 3, &error);
    EXPECT_EQ(error, vr::VRSettingsError_None);
    // Writing an integer over a key that held a string changes its kind as well as its value.
    settings.SetInt32("s", "text", 4, &error);
    EXPECT_EQ(error, vr::VRSettingsError_None);
    EXPECT_EQ(settings.GetInt32("s", "k", &error), 3);
    EXPECT_EQ(nlohmann::json::parse(content()), (nlohmann::json{{"s", {{"k", 3}, {"text", 4}}}}));
    const auto& calls = writer->callLog().calls();
    ASSERT_GE(calls.size(), 2u);
    // Record 0 is VR_Init, so the first write is record 1. This fixture runs on the default clock
    // and the time cannot be predicted, so it is copied from the record itself and thereby left
    // out of the comparison.
    EXPECT_EQ(calls[1], (nlohmann::json{{"call", "SetInt32"},
                                        {"section", "s"},
                                        {"key", "k"},
                                        {"value", 3},
                                        {"error_arg", true},
                                        {"result", 0},
                                        {"t_ms", calls[1]["t_ms"]},
                                        {"thread", 0}}));

    // A later connection of another program, on the same scenario: the file's values hold, and a
    // key written as an integer holds no string any more.
    auto reader = connected(scenario);
    vr::IVRSettings& later = settingsOf(*reader);
    EXPECT_EQ(later.GetInt32("s", "k", &error), 3);
    EXPECT_EQ(later.GetInt32("s", "text", &error), 4);
    char buffer[16] = "#";
    later.GetString("s", "text", buffer, sizeof buffer, &error);
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
    EXPECT_STREQ(buffer, "");
    // Another program's change is seen at the next call.
    settings.SetInt32("s", "k", 5, &error);
    // Both runtimes are still connected, so the reader cannot rely on what it read at its own
    // connection and has to look at the file again.
    EXPECT_EQ(later.GetInt32("s", "k", &error), 5);
}

// With no settings file given, the 7 is kept by the runtime itself: the same connection reads it
// back, and the next runtime reports the key as unset.
TEST_F(WrittenSettingsFile, WithoutAFileAWriteLastsForTheConnection) {
    SimulatedRuntime runtime{Scenario{}};
    ASSERT_EQ(runtime.connect(vr::VRApplication_Utility), vr::VRInitError_None);
    vr::EVRSettingsError error = vr::VRSettingsError_IPCFailed;
    settingsOf(runtime).SetInt32("s", "k", 7, &error);
    EXPECT_EQ(error, vr::VRSettingsError_None);
    EXPECT_EQ(settingsOf(runtime).GetInt32("s", "k", &error), 7);
    SimulatedRuntime next{Scenario{}};
    ASSERT_EQ(next.connect(vr::VRApplication_Utility), vr::VRInitError_None);
    settingsOf(next).GetInt32("s", "k", &error);
    EXPECT_EQ(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
}

struct BadSettingsFile {
    const char* name;
    // Puts something unreadable at the path, where nothing may exist yet, since creating the
    // folder needs a free name.
    std::function<void(const std::string& file)> make;
    // What a read reports when the file turns bad after the connection was made.
    int32_t readError;
};

// The same damage has two effects depending on its time: before the connection, keepSettingsIn
// throws; afterwards, the individual calls fail. The value 1.5 is valid JSON but not an allowed
// kind, and gets the same code as text that does not parse.
TEST_F(WrittenSettingsFile, FileThatCannotBeReadIsRefusedAtTheConnectionAndFailsTheCallsLater) {
    const std::vector<BadSettingsFile> rows = {
        {"not JSON", [](const std::string& file) { std::ofstream(file) << "{\"s\": "; },
         vr::VRSettingsError_JsonParseFailed},
        {"a value that is neither an integer nor a string",
         [](const std::string& file) { std::ofstream(file) << R"({"s": {"k": 1.5}})"; },
         vr::VRSettingsError_JsonParseFailed},
        {"a folder", [](const std::string& file) { std::filesystem::create_directory(file); },
         vr::VRSettingsError_ReadFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left behind. The path may be a folder by then, which is why
        // remove_all is used, and the .lock beside it goes too.
        std::filesystem::remove_all(file_);
        std::filesystem::remove(file_ + ".lock");
        row.make(file_);
        SimulatedRuntime refused{Scenario{}};
        EXPECT_THROW(refused.keepSettingsIn(file_), SettingsError);

        // Turned bad while a program is connected: its settings calls fail, nothing changes.
        std::filesystem::remove_all(file_);
        // Connects while no file exists, which is allowed; only then is the bad one put in place.
        auto runtime = connected();
        row.make(file_);
        vr::EVRSettingsError error = vr::VRSettingsError_None;
        EXPECT_EQ(settingsOf(*runtime).GetInt32("s", "k", &error), 0);
        EXPECT_EQ(error, row.readError);
        settingsOf(*runtime).SetInt32("s", "k", 3, &error);
        // Accepts whichever error the write reports; what counts is that it does not claim
        // success.
        EXPECT_NE(error, vr::VRSettingsError_None);
    }
}

TEST_F(WrittenSettingsFile, WriteThatCannotBeSavedFailsAndTheFileStays) {
    write(R"({"s": {"k": 1}})");
    const std::string before = content();
    // A folder where the runtime writes the new file before renaming it over the old one.
    std::filesystem::create_directory(file_ + ".tmp");
    auto runtime = connected();
    vr::EVRSettingsError error = vr::VRSettingsError_None;
    settingsOf(*runtime).SetInt32("s", "k", 2, &error);
    EXPECT_EQ(error, vr::VRSettingsError_WriteFailed);
    // The failed write is not kept in memory either: the same connection still reads the 1 from
    // the file and not the 2 it tried to store.
    EXPECT_EQ(settingsOf(*runtime).GetInt32("s", "k", &error), 1);
    EXPECT_EQ(content(), before);
}

}  // namespace
}  // namespace vrsim
