#include "service_endpoints.h"

const std::map<int32_t, std::string> serviceBaseUrls = {
    {kLocalService, "http://127.0.0.1:52061"},
};
