#include "doctor/json_report.h"

#include <openvr.h>

#include "doctor/wording.h"
#include "trackref/tracker/tracker_settings.h"

namespace doctor {
namespace {

using json = nlohmann::ordered_json;

json stringOrNull(const PropertyString& property) {
    return property.value ? json(*property.value) : json(nullptr);
}

template <typename Value>
json valueOrNull(const std::optional<Value>& value) {
    return value ? json(*value) : json(nullptr);
}

json settingJson(const std::optional<ClassSetting>& setting) {
    const bool set = setting && setting->set();
    json out = {{"value", set ? json(setting->value) : json(nullptr)}, {"set", set}};
    // Only for a key that holds something GetInt32 cannot read: which error, and what it holds.
    const bool unreadable =
        setting && !set &&
        (setting->text || setting->error != vr::VRSettingsError_UnsetSettingHasNoDefault);
    if (unreadable) {
        out["error"] = setting->error;
        out["text"] = setting->text ? json(*setting->text) : json(nullptr);
    }
    return out;
}

json deviceJson(const DeviceFacts& device) {
    return {{"index", device.index},
            {"connected", device.connected},
            {"manufacturer", stringOrNull(device.manufacturer)},
            {"model", stringOrNull(device.model)},
            {"serial", stringOrNull(device.serial)},
            {"registered_type", stringOrNull(device.registeredType)},
            {"controller_type", stringOrNull(device.controllerType)},
            {"class", device.propertyClass},
            {"device_class", device.deviceClass},
            {"role", device.role},
            {"role_hint", valueOrNull(device.roleHint)},
            {"steamvr_tracker_role", valueOrNull(device.steamvrTrackerRole)}};
}

json handJson(const HandDiagnosis& hand) {
    json notTaken = json::array();
    for (const NotTaken& device : hand.notTaken) {
        notTaken.push_back({{"index", device.index}, {"reason", reasonName(device.reason)}});
    }
    return {{"index", valueOrNull(hand.index)}, {"not_taken", std::move(notTaken)}};
}

const char* trackrefStateName(RunningTrackref::State state) {
    switch (state) {
        case RunningTrackref::State::none:
            break;
        case RunningTrackref::State::runs:
            return "runs";
        case RunningTrackref::State::noAnswer:
            return "no_answer";
        case RunningTrackref::State::otherUser:
            return "other_user";
    }
    return "not_running";
}

json trackrefJson(const RunningTrackref& trackref) {
    const bool known = trackref.state != RunningTrackref::State::none && trackref.processId > 0;
    const bool otherUser = trackref.state == RunningTrackref::State::otherUser;
    return {{"state", trackrefStateName(trackref.state)},
            {"process_id", known ? json(trackref.processId) : json(nullptr)},
            {"user_id", otherUser ? json(trackref.userId) : json(nullptr)},
            {"lock", trackref.lockName}};
}

}  // namespace

json checkupJson(const Checkup& checkup) {
    json out;
    out["runtime"] = {{"connected", checkup.connected},
                      {"init_error", checkup.initError},
                      {"init_error_symbol", vr::VR_GetVRInitErrorAsSymbol(
                                                static_cast<vr::EVRInitError>(checkup.initError))}};
    const json service = {{"url", checkup.service.url}, {"listening", checkup.service.listening}};
    if (!checkup.connected) {
        out["settings"] = nullptr;
        out["devices"] = nullptr;
        out["hands"] = nullptr;
        out["service"] = service;
        out["trackref"] = trackrefJson(checkup.trackref);
        return out;
    }
    out["settings"] = {{"section", trackerSettingsSection},
                       {"left_tracker_class", settingJson(checkup.survey.leftClass)},
                       {"right_tracker_class", settingJson(checkup.survey.rightClass)}};
    json devices = json::array();
    for (const DeviceFacts& device : checkup.survey.devices) {
        devices.push_back(deviceJson(device));
    }
    out["devices"] = std::move(devices);
    out["hands"] = {{"left", handJson(checkup.left)}, {"right", handJson(checkup.right)}};
    out["service"] = service;
    out["trackref"] = trackrefJson(checkup.trackref);
    return out;
}

}  // namespace doctor
