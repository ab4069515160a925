// trackref-doctor end to end: the built program on scenarios of the simulated runtime.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cmake/trackref_version.h"
#include "listen/loopback_service.h"
#include "tests/trackref_run.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_runtime::device;

/// Runs the built trackref-doctor on a scenario, with a call log.
class Doctor : public ::testing::Test {
  protected:
    // Returns while the program may still be running, for tests that wait for output or send a
    // signal; the others go through run(). A null scenario writes no file: RuntimeNotRunning
    // passes one and gets init error 121. `registry_` is read here, so a test has to set it before
    // starting the program.
    void start(const json& scenarioJson, const std::vector<std::string>& arguments = {},
               StandardOutput standardOutput = StandardOutput::kFile) {
        Environment environment{{"VRSIM_CALL_LOG", dir_.file("doctor-calls.jsonl")},
                                {"VRSIM_APPS", registry_}};
        environment.emplace_back(
            "VRSIM_SCENARIO",
            scenarioJson.is_null() ? "" : dir_.write("doctor-scenario.json", scenarioJson.dump()));
        process_ = std::make_unique<ChildProcess>("trackref-doctor", arguments, environment,
                                                  dir_.path(), standardOutput);
    }
    void run(const json& scenarioJson, const std::vector<std::string>& arguments = {}) {
        start(scenarioJson, arguments);
        waitForExit();
    }
    // The ASSERTs leave just this function, so after a timeout the calling test goes on with its
    // next check. An exit signal of -1 means that the program ended by itself; a crash or an
    // unhandled signal fails here, before its exit code is looked at.
    void waitForExit(std::chrono::milliseconds limit = 20s) {
        ASSERT_TRUE(process_->waitForExit(limit)) << "trackref-doctor did not exit in time";
        ASSERT_EQ(process_->exitSignal(), -1) << process_->errors();
    }
    /// Runs with --json and gives the object it printed.
    json runJson(const json& scenarioJson) {
        // This replaces `process_`, so exitCode(), output() and errors() speak of the --json run
        // afterwards and no longer of an earlier text run.
        run(scenarioJson, {"--json"});
        try {
            return json::parse(output());
        } catch (const json::parse_error& error) {
            // Text that does not parse becomes a test failure showing the output, instead of an
            // exception that hides it; the caller then gets a null value.
            ADD_FAILURE() << error.what() << "\n" << output();
            return json();
        }
    }
    bool outputHas(const std::string& text) const {
        return output().find(text) != std::string::npos;
    }

    int exitCode() const { return process_->exitCode(); }
    std::string output() const { return process_->output(); }
    std::string errors() const { return process_->errors(); }
    std::vector<json> calls() const { return readCallLog(dir_.file("doctor-calls.jsonl")); }

    // Declared before `process_` and so destroyed after it: the folder outlives the process object
    // whose files lie in it.
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    /// The runtime's registry of applications; empty: none kept.
    std::string registry_;
};

// Being a macro, it reports a failure at the line of the test that used it. `text` is evaluated
// again when the check fails.
#define EXPECT_OUTPUT_HAS(text) \
    EXPECT_TRUE(outputHas(text)) << "missing: " << (text) << "\n" << output()

TEST_F(Doctor, BothHandsFoundExitsZero) {
    // Index 2 holds the left role with the same class as index 5 and is lower, but its
    // manufacturer is excluded. That the left hand gets 5 shows that exclusion comes before the
    // choice of the lowest index.
    run(Scenario().devices({device(2, 1, 3, "Gantrix"), device(5, 1), device(6, 2)}));
    EXPECT_EQ(exitCode(), 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_OUTPUT_HAS("Left hand: trackref reports index 5.\n");
    EXPECT_OUTPUT_HAS("Right hand: trackref reports index 6.\n");
    const auto log = calls();
    // Guards front() and back() below, which are undefined on an empty log.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front()["call"], "VR_Init");
    EXPECT_EQ(log.front()["app_type"], 3) << "a background application, as trackref";
    EXPECT_EQ(log.back()["call"], "VR_Shutdown");
    for (const auto& call : log) {
        EXPECT_NE(call["call"], "violation") << call;
    }
}

// One reason for passing a device over. The exit code is 0 when both hands still have a tracker
// and 3 when a hand has none: with devices 5, 6 and 9, index 9 is passed over but 5 and 6 serve
// both hands, so that row expects 0.
struct ReasonCase {
    const char* name;
    json scenario;
    int expectedExit;
    std::string line;
};

TEST_F(Doctor, SaysWhyEachDeviceIsNotTaken) {
    json assigned = device(4, 0);
    // The setting in the third row has this text after "/devices/" as its key. That match ties the
    // SteamVR assignment to index 4, whose role of 0 would otherwise read as an ordinary other
    // role.
    assigned["registered_type"] = "htc/vive_trackerLHR-4";
    const std::vector<ReasonCase> rows = {
        {"excluded manufacturer", Scenario().devices({device(2, 1, 3, "Gantrix"), device(6, 2)}), 3,
         "  index 2 (excluded_manufacturer): made by \"Gantrix\", whose devices trackref never "
         "takes.\n"},
        {"other role without a SteamVR assignment", Scenario().devices({device(4, 2)}), 3,
         "  index 4 (other_role): its role is 2 (right hand), not 1 (left hand).\n"},
        {"other role with a SteamVR assignment",
         Scenario()
             .devices({assigned, device(6, 2)})
             .setting("trackers", "/devices/htc/vive_trackerLHR-4",
                      "TrackerRole_Handed,"
                      "TrackedControllerRole_LeftHand"),
         3,
         "  index 4 (other_role): assigned to the left hand in SteamVR, but its role is 0: a "
         "controller may hold the left-hand role.\n"},
        {"class mismatch", Scenario().devices({device(5, 1, 2), device(6, 2)}), 3,
         "  index 5 (class_mismatch): its class is 2, but left_tracker_class is 3.\n"},
        {"higher index", Scenario().devices({device(5, 1), device(6, 2), device(9, 1)}), 0,
         "  index 9 (higher_index): qualifies too, but index 5 is lower.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        run(row.scenario);
        EXPECT_EQ(exitCode(), row.expectedExit);
        EXPECT_OUTPUT_HAS(row.line);
    }
}

// One state of the left class setting, with the line of the text report and the JSON object that
// tell it apart from the others.
struct SettingCase {
    const char* name;
    /// The left hand's class setting; null: not set.
    json leftClass;
    std::string line;
    json reported;  // the setting's object in --json
};

// In all rows the class reads as 0, so index 4 is chosen and the exit code is 0. The difference
// shows just in how the setting is reported: a real 0 has "value" 0 and "set" true, while a
// missing or quoted one has a null value and "set" false.
TEST_F(Doctor, SettingNotSetIsToldApartFromSetToZero) {
    const std::vector<SettingCase> rows = {
        {"not set",
         nullptr,
         "  left_tracker_class   not set (reads as 0)\n",
         {{"value", nullptr}, {"set", false}}},
        {"set to 0", 0, "  left_tracker_class   0\n", {{"value", 0}, {"set", true}}},
        // Written in quotes: the user wrote the class, as a text that GetInt32 does not read.
        {"a string where a class belongs",
         "3",
         "  left_tracker_class   the text \"3\", not a number (reads as 0)\n",
         {{"value", nullptr},
          {"set", false},
          {"error", 5},  // VRSettingsError_UnsetSettingHasNoDefault
          {"text", "3"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A tracker whose class property is 0 matches a class that reads as 0 either way.
        const json devices =
            Scenario().devices({device(4, 1, 0), device(5, 2)}).handClasses(row.leftClass, 3);
        run(devices);
        EXPECT_EQ(exitCode(), 0);
        EXPECT_OUTPUT_HAS(row.line);
        EXPECT_OUTPUT_HAS("Left hand: trackref reports index 4.\n");
        const json report = runJson(devices);
        EXPECT_EQ(report["settings"]["left_tracker_class"], row.reported);
        // The right hand keeps a stored 3 throughout, so the left hand's state must not change how
        // the other setting is reported.
        EXPECT_EQ(report["settings"]["right_tracker_class"], (json{{"value", 3}, {"set", true}}));
    }
}

TEST_F(Doctor, NoDeviceAtAll) {
    run(Scenario());
    EXPECT_EQ(exitCode(), 3);
    EXPECT_OUTPUT_HAS("Devices at indices 1 to 63: none.\n");
    EXPECT_OUTPUT_HAS("Left hand: no tracker, so trackref reports nothing for the left hand.\n");
    EXPECT_OUTPUT_HAS("Right hand: no tracker, so trackref reports nothing for the right hand.\n");
    const json report = runJson(Scenario());
    EXPECT_EQ(exitCode(), 3);
    // Empty arrays mean that the runtime was asked and had no devices. Without a connection the
    // report gives null for devices and hands instead, as RuntimeNotRunning checks.
    EXPECT_EQ(report["devices"], json::array());
    const json noTracker = {{"index", nullptr}, {"not_taken", json::array()}};
    EXPECT_EQ(report["hands"], (json{{"left", noTracker}, {"right", noTracker}}));
}

TEST_F(Doctor, CompanionServiceListeningOrNot) {
    const json both = Scenario().devices({device(5, 1), device(6, 2)});
    {
        // Lives until the end of this block, so the port has a listener for the two runs inside it
        // and none from this test for the two runs after it.
        loopback::Service service(kLocalServicePort);
        run(both);
        EXPECT_OUTPUT_HAS("Companion service at http://127.0.0.1:52061: accepts connections.\n");
        EXPECT_EQ(runJson(both)["service"],
                  (json{{"url", "http://127.0.0.1:52061"}, {"listening", true}}));
        EXPECT_TRUE(service.requests().empty()) << "the doctor never sends a report";
    }
    run(both);
    EXPECT_EQ(exitCode(), 0) << "the service does not bear on the exit code";
    EXPECT_OUTPUT_HAS("Companion service at http://127.0.0.1:52061: accepts no connection.\n");
    EXPECT_EQ(runJson(both)["service"],
              (json{{"url", "http://127.0.0.1:52061"}, {"listening", false}}));
}

TEST_F(Doctor, JsonMemberByMember) {
    // Listed after index 7 in the scenario, yet expected first in the report, which goes by index.
    // Its two classes differ, 3 and 4, so a mix-up of "class" and "device_class" would show, and
    // its manufacturer holds a raw escape character.
    const json described = {{"index", 3},
                            {"manufacturer", "HTC\u001b[2J"},
                            {"model", "VIVE Tracker 3.0"},
                            {"serial", "LHR-1A2B3C4D"},
                            {"registered_type", "htc/vive_trackerLHR-1A2B3C4D"},
                            {"controller_type", "vive_tracker_handed"},
                            {"class", 3},
                            {"device_class", 4},
                            {"role", 1},
                            {"role_hint", 2}};
    // Lacks the text properties and is not connected, so the report has to give null for what is
    // absent and still list the device.
    const json bare = {{"index", 7}, {"connected", false}, {"class", 3}, {"role", 2}};
    const json report = runJson(Scenario()
                                    .devices({bare, described})
                                    .handClasses(3, nullptr)
                                    .setting("trackers", "/devices/htc/vive_trackerLHR-1A2B3C4D",
                                             "TrackerRole_Handed,TrackedControllerRole_LeftHand"));
    EXPECT_EQ(exitCode(), 3) << "the right hand's class is not set";

    ASSERT_TRUE(report.is_object());
    // Parsed again because nlohmann::json keeps object members sorted by name, which would lose
    // the order in which they were printed; ordered_json keeps it.
    const auto inOrder = nlohmann::ordered_json::parse(output());
    std::vector<std::string> members;
    for (const auto& member : inOrder.items()) {
        members.push_back(member.key());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"runtime", "settings", "devices", "hands",
                                                 "service", "trackref"}));
    EXPECT_EQ(
        report["runtime"],
        (json{{"connected", true}, {"init_error", 0}, {"init_error_symbol", "VRInitError_None"}}));
    EXPECT_EQ(report["settings"],
              (json{{"section", "velmora_tracker_settings"},
                    {"left_tracker_class", {{"value", 3}, {"set", true}}},
                    {"right_tracker_class", {{"value", nullptr}, {"set", false}}}}));
    // A device as the report gives it: what the scenario says of it, and null for what it lacks.
    const auto reported = [](const json& device, const json& steamvrTrackerRole) {
        json expected = {{"connected", true},
                         {"manufacturer", nullptr},
                         {"model", nullptr},
                         {"serial", nullptr},
                         {"registered_type", nullptr},
                         {"controller_type", nullptr},
                         {"device_class", device["class"]},
                         {"role_hint", nullptr},
                         {"steamvr_tracker_role", steamvrTrackerRole}};
        // The scenario's own members win over the defaults above. For index 7, "connected" becomes
        // false and "device_class" stays at its class, 3; for index 3, the given "device_class" of
        // 4 replaces the 3 taken from its class.
        expected.update(device);
        return expected;
    };
    ASSERT_EQ(report["devices"].size(), 2u);
    EXPECT_EQ(report["devices"][0],
              reported(described, "TrackerRole_Handed,TrackedControllerRole_LeftHand"));
    EXPECT_EQ(report["devices"][1], reported(bare, nullptr));
    // Index 3 has role 1 and class 3, which equals the left setting, so it is taken. Index 7 has
    // role 2 and is turned down for its role.
    EXPECT_EQ(report["hands"]["left"],
              (json{{"index", 3}, {"not_taken", {{{"index", 7}, {"reason", "other_role"}}}}}));
    // Index 3 fails on its role. Index 7 has the right role, but its class 3 is compared with a
    // setting that is not set and reads as 0, hence the mismatch and the exit code of 3.
    EXPECT_EQ(report["hands"]["right"], (json{{"index", nullptr},
                                              {"not_taken",
                                               {{{"index", 3}, {"reason", "other_role"}},
                                                {{"index", 7}, {"reason", "class_mismatch"}}}}}));
    EXPECT_EQ(report["service"]["url"], "http://127.0.0.1:52061");
    // This test starts no service, so the answer depends on what else uses the port on the
    // machine; just its type is checked.
    EXPECT_TRUE(report["service"]["listening"].is_boolean());
    // The manufacturer of index 3 holds this byte, and the comparison above shows that it survives
    // parsing. The printed text must therefore carry it as an escape sequence.
    EXPECT_EQ(output().find('\x1b'), std::string::npos) << "escaped in the JSON text";
}

// JSON lets these through raw inside a string; a terminal showing the report would obey them.
TEST_F(Doctor, JsonEscapesWhatATerminalWouldObey) {
    struct Row {
        const char* name;
        std::string manufacturer;
        std::string written;  // as the JSON text writes it
    };
    const std::vector<Row> rows = {
        {"right-to-left override", "Acme\u202Eyzal", R"("Acme\u202Eyzal")"},
        {"isolates", "\u2066Acme\u2069", R"("\u2066Acme\u2069")"},
        {"zero-width characters", "Ac\u200Bme\uFEFF", R"("Ac\u200Bme\uFEFF")"},
        {"C1 control", "Acme\u009B2J", R"("Acme\u009B2J")"},
        {"Arabic letter mark, a bidirectional control", "Acme\u061C", R"("Acme\u061C")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const json report =
            runJson(Scenario().devices({device(5, 1, 3, row.manufacturer.c_str())}));
        EXPECT_NE(output().find(row.written), std::string::npos) << output();
        ASSERT_EQ(report["devices"].size(), 1u) << output();
        // Together with the search above, this shows that escaping changes just the spelling: a
        // JSON reader gets the same name back.
        EXPECT_EQ(report["devices"][0]["manufacturer"], row.manufacturer);
    }
}

TEST_F(Doctor, WatchSeesATrackerMoveAndEndsOnTheQuitEvent) {
    // At 1200 ms the left tracker moves from index 5 to 7, and at 3300 ms event 700, the quit
    // event, ends the watch. The gap leaves time for the change to be seen and printed before the
    // end.
    start(Scenario()
              .devices({device(5, 1), device(6, 2)})
              .moveAt(1200, 5, device(7, 1))
              .at(3300, "events", {1, 700}),
          {"--watch"});
    EXPECT_TRUE(waitUntil([&] { return outputHas("left hand: index 5 -> index 7\n"); }, 15s))
        << output();
    waitForExit();
    EXPECT_EQ(exitCode(), 0);
    EXPECT_OUTPUT_HAS("Left hand: trackref reports index 5.\n");
    EXPECT_OUTPUT_HAS(" index 7 came: Acme, class 3, role 1 (left hand), connected yes\n");
    EXPECT_OUTPUT_HAS(" the runtime asks applications to quit: stopping\n");
    // Lines about a change begin in lower case, while the opening report writes "Right hand:", so
    // this search does not trip over the report.
    EXPECT_FALSE(outputHas("right hand:")) << "the right hand did not change";
    const auto names = callNames(calls());
    // Keeps size() - 2 from wrapping around below zero. The quit has to be acknowledged before the
    // shutdown, so the last two names are checked in order.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "AcknowledgeQuit_Exiting");
    EXPECT_EQ(names.back(), "VR_Shutdown");
}

TEST_F(Doctor, WatchWithJsonPrintsTheWholeObjectAgainOnEachChange) {
    // Right after the start just the left hand has a tracker. Index 6 joins at 1200 ms and the
    // quit comes at 2600 ms, so two objects are due: one with a null right hand and one with 6.
    // The quit must not print a third.
    start(Scenario().tracker(5, 1).at(1200, "add", device(6, 2)).quitAt(2600),
          {"--watch", "--json"});
    waitForExit();
    EXPECT_EQ(exitCode(), 0);
    std::vector<json> objects;
    std::istringstream lines(output());
    // Works because a watch writes each object on one line; an object spread over several lines
    // would fail to parse here.
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(json::parse(line));
    }
    ASSERT_EQ(objects.size(), 2u) << output();
    EXPECT_EQ(objects[0]["hands"]["right"]["index"], nullptr);
    EXPECT_EQ(objects[1]["hands"]["right"]["index"], 6);
}

TEST_F(Doctor, WatchEndsOnCtrlC) {
    start(Scenario().devices({device(5, 1)}), {"--watch"});
    // The signal waits for this line because a SIGINT that arrives before the program handles it
    // would kill the process, and waitForExit() counts an end by signal as a failure.
    ASSERT_TRUE(waitUntil([&] { return outputHas("Ctrl-C ends.\n"); }, 10s)) << output();
    process_->signal(SIGINT);
    waitForExit(20s);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(callNames(calls()).back(), "VR_Shutdown");
}

TEST_F(Doctor, WatchEndsInOrderOnHangupAndTermination) {
    E2E_SKIP_UNDER_LAUNCHER(
        "SIGHUP and SIGTERM end the launcher, which has no such requests to "
        "pass on to a Windows program");
    struct Row {
        const char* name;
        int signal;
    };
    // Both signals must end the watch as Ctrl-C does, with exit code 0 and VR_Shutdown as the last
    // call. By default either one kills the process at once, which would leave no shutdown in the
    // log.
    for (const Row& row : {Row{"SIGHUP", SIGHUP}, Row{"SIGTERM", SIGTERM}}) {
        SCOPED_TRACE(row.name);
        start(Scenario().devices({device(5, 1)}), {"--watch"});
        ASSERT_TRUE(waitUntil([&] { return outputHas("Ctrl-C ends.\n"); }, 10s)) << output();
        process_->signal(row.signal);
        waitForExit(20s);
        EXPECT_EQ(exitCode(), 0);
        EXPECT_EQ(callNames(calls()).back(), "VR_Shutdown");
    }
}

// As when its output goes to `head -1`: the write fails instead of a SIGPIPE ending the process
// in the middle of a look at the runtime.
TEST_F(Doctor, WatchIntoAPipeWithNoReaderEndsInOrder) {
    // The scenario has no quit event and the test sends no signal, so the failed write is what has
    // to end the watch within the limit below.
    start(Scenario().devices({device(5, 1)}), {"--watch"}, StandardOutput::kPipeWithNoReader);
    waitForExit(10s);
    // A watch whose reader has gone ends normally. OutputThatCannotBeWrittenIsAFailedExit expects
    // 1 for the commands that print once and stop.
    EXPECT_EQ(exitCode(), 0);
    const auto names = callNames(calls());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "VR_Shutdown");
}

// SteamVR on Linux checks a program from inside its container, and skips one in a folder that
// the container hides: the doctor says so of trackref's registration, as trackref-register does.
TEST_F(Doctor, SaysWhenSteamVrCannotStartTheRegisteredTrackref) {
    E2E_SKIP_UNDER_LAUNCHER("SteamVR on Windows starts a program wherever it is");
    // Makes a path inside the temporary folder lead to /usr/bin. The second row thus looks
    // harmless as written and is caught just when the link is resolved; its message names both
    // paths.
    std::filesystem::create_directory_symlink("/usr/bin", dir_.file("linked"));
    struct Row {
        const char* name;
        std::string program;
        std::string said;  // empty: nothing said of the registration
    };
    const std::string why =
        ": SteamVR on Linux runs it in a container that hides /usr, /bin, /sbin, /lib, /lib32, "
        "/lib64, /libx32 and /etc; put trackref's folder under your home, for example "
        "~/.local/share/trackref, and run \"trackref-register install\" from there.\n";
    const std::vector<Row> rows = {
        {"under /usr", "/usr/local/trackref/trackref",
         "SteamVR cannot start the trackref registered with it, /usr/local/trackref/trackref, "
         "which is under /usr" +
             why},
        {"a link into /usr", dir_.file("linked/trackref"),
         "SteamVR cannot start the trackref registered with it, " + dir_.file("linked/trackref") +
             ", which is under /usr (as /usr/bin/trackref)" + why},
        {"under the home folder", dir_.file("trackref/trackref"), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const json registered = {{"app_key", "trackref.background"},
                                 {"manifest", row.program + ".vrmanifest"},
                                 {"binary_path", row.program},
                                 {"is_dashboard_overlay", true},
                                 {"auto_launch", true}};
        // Written before run(), because start() passes `registry_` on as VRSIM_APPS. Each round
        // replaces the file, leaving one registered application.
        registry_ = dir_.write("apps.json", json{{"applications", {registered}}}.dump());
        run(Scenario().devices({device(5, 1), device(6, 2)}));
        // The remark about the registration does not affect the exit code, which follows the two
        // hands.
        EXPECT_EQ(exitCode(), 0) << errors();
        // Checks both directions: a row with a message needs the remark, and the row without one
        // must not have it.
        EXPECT_EQ(outputHas("SteamVR cannot start"), !row.said.empty()) << output();
        if (!row.said.empty()) {
            // `said` ends with its own newline, so the one added here asks for an empty line
            // before the companion service. The remark has to stand as a paragraph of its own.
            EXPECT_OUTPUT_HAS("\n\n" + row.said + "\nCompanion service at ");
        }
    }
}

// Each of these exits 0 when its output is written; when it cannot be, that is a failure.
TEST_F(Doctor, OutputThatCannotBeWrittenIsAFailedExit) {
    E2E_SKIP_UNDER_LAUNCHER("it gives the programs a console of its own, not these descriptors");
    struct Output {
        const char* name;
        StandardOutput kind;
    };
    // The empty entry is the plain text report. With two kinds of output this makes eight runs,
    // all of which must fail alike.
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"--version"}, {}, {"--json"}};
    for (const Output output :
         {Output{"/dev/full", StandardOutput::kFull}, Output{"closed", StandardOutput::kClosed}}) {
        for (const auto& arguments : commands) {
            SCOPED_TRACE(std::string(output.name) + " " + testing::PrintToString(arguments));
            // Writes to /dev/full fail for lack of space. With buffered output such an error may
            // appear no earlier than the flush, so a program that ignores the flush's result would
            // still exit with 0.
            start(Scenario().devices({device(5, 1), device(6, 2)}), arguments, output.kind);
            waitForExit();
            EXPECT_EQ(exitCode(), 1);
            EXPECT_EQ(errors(), "trackref-doctor: cannot write to standard output\n");
        }
    }
}

TEST_F(Doctor, RuntimeNotRunning) {
    run(nullptr);
    EXPECT_EQ(exitCode(), 1);
    EXPECT_EQ(output(), "");
    const std::string message = errors();
    // The whole explanation has to fit on one line of standard error, with nothing on standard
    // output.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    for (const char* part : {"VRInitError_Init_NoServerForBackgroundApp", "(121)",
                             "SteamVR is not running: start it, then run this again."}) {
        EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
    }
    // A failed VR_Init must be followed by no further call. The log is read before the next run,
    // which writes to the same file.
    EXPECT_EQ(callNames(calls()), std::vector<std::string>{"VR_Init"});

    const json report = runJson(nullptr);
    EXPECT_EQ(exitCode(), 1);
    EXPECT_EQ(report["runtime"],
              (json{{"connected", false},
                    {"init_error", 121},
                    {"init_error_symbol", "VRInitError_Init_NoServerForBackgroundApp"}}));
    // With --json a failed connection still prints an object. Null here means not known, unlike
    // the empty arrays of a runtime without devices.
    EXPECT_EQ(report["devices"], nullptr);
    EXPECT_EQ(report["hands"], nullptr);
}

TEST_F(Doctor, CommandLine) {
    run(nullptr, {"--bogus"});
    EXPECT_EQ(exitCode(), 2);
    // rfind() with position 0 can match just at the very start, so this tests that the message
    // begins the output; the usage may follow it.
    EXPECT_EQ(errors().rfind("trackref-doctor: unknown option '--bogus'\n", 0), 0u) << errors();
    EXPECT_NE(errors().find("Usage: trackref-doctor"), std::string::npos);
    EXPECT_TRUE(calls().empty()) << "bad usage does not connect";
    // Help and version are asked for without a scenario and still exit with 0, so neither depends
    // on a running runtime.
    run(nullptr, {"--help"});
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(output().rfind("Usage: trackref-doctor", 0), 0u);
    run(nullptr, {"--version"});
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(output(), std::string("trackref-doctor ") + kTrackrefVersion + "\n");
}

// trackref and the doctor on the same scenario: the index trackref reports for each hand is
// the one the doctor names.
class DoctorAndTrackref : public TrackrefRun {};

TEST_F(DoctorAndTrackref, DoctorSaysWhetherOneRunsAndStopsNone) {
    const json both = Scenario().devices({device(5, 1), device(6, 2)});
    // Runs the doctor as a process of its own beside trackref and gives its output. The check
    // inside is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    const auto look = [&](const std::vector<std::string>& arguments) {
        ChildProcess doctor("trackref-doctor", arguments,
                            {{"VRSIM_SCENARIO", dir_.write("doctor.json", both.dump())}},
                            dir_.path());
        EXPECT_TRUE(doctor.waitForExit(20s));
        return doctor.output();
    };
    EXPECT_NE(look({}).find("\ntrackref: not running for this user.\n"), std::string::npos);
    EXPECT_EQ(json::parse(look({"--json"}))["trackref"]["state"], "not_running");

    TrackrefProcess& trackref = start(both);
    // A first PollNextEvent in its log shows that trackref is connected and at work; a look taken
    // earlier could miss a program that is still starting.
    ASSERT_TRUE(
        waitUntil([&] { return !callsNamed(trackref.calls(), "PollNextEvent").empty(); }, 10s));
    const json running = json::parse(look({"--json"}))["trackref"];
    EXPECT_EQ(running["state"], "runs") << running;
    // Under wine the id is the Windows program's own, which it publishes.
    const std::string text = look({});
    if (windowsPrograms()) {
        EXPECT_TRUE(running["process_id"].is_number_integer()) << running;
        EXPECT_NE(text.find("\ntrackref: runs for this user (process "), std::string::npos) << text;
    } else {
        EXPECT_EQ(running["process_id"], trackref.pid()) << running;
        // The lock's name carries the effective user id, which fits the wording "for this user" in
        // the text report.
        EXPECT_EQ(running["lock"], "@trackref-" + std::to_string(geteuid()));
        EXPECT_NE(text.find("\ntrackref: runs for this user (process " +
                            std::to_string(trackref.pid()) + ").\n"),
                  std::string::npos)
            << text;
    }
    // Passes when the wait runs out, so it takes the full 1500 ms. The next check also rules out a
    // trackref that has begun to shut down but has not exited yet.
    EXPECT_FALSE(trackref.waitForExit(1500ms)) << "a look stopped it";
    EXPECT_TRUE(callsNamed(trackref.calls(), "VR_Shutdown").empty());
}

TEST_F(DoctorAndTrackref, AgreeOnTheChosenIndex) {
    json assignedTracker = device(3, 0);
    assignedTracker["registered_type"] = "htc/vive_trackerLHR-3";
    // In the second row the left class is 3 and the right 4. Index 4 fails on class 2, and 9 is
    // the lower of 9 and 11, so left is 9; index 1 fails on class 3, and 8 is lower than 12, so
    // right is 8. Index 3 is assigned to the left but has role 0, so neither program may take it.
    const std::vector<std::pair<const char*, Scenario>> rows = {
        {"demo", Scenario().devices({device(2, 1, 3, "Gantrix"), device(5, 1), device(6, 2)})},
        {"many candidates",
         Scenario()
             .devices({device(1, 2, 3), device(4, 1, 2), device(8, 2, 4), device(9, 1, 3),
                       device(11, 1, 3), device(12, 2, 4), assignedTracker})
             .handClasses(3, 4)
             .setting("trackers", "/devices/htc/vive_trackerLHR-3",
                      "TrackerRole_Handed,TrackedControllerRole_LeftHand")},
        {"settings not set",
         Scenario().devices({device(4, 1, 0), device(5, 2, 3)}).handClasses(nullptr, nullptr)},
    };
    for (const auto& [name, shared] : rows) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.write("scenario.json", shared.json().dump());
        ChildProcess doctor("trackref-doctor", {"--json"}, {{"VRSIM_SCENARIO", path}}, dir.path());
        ASSERT_TRUE(doctor.waitForExit(20s));
        const json hands = json::parse(doctor.output())["hands"];

        // A copy, so that the quit is added for trackref alone; the doctor has already looked once
        // and exited without needing one.
        Scenario quitting = shared;
        // Has to listen before trackref starts, since its requests are the record of what trackref
        // chose.
        loopback::Service service(kLocalServicePort);
        ASSERT_EQ(run(quitting.quitAt(1500)).exitCode(), 0);
        // A hand that trackref sends nothing for stays null and so equals the doctor's null index.
        // In the last row the right hand is such a case: class 3 against a setting that reads as
        // 0.
        json reported = {{"left", nullptr}, {"right", nullptr}};
        for (const auto& request : service.requests()) {
            const json body = json::parse(request.body);
            // A later request for the same hand overwrites an earlier one, so the comparison uses
            // the last index reported.
            reported[body["openvr_role"] == 1 ? "left" : "right"] = body["openvr_id"];
        }
        EXPECT_EQ(hands["left"]["index"], reported["left"]);
        EXPECT_EQ(hands["right"]["index"], reported["right"]);
    }
}

}  // namespace
}  // namespace e2e
