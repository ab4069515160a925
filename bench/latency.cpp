// Measures how long a tracker that starts to qualify waits for its report to reach the
// companion service, and how long trackref takes from the quit event to its exit.
//
// Usage: trackref_latency [moves] [quits]
//   moves: tracker moves to time in one run of the system in this process (default 20)
//   quits: runs of the built trackref to time from the quit event to the exit (default 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "listen/loopback_service.h"
#include "tests/connected_runtime.h"
#include "tests/process.h"
#include "tests/runtime_control.h"
#include "trackref/app/background_process.h"
#include "trackref/tracker/tracker_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

nlohmann::json leftTracker(uint32_t index) {
    return {{"index", index}, {"manufacturer", "Acme"}, {"class", 3}, {"role", 1}};
}

void printFigure(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    std::printf("%s: median %.1f ms, max %.1f ms over %zu\n", what, median, samples.back(),
                samples.size());
}

/// Moves the left tracker between two indices at times that fall at every phase of the
/// watcher's second, and times each report from the move to its arrival.
std::vector<double> trackerToReportDelays(int moves) {
    nlohmann::json timeline = nlohmann::json::array();
    std::vector<double> movedAtMs;
    uint32_t index = 5;
    for (int move = 0; move < moves; ++move) {
        const double at = 500 + move * 1370.0;
        const uint32_t next = index == 5 ? 7 : 5;
        timeline.push_back({{"at_ms", at}, {"remove", index}});
        timeline.push_back({{"at_ms", at}, {"add", leftTracker(next)}});
        movedAtMs.push_back(at);
        index = next;
    }
    timeline.push_back({{"at_ms", 500 + moves * 1370.0 + 1500}, {"events", {700}}});
    const nlohmann::json scenario = {
        {"settings", {{trackerSettingsSection, {{"left_tracker_class", 3}}}}},
        {"timeline", timeline}};

    e2e::TempDir dir;
    testing_runtime::useSimulatedRuntime(dir.write("scenario.json", scenario.dump()), "");
    loopback::Service service(52061);
    // The runtime counts its timeline from the connection, a moment after this one (the client
    // library loads it first), so the delays err long by that much.
    const auto connectedAt = Clock::now();
    runBackgroundProcess();

    const auto requests = service.requests();
    std::vector<double> delays;
    for (size_t move = 0; move < movedAtMs.size() && move < requests.size(); ++move) {
        const auto movedAt = connectedAt + std::chrono::duration_cast<Clock::duration>(
                                               Milliseconds(movedAtMs[move]));
        delays.push_back(Milliseconds(requests[move].at - movedAt).count());
    }
    if (requests.size() != movedAtMs.size()) {
        std::fprintf(stderr, "expected %zu reports, got %zu\n", movedAtMs.size(), requests.size());
    }
    return delays;
}

/// Runs the built trackref with a quit at a different phase each time and times the exit from
/// the moment the quit was queued. The process's start-up is counted in, so this errs long.
std::vector<double> quitToExitTimes(int quits) {
    std::vector<double> times;
    loopback::Service service(52061);
    for (int run = 0; run < quits; ++run) {
        const double quitAt = 1000 + run * 173.0;
        const nlohmann::json scenario = {
            {"settings", {{trackerSettingsSection, {{"left_tracker_class", 3}}}}},
            {"devices", {{{"index", 5}, {"manufacturer", "Acme"}, {"class", 3}, {"role", 1}}}},
            {"timeline", {{{"at_ms", quitAt}, {"events", {700}}}}}};
        e2e::TempDir dir;
        const auto start = Clock::now();
        e2e::ChildProcess trackref(
            "trackref", {}, {{"VRSIM_SCENARIO", dir.write("s.json", scenario.dump())}}, dir.path());
        if (!trackref.waitForExit(std::chrono::seconds(30)) || trackref.exitCode() != 0) {
            std::fprintf(stderr, "run %d did not end well\n", run);
            continue;
        }
        times.push_back(Milliseconds(Clock::now() - start).count() - quitAt);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 20;
    const int quits = argc > 2 ? std::atoi(argv[2]) : 10;
    if (moves > 0) {
        printFigure("tracker-to-report delay", trackerToReportDelays(moves));
    }
    if (quits > 0) {
        printFigure("quit-to-exit time", quitToExitTimes(quits));
    }
    return 0;
}
