/*
 * Turns a device index and hand role into a JSON body, asking the runtime for the class on the
 * way, and posts it to the local service.
 */
#include "trackref/report/tracking_reference.h"

#include <nlohmann/json.hpp>

#include "trackref/report/rest_client.h"
#include "trackref/vr/runtime_access.h"

std::string trackingReferenceBody(vr::TrackedDeviceIndex_t index, int32_t role) {
    nlohmann::json message;
    // Assignment order does not show in the output: nlohmann::json sorts its keys, so the class
    // comes first.
    message["openvr_id"] = static_cast<uint64_t>(index);
    message["openvr_role"] = static_cast<int64_t>(role);
    // Without a system interface the class is unknown; the service still learns the index.
    vr::IVRSystem* system = currentSystemInterface();
    const int32_t deviceClass = system != nullptr
                                    ? static_cast<int32_t>(system->GetTrackedDeviceClass(index))
                                    : static_cast<int32_t>(vr::TrackedDeviceClass_Invalid);
    message["openvr_class"] = static_cast<int64_t>(deviceClass);
    // Indent -1 puts everything on one line without spaces; strict would throw only on invalid
    // UTF-8, and the values are all integers.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void reportTrackingReference(vr::TrackedDeviceIndex_t index, int32_t role) {
    const std::string body = trackingReferenceBody(index, role);
    // The map is const, so at() is needed; it throws std::out_of_range for a key without an entry.
    const std::string url = serviceBaseUrls.at(kLocalService) + "/tracking_reference";
    RestClient::post(url, "application/json", body);
}
