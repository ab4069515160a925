/*
 * Turns three signals into one flag, which nothing here lowers again.
 */
#include "trackref/app/stop_signals_posix.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void noteStopSignal(int) {
    stopFlag = true;
}

}  // namespace

void catchStopSignals() {
    // The braces zero sa_flags, so SA_RESTART is off: a wait such as poll that a signal interrupts
    // returns early, and its caller can look at the flag.
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

void raiseStopFlag() {
    stopFlag = true;
}

bool stopFlagRaised() {
    return stopFlag;
}
