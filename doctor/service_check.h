// Whether something listens on a TCP port: the doctor's look at the companion service.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace doctor {

/// True when a TCP connection to `ipv4Host` (a dotted IPv4 address) at `port` is accepted
/// within `limit`. The connection is closed at once; nothing is sent on it.
bool acceptsTcpConnection(const std::string& ipv4Host, uint16_t port,
                          std::chrono::milliseconds limit);

}  // namespace doctor
