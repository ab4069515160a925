#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace doctor {

struct ServiceAddress {
    std::string host;
    uint16_t port = 0;
};

/// The host and port of a base URL "http://HOST:PORT" (no path, no user, an explicit port from
/// 1 to 65535); none for anything else.
std::optional<ServiceAddress> serviceAddress(const std::string& baseUrl);

}  // namespace doctor
