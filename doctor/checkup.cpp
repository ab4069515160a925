#include "checkup.h"

#include "service_address.h"
#include "service_check.h"
#include "service_endpoints.h"

namespace doctor {
namespace {

// On loopback an answer comes at once; the limit only bounds a port that drops connections.
constexpr std::chrono::milliseconds kConnectLimit{1000};

}  // namespace

ServiceState checkCompanionService() {
    ServiceState service;
    service.url = serviceBaseUrls.at(kLocalService);
    if (const auto address = serviceAddress(service.url)) {
        service.listening = acceptsTcpConnection(address->host, address->port, kConnectLimit);
    }
    return service;
}

Checkup checkRuntime() {
    Checkup checkup;
    checkup.connected = true;
    checkup.survey = surveyRuntime();
    checkup.left = diagnoseHand(vr::TrackedControllerRole_LeftHand, checkup.survey);
    checkup.right = diagnoseHand(vr::TrackedControllerRole_RightHand, checkup.survey);
    return checkup;
}

Checkup takeCheckup() {
    Checkup checkup = checkRuntime();
    checkup.service = checkCompanionService();
    return checkup;
}

}  // namespace doctor
