/*
 * Takes a base URL apart by string checks alone, returning none at the first one that fails;
 * nothing is looked up or connected to.
 */
#include "service_address.h"

#include <cctype>

namespace doctor {

std::optional<ServiceAddress> serviceAddress(const std::string& baseUrl) {
    const std::string scheme = "http://";
    if (baseUrl.compare(0, scheme.size(), scheme) != 0) {
        return std::nullopt;
    }
    const std::string authority = baseUrl.substr(scheme.size());
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0 ||
        authority.find_first_of("/@?#") != std::string::npos) {
        return std::nullopt;
    }
    const std::string digits = authority.substr(colon + 1);
    // Five digits make at most 99999, so the sum cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char digit : digits) {
        if (!std::isdigit(static_cast<unsigned char>(digit))) {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(digit - '0');
    }
    if (port == 0 || port > 65535) {
        return std::nullopt;
    }
    return ServiceAddress{authority.substr(0, colon), static_cast<uint16_t>(port)};
}

}  // namespace doctor
