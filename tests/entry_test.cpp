// The process's life on the simulated runtime: connecting, pumping events, quitting.
#include <openvr.h>

#include <gtest/gtest.h>

#include "tests/build_flavour.h"
#include "tests/trackref_run.h"

namespace e2e {
namespace {

using nlohmann::json;

const json kQuitAt = Scenario().quitAt(1000);

// The event that the programs under test pass in: the SDK's header packs its structs to 4 bytes
// on Linux and to 8 on Windows, where VREvent_t takes 64.
const size_t kProgramsEventSize = windowsPrograms() ? 64 : sizeof(vr::VREvent_t);

class Entry : public TrackrefRun {};

struct FailedConnection {
    const char* name;
    /// Null: no scenario at all.
    json scenario;
    bool scenarioFileUnreadable;
    int expectedCode;
    std::vector<std::string> expectedCalls;
};

TEST_F(Entry, FailedConnectionPrintsOneLineAndExitsOne) {
    std::vector<FailedConnection> rows = {
        {"no runtime", nullptr, false, 121, {"VR_Init"}},
        {"runtime refuses", Scenario().member("init_error", 108), false, 108, {"VR_Init"}},
        {"a code the enum does not name",
         Scenario().member("init_error", 999),
         false,
         999,
         {"VR_Init"}},
        {"scenario unreadable", nullptr, true, 121, {"VR_Init"}},
        {"no system interface",
         Scenario().member("interfaces", {"IVRSettings_003"}),
         false,
         105,
         {"VR_Init", "VR_Shutdown"}},
    };
    if (!kEnumLoadsChecked) {
        rows.push_back(
            {"negative code", Scenario().member("init_error", -7), false, -7, {"VR_Init"}});
        rows.push_back({"beyond the enum's range",
                        Scenario().member("init_error", 9999),
                        false,
                        9999,
                        {"VR_Init"}});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch;
        if (row.scenarioFileUnreadable) {
            launch.environment({{"VRSIM_SCENARIO", dir_.write("unreadable.json", "{ not json")}});
        }
        const TrackrefProcess& trackref = run(row.scenario, launch, std::chrono::seconds(10));
        EXPECT_EQ(trackref.exitCode(), 1);
        EXPECT_EQ(trackref.output(), "Failed to initialise background process. Error: " +
                                         std::to_string(row.expectedCode) + "\n");
        EXPECT_EQ(callNames(trackref.calls()), row.expectedCalls);
        if (row.scenarioFileUnreadable) {
            EXPECT_EQ(trackref.errors().rfind("vrsim: ", 0), 0u) << trackref.errors();
        }
    }
}

TEST_F(Entry, FailedConnectionWithOutputIntoAPipeWithNoReaderStillExitsOne) {
    const TrackrefProcess& trackref =
        run(nullptr, Launch().standardOutput(StandardOutput::kPipeWithNoReader),
            std::chrono::seconds(10));
    EXPECT_EQ(trackref.exitSignal(), -1) << "died of a signal";
    EXPECT_EQ(trackref.exitCode(), 1);
    EXPECT_EQ(callNames(trackref.calls()), std::vector<std::string>{"VR_Init"});
}

TEST_F(Entry, ConnectsAsBackgroundApplicationAndQuitsInOrder) {
    const TrackrefProcess& trackref = run(kQuitAt);
    EXPECT_EQ(trackref.exitCode(), 0);
    EXPECT_EQ(trackref.output(), "");
    const auto log = trackref.calls();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front()["call"], "VR_Init");
    EXPECT_EQ(log.front()["app_type"], vr::VRApplication_Background);
    EXPECT_EQ(log.back()["call"], "VR_Shutdown");
    // A watcher's scan pass that is under way at the quit still ends, so its calls may fall
    // between the acknowledgement and the shutdown; the main thread's own order is fixed.
    std::vector<json> mainThread;
    for (const auto& call : log) {
        if (call["thread"] == 0) {
            mainThread.push_back(call);
        }
    }
    const auto names = callNames(mainThread);
    ASSERT_GE(names.size(), 3u);
    const std::vector<std::string> ending(names.end() - 3, names.end());
    EXPECT_EQ(ending, (std::vector<std::string>{"PollNextEvent", "AcknowledgeQuit_Exiting",
                                                "VR_Shutdown"}));
    EXPECT_EQ(mainThread[mainThread.size() - 3]["type"], 700);
    for (const auto& call : log) {
        EXPECT_NE(call["call"], "violation") << call;
        if (call["call"] == "PollNextEvent") {
            EXPECT_EQ(call["size"], kProgramsEventSize) << call;
        }
        if (call["call"] == "PollNextEvent" || call["call"] == "AcknowledgeQuit_Exiting" ||
            call["call"] == "VR_Shutdown") {
            EXPECT_EQ(call["thread"], 0) << call;
        }
    }
}

TEST_F(Entry, QuitBehindOtherEventsIsReadWithoutWaitAndLaterEventsAreNeverRead) {
    const TrackrefProcess& trackref = run(Scenario().at(500, "events", {1, 2, 3, 700, 4, 5}));
    EXPECT_EQ(trackref.exitCode(), 0);
    const auto log = trackref.calls();
    const auto polls = callsNamed(log, "PollNextEvent");
    const auto delivered = deliveredEvents(log);
    ASSERT_EQ(delivered.size(), 4u);
    for (size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i]["type"], std::vector<int>({1, 2, 3, 700})[i]);
    }
    EXPECT_EQ(polls.back()["type"], 700) << "a poll followed the quit event";
    // A pump wait between two of them would leave a gap of 200 ms at least.
    for (size_t i = 1; i < delivered.size(); ++i) {
        EXPECT_LT(delivered[i]["t_ms"].get<double>() - delivered[i - 1]["t_ms"].get<double>(),
                  195.0)
            << "the drain waited before event " << i;
    }
}

TEST_F(Entry, IdlePumpPollsOnceAWaitApart) {
    const TrackrefProcess& trackref = run(Scenario().quitAt(2000));
    EXPECT_EQ(trackref.exitCode(), 0);
    const auto polls = callsNamed(trackref.calls(), "PollNextEvent");
    ASSERT_GE(polls.size(), 5u);
    for (size_t i = 1; i + 1 < polls.size(); ++i) {
        EXPECT_EQ(polls[i]["result"], false);
        EXPECT_GE(polls[i]["t_ms"].get<double>() - polls[i - 1]["t_ms"].get<double>(), 195.0)
            << "poll " << i << " came before the pump's wait had passed";
    }
}

// The client library keeps the system interface that it fetched at VR_Init until VR_Shutdown, so
// a runtime that stops offering it later changes nothing for trackref.
TEST_F(Entry, SystemInterfaceWithdrawnAfterConnectionChangesNothing) {
    // Back long after the quit: a pump that waited for it would read the quit only then, however
    // slow the machine.
    const TrackrefProcess& trackref = run(Scenario()
                                              .at(300, "system_interface", false)
                                              .quitAt(600)
                                              .at(6000, "system_interface", true));
    EXPECT_EQ(trackref.exitCode(), 0);
    EXPECT_EQ(trackref.output(), "");
    const auto log = trackref.calls();
    const auto quit = callsNamed(log, "AcknowledgeQuit_Exiting");
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_GE(quit.front()["t_ms"].get<double>(), 600.0);
    EXPECT_LT(quit.front()["t_ms"].get<double>(), 5000.0) << "the pump kept polling";
    EXPECT_EQ(callNames(log).back(), "VR_Shutdown");
}

TEST_F(Entry, SystemInterfaceMissingAtConnectionIsWaitedFor) {
    const TrackrefProcess& trackref = run(
        Scenario().at(0, "system_interface", false).quitAt(0).at(800, "system_interface", true));
    EXPECT_EQ(trackref.exitCode(), 0);
    const auto quit = callsNamed(trackref.calls(), "AcknowledgeQuit_Exiting");
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_GE(quit.front()["t_ms"].get<double>(), 800.0);
}

TEST_F(Entry, ArgumentsMakeNoDifference) {
    const std::vector<std::string> arguments = {"--quiet", "-v", "scenario.json", ""};
    {
        SCOPED_TRACE("failed connection");
        const TrackrefProcess& trackref = run(nullptr, Launch().arguments(arguments));
        EXPECT_EQ(trackref.exitCode(), 1);
        EXPECT_EQ(trackref.output(), "Failed to initialise background process. Error: 121\n");
    }
    {
        SCOPED_TRACE("orderly quit");
        const TrackrefProcess& trackref = run(kQuitAt, Launch().arguments(arguments));
        EXPECT_EQ(trackref.exitCode(), 0);
        EXPECT_EQ(trackref.output(), "");
        EXPECT_EQ(callNames(trackref.calls()).back(), "VR_Shutdown");
    }
}

}  // namespace
}  // namespace e2e
