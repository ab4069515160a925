/*
 * Joins the loopback host and port constants into the base URL.
 */
#include "trackref/report/service_endpoints.h"

const std::map<int32_t, std::string> serviceBaseUrls = {
    {kLocalService,
     std::string("http://") + kLocalServiceHost + ":" + std::to_string(kLocalServicePort)},
};
