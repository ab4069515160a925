#pragma once

#include <cstdint>
#include <map>
#include <string>

/// Keys of serviceBaseUrls.
constexpr int32_t kLocalService = 0;

/// Where the local companion service listens: loopback, its fixed port.
constexpr const char* kLocalServiceHost = "127.0.0.1";
constexpr uint16_t kLocalServicePort = 52061;

/// The companion services' base URLs: scheme, host and port, no path, no trailing slash.
extern const std::map<int32_t, std::string> serviceBaseUrls;
