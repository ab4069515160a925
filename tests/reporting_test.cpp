// Reports reaching the companion service's port from the built trackref.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/trackref_run.h"
#include "tools/loopback_service.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json tracker(int index, int role, int deviceClass = 3) {
    return {{"index", index}, {"manufacturer", "Acme"}, {"class", deviceClass}, {"role", role}};
}

json scenario(json devices, json timeline) {
    return {
        {"settings",
         {{"velmora_tracker_settings", {{"left_tracker_class", 3}, {"right_tracker_class", 3}}}}},
        {"devices", std::move(devices)},
        {"timeline", std::move(timeline)}};
}

class Reporting : public TrackrefRun {};

TEST_F(Reporting, BothHandsFoundInTheSameSecondGiveTwoPosts) {
    loopback::Service service(52061);
    run(scenario({tracker(4, 2), tracker(6, 1)}, {{{"at_ms", 1500}, {"events", {700}}}}));
    EXPECT_EQ(exitCode(), 0);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two hands report independently, in either order.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) {
        return json::parse(a.body)["openvr_role"] < json::parse(b.body)["openvr_role"];
    });
    struct Row {
        const char* hand;
        std::string body;
    };
    const std::vector<Row> rows = {
        {"left", R"({"openvr_class":3,"openvr_id":6,"openvr_role":1})"},
        {"right", R"({"openvr_class":3,"openvr_id":4,"openvr_role":2})"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].hand);
        EXPECT_EQ(requests[i].body, rows[i].body);
        EXPECT_EQ(requests[i].target, "/tracking_reference");
        EXPECT_EQ(requests[i].header("User-Agent"), "restclient-cpp/0.5.2");
    }
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
}

TEST_F(Reporting, TrackerMovingIsReportedAtEachNewIndexInOrder) {
    loopback::Service service(52061);
    run(scenario({tracker(5, 1)}, {{{"at_ms", 1500}, {"remove", 5}},
                                   {{"at_ms", 1500}, {"add", tracker(9, 1)}},
                                   {{"at_ms", 3300}, {"events", {700}}}}));
    EXPECT_EQ(exitCode(), 0);
    std::vector<std::string> bodies;
    for (const auto& request : service.requests()) {
        bodies.push_back(request.body);
    }
    EXPECT_EQ(bodies,
              (std::vector<std::string>{R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})",
                                        R"({"openvr_class":3,"openvr_id":9,"openvr_role":1})"}));
}

TEST_F(Reporting, ReportInProgressAtQuitCompletesBeforeTheConnectionCloses) {
    loopback::Answer slow;
    slow.delay = 1500ms;
    loopback::Service service(52061, slow);
    run(scenario({tracker(5, 1)}, {{{"at_ms", 200}, {"events", {700}}}}));
    EXPECT_EQ(exitCode(), 0);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto log = calls();
    const size_t shutdown = firstCall(log, "VR_Shutdown");
    ASSERT_EQ(shutdown, log.size() - 1) << "a runtime call followed VR_Shutdown";
    EXPECT_LT(firstCall(log, "GetTrackedDeviceClass"), firstCall(log, "AcknowledgeQuit_Exiting"));
    EXPECT_GE(log[shutdown]["t_ms"].get<double>(), 1500.0)
        << "the connection closed before the service answered";
    for (const auto& call : log) {
        EXPECT_NE(call["call"], "violation") << call;
    }
}

TEST_F(Reporting, QuitWithNoTrackerPresentStopsBothWatchersWithoutReports) {
    loopback::Service service(52061);
    run(scenario(json::array(), {{{"at_ms", 300}, {"events", {700}}}}));
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(service.requests().empty());
    const auto log = calls();
    std::set<int> watcherThreads;
    for (const auto& call : callsNamed(log, "GetStringTrackedDeviceProperty")) {
        watcherThreads.insert(call["thread"].get<int>());
    }
    EXPECT_EQ(watcherThreads.size(), 2u) << "both watchers scanned";
    EXPECT_EQ(watcherThreads.count(0), 0u) << "the main thread never scans";
    EXPECT_EQ(callNames(log).back(), "VR_Shutdown");
}

}  // namespace
}  // namespace e2e
