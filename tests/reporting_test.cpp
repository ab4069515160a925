// Reports reaching the companion service's port from the built trackref.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "listen/loopback_service.h"
#include "tests/hand_roles.h"
#include "tests/trackref_run.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_runtime::device;

class Reporting : public TrackrefRun {};

/// The bytes of each connection as they arrived, and how each ended.
class ConnectionRecorder : public loopback::Observer {
  public:
    void received(int connection, std::string_view bytes) override {
        // Both maps are touched only under this mutex, so the callbacks may come from another
        // thread than the one that reads the results.
        std::lock_guard<std::mutex> lock(mutex_);
        // The first bytes of a connection create its entry and later ones are appended, so a
        // request that arrives in several pieces is still compared as one string.
        bytes_[connection].append(bytes);
    }
    void ended(const loopback::ConnectionEnd& end) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection that ended without sending a byte has an entry here but none in bytes_.
        ends_[end.number] = end;
    }
    std::map<int, std::string> bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy is made under the lock, so a caller can walk it without holding the mutex.
        return bytes_;
    }
    std::map<int, loopback::ConnectionEnd> ends() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ends_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<int, std::string> bytes_;
    std::map<int, loopback::ConnectionEnd> ends_;
};

/// The report that docs/protocol.md shows byte for byte, its line ends CR LF and its body without
/// one: the first code block after "## The request".
std::string documentedReport() {
    const std::string page = readFile(TRACKREF_SOURCE_DIR "/docs/protocol.md");
    const size_t section = page.find("\n## The request\n");
    // Only a bare fence matches, one with no language after the backticks. A missing section gives
    // npos, from which this search finds nothing either.
    const size_t open = page.find("```\n", section);
    // The search starts on the block's first character, 4 past the fence. If `open` is npos the
    // sum wraps round to 3 and may still find a fence, so the check below looks at all three
    // positions.
    const size_t close = page.find("\n```", open + 4);
    if (section == std::string::npos || open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "docs/protocol.md shows no request under \"## The request\"";
        return "";
    }
    std::string report;
    // `close` stands on the line feed before the closing fence, so the block's last line feed is
    // left out and the body gets no line end. A block holding "a", a line feed and "b" gives "a",
    // CR LF, "b".
    for (const char c : page.substr(open + 4, close - open - 4)) {
        report += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return report;
}

/// The documented report with `body` in place of its own, which has the same length.
std::string documentedReportWithBody(const std::string& body) {
    std::string report = documentedReport();
    const size_t head = report.find("\r\n\r\n");
    EXPECT_NE(head, std::string::npos) << "no end of the head in " << report;
    // The head is kept as documented, so a length it states would be wrong for a body of another
    // size. Indexes 5, 6 and 9 all fit; a two-digit index would fail here.
    EXPECT_EQ(report.size() - head - 4, body.size()) << "a body of another length than " << body;
    return report.substr(0, head + 4) + body;
}

TEST_F(Reporting, BothHandsFoundInTheSameSecondGiveTwoPosts) {
    loopback::Service service(kLocalServicePort);
    EXPECT_EQ(run(Scenario().tracker(4, kRight).tracker(6, kLeft).quitAt(1500)).exitCode(), 0);
    auto requests = service.requests();
    // Fatal on a mismatch, since the loop below indexes the requests by row and the last check
    // reads both.
    ASSERT_EQ(requests.size(), 2u);
    // The two hands report independently, in either order.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) {
        // Role 1 sorts before role 2, which puts the left hand's request at 0 and the right hand's
        // at 1, matching the rows.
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
    // Different client ports show that the hands did not share one connection.
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
}

// Left at 5, then at 9; right at 6; a device of another maker at 2 passed over. Every proxy
// variable names a proxy that nothing serves: a report that took it would not arrive.
TEST_F(Reporting, EachReportIsTheDocumentedBytesOnAConnectionOfItsOwnPastAnyProxy) {
    // Declared before the service, which holds a pointer to it: locals are destroyed in reverse
    // order, so the recorder outlives the service.
    ConnectionRecorder recorder;
    loopback::Service service(kLocalServicePort, {}, &recorder);
    Environment proxies;
    for (const char* variable :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        proxies.emplace_back(variable, "http://127.0.0.1:9");
    }
    const TrackrefProcess& trackref = run(Scenario()
                                              .with(device(0, 0, 1))
                                              .with(device(2, kLeft, 3, "Gantrix"))
                                              .tracker(5, kLeft)
                                              .tracker(6, kRight)
                                              .moveAt(1500, 5, device(9, kLeft))
                                              .quitAt(3500),
                                          Launch().environment(proxies));
    EXPECT_EQ(trackref.exitCode(), 0) << trackref.errors();
    // Comes before the recorder is read, because bytes() and ends() are snapshots: whatever was
    // recorded after them would be missing from the checks.
    service.stop();
    std::vector<std::string> left;
    std::vector<std::string> right;
    // The map runs in order of connection number, so the left hand's two reports keep that order.
    // Anything without role 2 counts as left, so a cut or unexpected report makes that row fail
    // instead of going unseen.
    for (const auto& [connection, bytes] : recorder.bytes()) {
        (bytes.find(R"("openvr_role":2})") == std::string::npos ? left : right).push_back(bytes);
    }
    struct Row {
        const char* hand;
        std::vector<std::string> reports;
        std::vector<std::string> expected;
    };
    // Whole lists are compared, so a repeated report fails as well as a missing one, and so does a
    // report of the device at 2.
    const std::vector<Row> rows = {
        {"left",
         left,
         {documentedReportWithBody(R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})"),
          documentedReportWithBody(R"({"openvr_class":3,"openvr_id":9,"openvr_role":1})")}},
        {"right",
         right,
         {documentedReportWithBody(R"({"openvr_class":3,"openvr_id":6,"openvr_role":2})")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hand);
        EXPECT_EQ(row.reports, row.expected);
    }
    // The rows take only the head from the document, their bodies being written here. This ties
    // the documented body to them too: it must be the left hand's at index 5.
    EXPECT_EQ(rows[0].expected[0], documentedReport());
    const auto ends = recorder.ends();
    // Two connections for the left hand and one for the right.
    EXPECT_EQ(ends.size(), 3u);
    for (const auto& [number, end] : ends) {
        SCOPED_TRACE("connection " + std::to_string(number));
        EXPECT_EQ(end.how, loopback::ConnectionEnd::How::kClosedByClient);
        EXPECT_EQ(end.requests, 1);
    }
}

TEST_F(Reporting, TrackerMovingIsReportedAtEachNewIndexInOrder) {
    loopback::Service service(kLocalServicePort);
    // The device at 5 goes and the one at 9 comes at the same moment, 1500 ms; quitting at 3300
    // leaves 1800 ms for the second report.
    EXPECT_EQ(
        run(Scenario().tracker(5, kLeft).moveAt(1500, 5, device(9, kLeft)).quitAt(3300)).exitCode(),
        0);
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
    // Far longer than the 200 ms until the quit, so the quit arrives while the answer is still
    // awaited.
    slow.delay = 1500ms;
    loopback::Service service(kLocalServicePort, slow);
    const TrackrefProcess& trackref = run(Scenario().tracker(5, kLeft).quitAt(200));
    EXPECT_EQ(trackref.exitCode(), 0);
    ASSERT_EQ(service.requests().size(), 1u);
    const auto log = trackref.calls();
    const size_t shutdown = firstCall(log, "VR_Shutdown");
    // The first VR_Shutdown must also be the last record. Fatal, because the time check below uses
    // this index.
    ASSERT_EQ(shutdown, log.size() - 1) << "a runtime call followed VR_Shutdown";
    // The device was looked at before the quit was acknowledged, so the report was not started by
    // the shutdown itself.
    EXPECT_LT(firstCall(log, "GetTrackedDeviceClass"), firstCall(log, "AcknowledgeQuit_Exiting"));
    // A shutdown at 250 ms, say, would mean that the program dropped its report at the quit rather
    // than waiting out the 1500 ms answer.
    EXPECT_GE(log[shutdown]["t_ms"].get<double>(), 1500.0)
        << "the connection closed before the service answered";
    for (const auto& call : log) {
        EXPECT_NE(call["call"], "violation") << call;
    }
}

TEST_F(Reporting, QuitWithNoTrackerPresentStopsBothWatchersWithoutReports) {
    loopback::Service service(kLocalServicePort);
    const TrackrefProcess& trackref = run(Scenario().quitAt(300));
    EXPECT_EQ(trackref.exitCode(), 0);
    EXPECT_TRUE(service.requests().empty());
    const auto log = trackref.calls();
    // With no tracker there is no request to show that the watchers ran, so the thread ids in the
    // call log have to show it.
    const std::set<int> watcherThreads = threadsCalling(log, "GetStringTrackedDeviceProperty");
    EXPECT_EQ(watcherThreads.size(), 2u) << "both watchers scanned";
    EXPECT_EQ(watcherThreads.count(0), 0u) << "the main thread never scans";
    EXPECT_EQ(callNames(log).back(), "VR_Shutdown");
}

}  // namespace
}  // namespace e2e
