// The main of the test programs that use the companion service's port. Where the build runs each
// test in a network of its own (TRACKREF_TEST_NETWORK=own, which CTest sets), it enters one first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tests/own_network.h"

int main(int argc, char** argv) {
    const char* network = std::getenv("TRACKREF_TEST_NETWORK");
    if (network != nullptr && std::strcmp(network, "own") == 0) {
        const std::string failure = e2e::enterNetworkOfItsOwn();
        if (!failure.empty()) {
            std::cerr << "cannot enter a network of this test's own: " << failure << std::endl;
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
