#pragma once

#include <cstdint>
#include <map>
#include <string>

/// Keys of serviceBaseUrls.
constexpr int32_t kLocalService = 0;

/// The companion services' base URLs: scheme, host and port, no path, no trailing slash.
extern const std::map<int32_t, std::string> serviceBaseUrls;
