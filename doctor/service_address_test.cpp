/*
 * Feeds serviceAddress a table of good and malformed URLs, then the endpoint table's entry for the
 * local service, so a change to that entry shows up here.
 */
#include "service_address.h"

#include <gtest/gtest.h>

#include "service_endpoints.h"

namespace doctor {
namespace {

// A row without a host expects the URL to be rejected; its port is then not compared.
struct AddressCase {
    const char* url;
    std::optional<std::string> host;
    uint16_t port;
};

TEST(ServiceAddress, HostAndPortOfAnHttpBaseUrl) {
    // Ports are tried on both sides of the limits: 1 and 65535 pass, 0 and 65536 do not. The port
    // "000052061" is in range as a number but fails on its nine digits.
    const std::vector<AddressCase> rows = {
        {"http://127.0.0.1:52061", "127.0.0.1", 52061},
        {"http://localhost:1", "localhost", 1},
        {"http://127.0.0.1:65535", "127.0.0.1", 65535},
        {"http://127.0.0.1:65536", std::nullopt, 0},
        {"http://127.0.0.1:0", std::nullopt, 0},
        {"http://127.0.0.1", std::nullopt, 0},
        {"http://127.0.0.1:", std::nullopt, 0},
        {"http://127.0.0.1:52061/tracking_reference", std::nullopt, 0},
        {"http://user@127.0.0.1:52061", std::nullopt, 0},
        {"http://:52061", std::nullopt, 0},
        {"http://127.0.0.1:5x061", std::nullopt, 0},
        {"http://127.0.0.1:000052061", std::nullopt, 0},
        {"https://127.0.0.1:52061", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const auto address = serviceAddress(row.url);
        ASSERT_EQ(address.has_value(), row.host.has_value());
        if (address) {
            EXPECT_EQ(address->host, *row.host);
            EXPECT_EQ(address->port, row.port);
        }
    }
}

TEST(ServiceAddress, TrackrefsOwnServiceIsOnLoopbackAt52061) {
    const auto address = serviceAddress(serviceBaseUrls.at(kLocalService));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "127.0.0.1");
    EXPECT_EQ(address->port, 52061);
}

}  // namespace
}  // namespace doctor
