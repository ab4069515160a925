#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "trackref/app/background_process.h"
#include "trackref/app/help_and_version.h"
#include "trackref/lock/start_stamp.h"

int main(int argc, char** argv) {
    // Of two trackrefs the later runs: as close to the start as it can be taken.
    takeStartStamp();
    if (answerHelpOrVersion(std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                            std::cout)) {
        return 0;
    }
    // A write into a pipe whose reader has gone must fail like any other write, not end the
    // process before it can return its exit code.
    std::signal(SIGPIPE, SIG_IGN);
    return runBackgroundProcess();
}
