#include <signal.h>

#include <atomic>
#include <initializer_list>
#include <thread>

#include "app/stop_request.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void noteStopRequest(int) {
    stopRequested = true;
}

}  // namespace

void catchStopRequests() {
    struct sigaction action {};
    action.sa_handler = noteStopRequest;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

bool waitForStopRequest(std::chrono::milliseconds period) {
    std::this_thread::sleep_for(period);
    return stopRequested;
}

bool requestStopOf(long pid) {
    return pid > 0 && kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}
