// Fault drills: the built trackref on the simulated runtime, one row per fault of the companion
// service, of the runtime's input or of the quit. Every row also checks that the process exits
// as it should, dies of no signal, prints nothing and makes no runtime call after VR_Shutdown.
// A row whose service floods its reply also runs trackref once against a healthy service, to
// compare their peak resident memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "listen/loopback_service.h"
#include "tests/hand_roles.h"
#include "tests/trackref_run.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using loopback::Answer;
using loopback::Flood;
using loopback::Request;
using nlohmann::json;
using testing_runtime::device;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// The system's own waits, and the slack a loaded machine (or a sanitizer) may add to them.
constexpr double kPauseMs = 1000;
constexpr double kPumpWaitMs = 200;
constexpr double kTimeLimitMs = 3000;
constexpr double kMarginMs = 2000;
// How far past the time limit a watcher may come back: libcurl's timer, the scheduler.
constexpr double kPastTheLimitMs = 500;

// The events of each burst that the runtime queues at once.
constexpr size_t kBurstEvents = 10000;

// What a flooded run may hold in memory above a normal one.
constexpr long kFloodResidentSlackKb = 4 * 1024;
// A normal run reserves about 235 MB of address space (thread stacks, the allocator's arenas);
// this cap leaves it room four times over, and none for a reply kept whole.
constexpr uint64_t kAddressSpaceCap = uint64_t{1} << 30;
// Sanitizers reserve terabytes of address space for their shadow memory.
constexpr bool kSanitizedBuild = std::string_view(TRACKREF_SANITIZER) != "";

// ---- Scenarios

/// Both hands' trackers, at 5 (left) and 6 (right).
Scenario bothTrackers() {
    return Scenario().tracker(5, kLeft).tracker(6, kRight);
}

/// `device` with a name that fills the runtime's whole buffer without a NUL.
json unterminated(json device) {
    device["unterminated_name"] = true;
    return device;
}

// Both hands' trackers reported at the start; the left one moves to 7 before the second scan.
const json kLeftMovesOnce = bothTrackers().moveAt(500, 5, device(7, kLeft)).quitAt(1500);

// ---- What a drill saw

struct Seen {
    std::vector<json> calls;
    /// What the service on the fixed port received.
    std::vector<Request> requests;
    /// What the target of the redirect received.
    std::vector<Request> redirected;
    /// How much of the call log stood when the late service started.
    size_t callsBeforeServiceStarted = 0;
    /// trackref's peak resident memory, in kB.
    long peakResidentKb = 0;
    /// The same for a run of the same scenario with a service that answers 200 at once.
    long normalPeakResidentKb = 0;
};

using Check = std::function<void(const Seen&)>;

/// The device indices that the reports of the hand with `role` carried, in order of arrival.
std::vector<int> reportedIndices(const std::vector<Request>& requests, int role) {
    std::vector<int> indices;
    for (const auto& request : requests) {
        const json body = json::parse(request.body);
        if (body.at("openvr_role") == role) {
            indices.push_back(body.at("openvr_id"));
        }
    }
    return indices;
}

/// Reports attempted: the message takes the device's class from the runtime just before the POST.
std::vector<json> reportAttempts(const std::vector<json>& calls) {
    return callsNamed(calls, "GetTrackedDeviceClass");
}

std::multiset<int> attemptedIndices(const std::vector<json>& calls) {
    std::multiset<int> indices;
    for (const auto& call : reportAttempts(calls)) {
        indices.insert(call["index"].get<int>());
    }
    return indices;
}

double timeOf(const json& call) {
    return call["t_ms"].get<double>();
}

/// When the quit event was read.
double quitReadAt(const std::vector<json>& calls) {
    for (const auto& call : callsNamed(calls, "PollNextEvent")) {
        if (call.value("type", 0) == 700) {
            return timeOf(call);
        }
    }
    ADD_FAILURE() << "the quit event was never read";
    return 0;
}

double shutdownAt(const std::vector<json>& calls) {
    const size_t at = firstCall(calls, "VR_Shutdown");
    return at < calls.size() ? timeOf(calls[at]) : 0;
}

/// Position of the next call that the thread of calls[at] made, or calls.size() when none.
size_t nextCallOfSameThread(const std::vector<json>& calls, size_t at) {
    for (size_t next = at + 1; next < calls.size(); ++next) {
        if (calls[next]["thread"] == calls[at]["thread"]) {
            return next;
        }
    }
    return calls.size();
}

/// When the report of `index` was attempted.
double reportedAt(const std::vector<json>& calls, int index) {
    for (const auto& attempt : reportAttempts(calls)) {
        if (attempt["index"] == index) {
            return timeOf(attempt);
        }
    }
    ADD_FAILURE() << "index " << index << " was never reported";
    return 0;
}

/// Time from the report attempt for `index` to the next runtime call of the same watcher.
double watcherAwayAfterReport(const std::vector<json>& calls, int index) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i]["call"] != "GetTrackedDeviceClass" || calls[i]["index"] != index) {
            continue;
        }
        const size_t next = nextCallOfSameThread(calls, i);
        if (next == calls.size()) {
            ADD_FAILURE() << "the watcher made no call after reporting index " << index;
            return 0;
        }
        return timeOf(calls[next]) - timeOf(calls[i]);
    }
    ADD_FAILURE() << "index " << index << " was never reported";
    return 0;
}

std::string bodiesOf(const std::vector<Request>& requests) {
    std::string text;
    for (const auto& request : requests) {
        text += request.body + " from port " + std::to_string(request.remotePort) + "\n";
    }
    return text;
}

Check reports(std::vector<int> left, std::vector<int> right) {
    return [left, right](const Seen& seen) {
        EXPECT_EQ(reportedIndices(seen.requests, kLeft), left) << "left hand";
        EXPECT_EQ(reportedIndices(seen.requests, kRight), right) << "right hand";
    };
}

Check attempts(std::multiset<int> indices) {
    return [indices](const Seen& seen) { EXPECT_EQ(attemptedIndices(seen.calls), indices); };
}

Check quitPathWithin(double limitMs) {
    return [limitMs](const Seen& seen) {
        const double took = shutdownAt(seen.calls) - quitReadAt(seen.calls);
        std::cout << "quit read to VR_Shutdown: " << took << " ms\n";
        EXPECT_LE(took, limitMs);
    };
}

/// The left watcher's first report (of index 5) keeps it from the runtime for `atLeastMs`, and
/// for no more than `atMostMs`.
Check leftWatcherAwayAfterFirstReport(double atLeastMs,
                                      double atMostMs = std::numeric_limits<double>::infinity()) {
    return [atLeastMs, atMostMs](const Seen& seen) {
        const double away = watcherAwayAfterReport(seen.calls, 5);
        std::cout << "left watcher away after its first report: " << away << " ms\n";
        EXPECT_GE(away, atLeastMs);
        EXPECT_LE(away, atMostMs);
    };
}

/// Each watcher's first report (5 left, 6 right) keeps it from the runtime for the time limit
/// and its pause, since the reply never ends, and not much longer.
Check eachWatcherHeldForTheTimeLimit() {
    return [](const Seen& seen) {
        for (const int index : {5, 6}) {
            const double away = watcherAwayAfterReport(seen.calls, index);
            std::cout << "watcher away after reporting index " << index << ": " << away << " ms\n";
            EXPECT_GE(away, kTimeLimitMs + kPauseMs - 50) << "index " << index;
            EXPECT_LE(away, kTimeLimitMs + kPauseMs + kPastTheLimitMs) << "index " << index;
        }
    };
}

Check peakResidentNearNormal() {
    return [](const Seen& seen) {
        std::cout << "peak resident memory: " << seen.peakResidentKb << " kB, a normal run "
                  << seen.normalPeakResidentKb << " kB\n";
        EXPECT_GT(seen.normalPeakResidentKb, 0);
        EXPECT_LE(seen.peakResidentKb, seen.normalPeakResidentKb + kFloodResidentSlackKb);
    };
}

Check allOf(std::vector<Check> checks) {
    return [checks](const Seen& seen) {
        for (const auto& check : checks) {
            check(seen);
        }
    };
}

// ---- The table

enum class Service {
    kNone,          // nothing qualifies, so nothing is posted and the port is left alone
    kNotListening,  // nothing accepts connections on the port
    kResetting,     // accepts and resets every connection
    kAnswering,     // answers as the row's Answer says
    kRedirecting,   // answers every request with a redirect to another service
    kStartedLate,   // nothing listens until the first report has failed
    kFlooding,      // answers 200, then streams the body without end, framed as the row says
};

struct Drill {
    const char* name;
    const char* fault;
    const char* mustHappen;
    Service service;
    Answer answer;
    json scenario;
    Environment environment;
    Check check;
    /// How a flooding service frames its reply.
    Flood flood = Flood::kUnframed;
    /// The address space that trackref may have (prlimit --as), in bytes; 0: no limit.
    uint64_t addressSpaceCap = 0;
};

void PrintTo(const Drill& drill, std::ostream* out) {
    *out << drill.name;
}

Answer status(int code) {
    Answer answer;
    answer.status = code;
    return answer;
}

Answer delayed(std::chrono::milliseconds delay) {
    Answer answer;
    answer.delay = delay;
    return answer;
}

/// Delays only the reports of the hand with `role`.
Answer delayedFor(int role, std::chrono::milliseconds delay) {
    Answer answer;
    answer.delay = delay;
    answer.delayOnlyIfBodyHas = "\"openvr_role\":" + std::to_string(role);
    return answer;
}

Answer hanging() {
    Answer answer;
    answer.hang = true;
    return answer;
}

Answer resettingEach() {
    Answer answer;
    answer.reset = true;
    return answer;
}

Answer floodingWith(Flood flood) {
    Answer answer;
    answer.flood = flood;
    return answer;
}

/// True when something accepts TCP connections on 127.0.0.1 at `port`.
bool acceptsConnections(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

// Both hands' trackers reported at the start; the quit comes after each watcher's next pass
// even when each report is held for the whole time limit.
const json kBothReportedQuitAfterTheLimit = bothTrackers().quitAt(4500);

const Check kFloodSurvived =
    allOf({reports({5}, {6}), eachWatcherHeldForTheTimeLimit(), peakResidentNearNormal()});

const std::vector<Drill>& drills() {
    static const std::vector<Drill> table = {
        // The companion service.
        {"ServiceNotListening", "nothing listens on 127.0.0.1:52061",
         "each new index is attempted once and the watchers go on", Service::kNotListening, {},
         kLeftMovesOnce, {}, attempts({5, 6, 7})},
        {"ServiceResetsConnections", "the service accepts and resets each connection at once",
         "one connection per new index, the watchers go on", Service::kResetting, {},
         kLeftMovesOnce, {}, attempts({5, 6, 7})},
        {"ServiceAnswers404", "the service answers 404", "one POST per new index, no retry",
         Service::kAnswering, status(404), kLeftMovesOnce, {}, reports({5, 7}, {6})},
        {"ServiceAnswers500", "the service answers 500", "one POST per new index, no retry",
         Service::kAnswering, status(500), kLeftMovesOnce, {}, reports({5, 7}, {6})},
        {"ServiceRedirects", "the service answers 307 with a Location on another port",
         "the redirect is not followed; one POST per new index", Service::kRedirecting, {},
         kLeftMovesOnce, {},
         allOf({reports({5, 7}, {6}),
                [](const Seen& seen) { EXPECT_TRUE(seen.redirected.empty()); }})},
        {"ServiceAnswersAfterTwoSeconds", "the service answers 200 after 2 s",
         "the watcher waits for the answer, pauses, then reports the next index",
         Service::kAnswering, delayed(2000ms),
         bothTrackers().moveAt(500, 5, device(7, kLeft)).quitAt(3600),
         {},
         allOf({reports({5, 7}, {6}), leftWatcherAwayAfterFirstReport(2000 + kPauseMs - 50)})},
        {"ServiceNeverAnswers", "the service accepts and never answers",
         "each report ends at the time limit and the watcher goes on; the quit path ends within "
         "pause + limit + pump wait",
         Service::kAnswering, hanging(),
         bothTrackers().moveAt(1500, 5, device(7, kLeft)).quitAt(6500),
         {},
         allOf({reports({5, 7}, {6}),
                leftWatcherAwayAfterFirstReport(kTimeLimitMs + kPauseMs - 50,
                                                kTimeLimitMs + kPauseMs + kMarginMs),
                quitPathWithin(kPauseMs + kTimeLimitMs + kPumpWaitMs + kMarginMs)})},
        {"OneHandsServiceAnswersAfterTwoAndAHalfSeconds",
         "the service answers the left hand's report after 2.5 s and the right hand's at once",
         "the left watcher's next pass waits for the answer and its pause; the right watcher "
         "scans on every second meanwhile and reports its tracker's move",
         Service::kAnswering, delayedFor(kLeft, 2500ms),
         bothTrackers().moveAt(1500, 6, device(8, kRight)).quitAt(4200),
         {},
         allOf({reports({5}, {6, 8}), leftWatcherAwayAfterFirstReport(2500 + kPauseMs - 50),
                [](const Seen& seen) {
                    const double rightAway = watcherAwayAfterReport(seen.calls, 6);
                    std::cout << "right watcher away after its first report: " << rightAway
                              << " ms\n";
                    EXPECT_LE(rightAway, kPauseMs + 1000) << "held as long as the left one";
                    const double leftBackAt =
                        reportedAt(seen.calls, 5) + watcherAwayAfterReport(seen.calls, 5);
                    EXPECT_LT(reportedAt(seen.calls, 8), leftBackAt)
                        << "the right hand's move waited for the left hand's answer";
                }})},
        {"ServiceFloodsWithoutLength",
         "the service answers 200 to both hands, then streams the body without end and without "
         "a Content-Length",
         "exit 0, both reports received, memory as in a normal run, each watcher back after the "
         "time limit",
         Service::kFlooding, {}, kBothReportedQuitAfterTheLimit, {}, kFloodSurvived,
         Flood::kUnframed},
        {"ServiceFloodsWithHugeLength",
         "the service answers 200 to both hands with a Content-Length of 1 TiB and streams it",
         "exit 0, both reports received, memory as in a normal run, each watcher back after the "
         "time limit",
         Service::kFlooding, {}, kBothReportedQuitAfterTheLimit, {}, kFloodSurvived,
         Flood::kHugeLength},
        {"ServiceFloodsChunked",
         "the service answers 200 to both hands, then sends chunk after chunk, never the last",
         "exit 0, both reports received, memory as in a normal run, each watcher back after the "
         "time limit",
         Service::kFlooding, {}, kBothReportedQuitAfterTheLimit, {}, kFloodSurvived,
         Flood::kChunked},
        {"ServiceFloodsUnderAddressSpaceCap",
         "the service floods both hands without a Content-Length while trackref's address space "
         "is capped at 1 GiB",
         "no allocation failure: exit 0, both reports received, memory as in a normal run",
         Service::kFlooding, {}, kBothReportedQuitAfterTheLimit, {}, kFloodSurvived,
         Flood::kUnframed, kAddressSpaceCap},
        {"ServiceStartedAfterFirstReport", "the service starts after the first report failed",
         "no repeat of the missed index; the service gets the next one when the tracker moves",
         Service::kStartedLate, {},
         Scenario().tracker(5, kLeft).moveAt(3000, 5, device(9, kLeft)).quitAt(4200),
         {},
         allOf({reports({9}, {}),
                [](const Seen& seen) {
                    // The service must have been up for a scan that still found index 5.
                    bool scannedWhileUp = false;
                    for (size_t i = seen.callsBeforeServiceStarted; i < seen.calls.size(); ++i) {
                        const json& call = seen.calls[i];
                        scannedWhileUp |= call["call"] == "GetControllerRoleForTrackedDeviceIndex" &&
                                          call["index"] == 5 && timeOf(call) < 3000;
                    }
                    EXPECT_TRUE(scannedWhileUp) << "the service started too late to see a pass";
                }})},
        {"ProxyNamedInEnvironment", "http_proxy, HTTP_PROXY and all_proxy name a proxy that is not "
         "there",
         "reports go straight to the service", Service::kAnswering, {},
         bothTrackers().quitAt(500),
         {{"http_proxy", "http://127.0.0.1:9"},
          {"HTTP_PROXY", "http://127.0.0.1:9"},
          {"all_proxy", "http://127.0.0.1:9"},
          {"ALL_PROXY", "http://127.0.0.1:9"},
          {"no_proxy", ""},
          {"NO_PROXY", ""}},
         allOf({reports({5}, {6}), [](const Seen& seen) {
                    for (const auto& request : seen.requests) {
                        EXPECT_EQ(request.target, "/tracking_reference");
                    }
                }})},

        // The quit.
        {"QuitWhileBothWatchersPause", "the quit comes while both watchers pause",
         "exit 0 within one pause and one pump wait", Service::kAnswering, {},
         bothTrackers().quitAt(500), {},
         allOf({reports({5}, {6}), quitPathWithin(kPauseMs + kPumpWaitMs + kMarginMs)})},
        {"QuitWhileBothReportToSlowService",
         "the quit comes while both watchers wait for a service that answers after 1.5 s",
         "both reports complete before VR_Shutdown; exit 0", Service::kAnswering, delayed(1500ms),
         bothTrackers().quitAt(300), {},
         allOf({reports({5}, {6}), quitPathWithin(1500 + kPauseMs + kPumpWaitMs + kMarginMs),
                [](const Seen& seen) { EXPECT_GE(shutdownAt(seen.calls), 1500.0); }})},

        // The runtime's input.
        {"UnterminatedNames",
         "names that fill the whole buffer without a NUL, one of them the excluded name repeated",
         "nothing past the buffer is read; a name that only starts with the excluded one does not "
         "exclude; the NUL of a later short name ends it",
         Service::kAnswering, {},
         Scenario()
             .with(unterminated(device(1, kRight, 3, "Gantrix")))
             .with({{"index", 2}, {"manufacturer", "Acme"}, {"unterminated_name", true}})
             .with(device(3, kLeft, 3, "Gantrix"))
             .with(unterminated(device(4, kLeft, 3, "G")))
             .quitAt(500),
         {}, reports({4}, {1})},
        {"NoManufacturerAfterExcluded",
         "a device without a manufacturer right after one of the excluded manufacturer",
         "the excluded name left in the buffer does not exclude the next device",
         Service::kAnswering, {},
         Scenario()
             .with(device(2, kLeft, 3, "Gantrix"))
             .with(device(3, kLeft, 3, std::nullopt))
             .with(device(4, kRight, 3, "Gantrix"))
             .with(device(5, kRight, 3, std::nullopt))
             .quitAt(500),
         {}, reports({3}, {5})},
        {"Int32Extremes", "roles, classes and settings at the extremes of int32",
         "no role indexes past the settings' names; extreme classes match and are sent exactly",
         Service::kAnswering, {},
         Scenario()
             .tracker(1, kInt32Min, kInt32Min)
             .tracker(2, kInt32Max, kInt32Max)
             .tracker(3, -1, 0)
             .tracker(4, kLeft, kInt32Max)
             .tracker(5, kLeft, kInt32Min)
             .tracker(6, kRight, kInt32Max)
             .handClasses(kInt32Min, kInt32Max)
             .quitAt(500),
         {},
         [](const Seen& seen) {
             std::set<std::string> bodies;
             for (const auto& request : seen.requests) {
                 bodies.insert(request.body);
             }
             EXPECT_EQ(bodies,
                       (std::set<std::string>{
                           R"({"openvr_class":-2147483648,"openvr_id":5,"openvr_role":1})",
                           R"({"openvr_class":2147483647,"openvr_id":6,"openvr_role":2})"}));
         }},
        {"EveryIndexQualifies", "a left-hand tracker at every index 1 to 63",
         "the lowest index is reported, then the next once it goes; reads stay within 1 to 63",
         Service::kAnswering, {},
         [] {
             Scenario everyIndex;
             for (uint32_t index = 1; index <= 63; ++index) {
                 everyIndex.tracker(index, kLeft);
             }
             return everyIndex.at(500, "remove", 1).quitAt(1500);
         }(),
         {},
         allOf({reports({1, 2}, {}), [](const Seen& seen) {
                    std::set<int> read;
                    for (const auto& call : seen.calls) {
                        if (call.contains("index") && call["call"] != "GetTrackedDeviceClass") {
                            read.insert(call["index"].get<int>());
                        }
                    }
                    ASSERT_FALSE(read.empty());
                    EXPECT_EQ(*read.begin(), 1);
                    EXPECT_EQ(*read.rbegin(), 63);
                    EXPECT_EQ(read.size(), 63u);
                }})},
        // These two change what a scan finds three times over: each pause a little long on a
        // busy machine, the last change comes a scan later, and the quit leaves room for it.
        {"DevicesAppearAndVanishEveryPass",
         "before every scan the left tracker changes index and the right one comes or goes",
         "every change of index is reported once; the right tracker back at its index is not",
         Service::kAnswering, {},
         bothTrackers()
             .moveAt(500, 5, device(7, kLeft))
             .at(500, "remove", 6)
             .moveAt(1500, 7, device(5, kLeft))
             .at(1500, "add", device(6, kRight))
             .moveAt(2500, 5, device(7, kLeft))
             .at(2500, "remove", 6)
             .quitAt(4400),
         {}, reports({5, 7, 5, 7}, {6})},
        {"SettingRemovedWhileRunning",
         "the left hand's class setting is removed while the tracker moves, then set again",
         "no report while it reads as unset; the tracker is reported once the setting is back",
         Service::kAnswering, {},
         bothTrackers()
             .at(500, "unset", {{"section", "velmora_tracker_settings"}, {"key", "left_tracker_class"}})
             .moveAt(500, 5, device(7, kLeft))
             .at(2500, "set",
                 {{"section", "velmora_tracker_settings"},
                  {"key", "left_tracker_class"},
                  {"value", 3}})
             .quitAt(4400),
         {},
         allOf({reports({5, 7}, {6}), [](const Seen& seen) {
                    for (const auto& attempt : reportAttempts(seen.calls)) {
                        if (attempt["index"] == 7) {
                            EXPECT_GE(timeOf(attempt), 2500.0) << "reported while unset";
                        }
                    }
                }})},
        // The client library keeps the interface fetched at VR_Init until VR_Shutdown.
        {"SystemInterfaceWithdrawnWhileTrackersMove",
         "the runtime stops offering the system interface for 3 s while both trackers move",
         "the interface trackref holds goes on working: every move is reported in turn",
         Service::kAnswering, {},
         bothTrackers()
             .at(700, "system_interface", false)
             .moveAt(1200, 5, device(7, kLeft))
             .moveAt(1200, 6, device(8, kRight))
             .moveAt(2200, 7, device(9, kLeft))
             .at(3700, "system_interface", true)
             .quitAt(4400),
         {},
         allOf({reports({5, 7, 9}, {6, 8}), [](const Seen& seen) {
                    bool calledWhileWithdrawn = false;
                    for (const auto& call : seen.calls) {
                        const double at = timeOf(call);
                        calledWhileWithdrawn = calledWhileWithdrawn || (at > 1000 && at < 3700);
                    }
                    EXPECT_TRUE(calledWhileWithdrawn);
                }})},
        // Under ThreadSanitizer these two show the three threads filling the API's interface
        // cache at once, which they must do only through the system's own lock.
        {"SystemInterfaceOnlyOfferedAfterConnection",
         "the system interface is not offered at connection, only 600 ms later",
         "all three threads fetch it once it is there; both trackers are reported",
         Service::kAnswering, {},
         bothTrackers()
             .at(0, "system_interface", false)
             .at(600, "system_interface", true)
             .quitAt(2500),
         {}, reports({5}, {6})},
        {"NoSettingsInterface", "the runtime offers no settings interface at all",
         "no device is taken and nothing is posted; the quit ends the run in order",
         Service::kAnswering, {},
         bothTrackers().quitAt(1500).member("interfaces", {"IVRSystem_022"}),
         {},
         allOf({reports({}, {}), attempts({})})},
        {"EventBurstAheadOfQuit", "two bursts of 10,000 events, the second just ahead of the quit",
         "drained back to back with no pump wait between them; the quit is read after them and "
         "nothing after it",
         Service::kNone, {},
         [] {
             const std::vector<int> burst(kBurstEvents, 100);
             std::vector<int> lastBurst = burst;
             lastBurst.push_back(700);
             lastBurst.insert(lastBurst.end(), {101, 102});
             return Scenario().at(500, "events", burst).at(1500, "events", lastBurst);
         }(),
         {},
         allOf({[](const Seen& seen) {
                    const std::vector<json> delivered = deliveredEvents(seen.calls);
                    ASSERT_EQ(delivered.size(), 2 * kBurstEvents + 1);
                    EXPECT_EQ(delivered.back()["type"], 700);
                    for (size_t i = 0; i + 1 < delivered.size(); ++i) {
                        EXPECT_EQ(delivered[i]["type"], 100) << "event " << i;
                    }
                    // A pump wait is its 200 ms at least. Two busy cores can hold trackref up as
                    // long between two events of a drain, but a pump that waits between events
                    // does so in both bursts.
                    double steadierBurstsGap = std::numeric_limits<double>::max();
                    for (size_t first : {size_t{0}, kBurstEvents}) {
                        double longestGap = 0;
                        for (size_t i = first + 1; i < first + kBurstEvents; ++i) {
                            longestGap = std::max(longestGap,
                                                  timeOf(delivered[i]) - timeOf(delivered[i - 1]));
                        }
                        std::cout << "burst drained in "
                                  << timeOf(delivered[first + kBurstEvents - 1]) -
                                         timeOf(delivered[first])
                                  << " ms, longest gap " << longestGap << " ms\n";
                        steadierBurstsGap = std::min(steadierBurstsGap, longestGap);
                    }
                    EXPECT_LT(steadierBurstsGap, kPumpWaitMs - 5) << "a pump wait between events";
                    EXPECT_EQ(callsNamed(seen.calls, "PollNextEvent").back()["type"], 700)
                        << "a poll followed the quit";
                },
                quitPathWithin(kPauseMs + kPumpWaitMs + kMarginMs)})},
    };
    return table;
}

std::vector<Drill> drillsOnServicePort(bool onPort) {
    std::vector<Drill> chosen;
    for (const auto& drill : drills()) {
        if ((drill.service != Service::kNone) == onPort) {
            chosen.push_back(drill);
        }
    }
    return chosen;
}

// ---- Running a row

/// True once the first report attempt has ended: its watcher has called the runtime again.
bool firstReportEnded(const std::vector<json>& calls) {
    const size_t attempt = firstCall(calls, "GetTrackedDeviceClass");
    return attempt < calls.size() && nextCallOfSameThread(calls, attempt) < calls.size();
}

/// How trackref starts for `drill`: its environment, under its limits.
Launch launchOf(const Drill& drill) {
    Launch launch;
    launch.environment(drill.environment);
    if (drill.addressSpaceCap != 0) {
        launch.under({"/usr/bin/prlimit", "--as=" + std::to_string(drill.addressSpaceCap)});
    }
    return launch;
}

/// trackref's peak resident memory on `drill`'s scenario, with a service that answers at once.
long normalPeakResidentKb(const TempDir& dir, const Drill& drill) {
    loopback::Service service(kLocalServicePort);
    TrackrefProcess trackref(dir, "normal", drill.scenario, launchOf(drill));
    if (!trackref.waitForExit(30s) || trackref.exitCode() != 0) {
        ADD_FAILURE() << "the normal run did not end well";
        return 0;
    }
    return trackref.peakResidentKb();
}

class FaultDrill : public TrackrefRun, public ::testing::WithParamInterface<Drill> {};

TEST_P(FaultDrill, KeepsWorkingAndStopsWhenAsked) {
    const Drill& drill = GetParam();
    std::cout << "fault: " << drill.fault << "\nmust: " << drill.mustHappen << "\n";
    if (drill.addressSpaceCap != 0 && kSanitizedBuild) {
        GTEST_SKIP() << "built with the " << TRACKREF_SANITIZER
                     << " sanitizer, which reserves terabytes of address space for its shadow "
                        "memory: no cap can show the fault here; the plain build runs this row";
    }
    if (drill.addressSpaceCap != 0) {
        E2E_SKIP_UNDER_LAUNCHER(
            "prlimit caps the address space of the Linux process, and wine reserves more than "
            "the cap for the Windows address space before the program starts (it aborts); the "
            "native run covers this row");
    }
    Seen seen;
    if (drill.service == Service::kFlooding) {
        seen.normalPeakResidentKb = normalPeakResidentKb(dir_, drill);
    }

    std::unique_ptr<loopback::Service> service;
    std::unique_ptr<loopback::Service> elsewhere;
    std::unique_ptr<loopback::Service> resetting;
    std::unique_ptr<loopback::Service> flooding;
    switch (drill.service) {
        case Service::kNone:
            break;
        case Service::kNotListening:
        case Service::kStartedLate:
            ASSERT_FALSE(acceptsConnections(kLocalServicePort)) << "something listens on the port";
            break;
        case Service::kResetting:
            resetting = std::make_unique<loopback::Service>(kLocalServicePort, resettingEach());
            break;
        case Service::kAnswering:
            service = std::make_unique<loopback::Service>(kLocalServicePort, drill.answer);
            break;
        case Service::kFlooding:
            flooding =
                std::make_unique<loopback::Service>(kLocalServicePort, floodingWith(drill.flood));
            break;
        case Service::kRedirecting: {
            elsewhere = std::make_unique<loopback::Service>();
            Answer redirect = status(307);
            redirect.redirect = elsewhere->url("/tracking_reference");
            service = std::make_unique<loopback::Service>(kLocalServicePort, redirect);
            break;
        }
    }

    TrackrefProcess& trackref = start(drill.scenario, launchOf(drill));
    if (drill.service == Service::kStartedLate) {
        ASSERT_TRUE(waitUntil([&] { return firstReportEnded(trackref.calls()); }, 10s))
            << "no report attempt ended";
        seen.callsBeforeServiceStarted = trackref.calls().size();
        service = std::make_unique<loopback::Service>(kLocalServicePort);
    }
    trackref.expectExitWithin(30s);
    if (HasFatalFailure()) {
        return;
    }

    EXPECT_EQ(trackref.exitCode(), 0);
    EXPECT_EQ(trackref.output(), "");
    EXPECT_EQ(trackref.errors(), "");
    seen.calls = trackref.calls();
    seen.peakResidentKb = trackref.peakResidentKb();
    ASSERT_FALSE(seen.calls.empty());
    for (const auto& call : seen.calls) {
        EXPECT_NE(call["call"], "violation") << call;
    }
    EXPECT_EQ(seen.calls.back()["call"], "VR_Shutdown") << "a runtime call followed it";

    const size_t attempted = reportAttempts(seen.calls).size();
    if (service) {
        seen.requests = service->requests();
        size_t attemptedWhileUp = 0;
        for (size_t i = seen.callsBeforeServiceStarted; i < seen.calls.size(); ++i) {
            attemptedWhileUp += seen.calls[i]["call"] == "GetTrackedDeviceClass";
        }
        EXPECT_EQ(seen.requests.size(), attemptedWhileUp) << "a report lost or repeated; got:\n"
                                                          << bodiesOf(seen.requests);
        for (const auto& request : seen.requests) {
            EXPECT_EQ(request.method, "POST");
        }
    }
    if (flooding) {
        seen.requests = flooding->requests();
        EXPECT_EQ(seen.requests.size(), attempted) << "a report lost or repeated; got:\n"
                                                   << bodiesOf(seen.requests);
    }
    if (elsewhere) {
        seen.redirected = elsewhere->requests();
    }
    if (resetting) {
        EXPECT_EQ(static_cast<size_t>(resetting->connections()), attempted)
            << "a connection per report attempt";
    }
    if (drill.service == Service::kNone) {
        EXPECT_EQ(attempted, 0u) << "this row must post nothing: it does not hold the port";
    }
    drill.check(seen);
}

std::string rowName(const ::testing::TestParamInfo<Drill>& info) {
    return info.param.name;
}

// Rows that may post hold the service's fixed port and run one at a time (CMake gives them a
// resource lock); the others run in parallel.
INSTANTIATE_TEST_SUITE_P(ServicePort, FaultDrill, ::testing::ValuesIn(drillsOnServicePort(true)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(NoService, FaultDrill, ::testing::ValuesIn(drillsOnServicePort(false)),
                         rowName);

}  // namespace
}  // namespace e2e
