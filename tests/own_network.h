// A network of the test's own, for the tests that listen on or post to the companion service's
// fixed port: each such test process then has a 127.0.0.1:52061 of its own, and they run side by
// side instead of taking the port in turn.
#pragma once

#include <string>

namespace e2e {

/// Moves this process, and every process it starts afterwards, into a network namespace of its
/// own whose only interface is loopback, brought up. Call it before any thread starts. Empty on
/// success, else why it could not.
std::string enterNetworkOfItsOwn();

/// Moves this process into the network namespace that `namespaceFile` names (such as
/// /proc/PID/ns/net). Call it before any thread starts. Empty on success, else why it could not.
std::string enterNetwork(const std::string& namespaceFile);

}  // namespace e2e
