#include <signal.h>

#include <atomic>

#include "doctor/interrupt.h"

namespace doctor {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void noteInterrupt(int) {
    interrupted = true;
}

}  // namespace

void ignoreBrokenPipes() {
    signal(SIGPIPE, SIG_IGN);
}

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool interruptRequested() {
    return interrupted;
}

}  // namespace doctor
