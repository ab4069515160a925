#include <csignal>

#include "app/background_process.h"

int main() {
    // A write into a pipe whose reader has gone must fail like any other write, not end the
    // process before it can return its exit code.
    std::signal(SIGPIPE, SIG_IGN);
    return runBackgroundProcess();
}
