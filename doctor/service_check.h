// Whether something listens on a TCP port: the doctor's look at the companion service.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "trackref/report/service_endpoints.h"

namespace doctor {

struct ServiceState {
    /// The base URL that trackref reports to.
    std::string url;
    /// It accepted a TCP connection; nothing was sent, so nothing is known of its answers.
    bool listening = false;
};

/// True when a TCP connection to `ipv4Host` (a dotted IPv4 address) at `port` is accepted
/// within `limit`. The connection is closed at once; nothing is sent on it.
bool acceptsTcpConnection(const std::string& ipv4Host, uint16_t port,
                          std::chrono::milliseconds limit);

/// Whether the companion service accepts connections where trackref reports to. On loopback an
/// answer comes at once; the limit only bounds a port that drops connections.
inline ServiceState checkCompanionService() {
    return ServiceState{serviceBaseUrls.at(kLocalService),
                        acceptsTcpConnection(kLocalServiceHost, kLocalServicePort,
                                             std::chrono::milliseconds(1000))};
}

}  // namespace doctor
