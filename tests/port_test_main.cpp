// The main of the test programs whose tests use what a network namespace holds: the companion
// service's port, trackref's lock. Where the build runs each test in a network of its own
// (TRACKREF_TEST_NETWORK=own, which CTest sets), it enters one first, unless the programs under
// test start through a launcher: wine's programs make their sockets in wine's server, in the
// network it was started in, which the test must share; it enters its session's, where it has
// one (TRACKREF_E2E_SESSIONS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tests/own_network.h"
#include "tests/process.h"

int main(int argc, char** argv) {
    const char* network = std::getenv("TRACKREF_TEST_NETWORK");
    if (!e2e::programsSession().empty()) {
        const std::string failure = e2e::enterNetwork(e2e::programsSession() + "/net");
        if (!failure.empty()) {
            std::cerr << "cannot enter the network of this test's session: " << failure
                      << std::endl;
            return 1;
        }
    } else if (network != nullptr && std::strcmp(network, "own") == 0 &&
               e2e::programLauncher().empty()) {
        const std::string failure = e2e::enterNetworkOfItsOwn();
        if (!failure.empty()) {
            std::cerr << "cannot enter a network of this test's own: " << failure << std::endl;
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
