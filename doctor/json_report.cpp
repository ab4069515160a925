/*
 * Builds the JSON form of a checkup from small helpers, one for each part: settings, devices,
 * hands, the SteamVR installation and a running trackref. ordered_json keeps members in the order
 * they are inserted, so the order of the statements and initializers here is the order of the
 * output. A value that is not known is written as null and its member stays, so a reader can rely
 * on the names; the exceptions are a setting's "error" and "text".
 */
#include "doctor/json_report.h"

#include <openvr.h>

#include "doctor/wording.h"
#include "toolkit/device_names.h"
#include "toolkit/tool_command.h"
#include "trackref/tracker/tracker_settings.h"

namespace doctor {
namespace {

using json = nlohmann::ordered_json;

// A property without a value becomes null whatever the cause; its error code and tooLong are not
// passed on. An empty string that was read stays an empty string.
json stringOrNull(const PropertyString& property) {
    return property.value ? json(*property.value) : json(nullptr);
}

template <typename Value>
json valueOrNull(const std::optional<Value>& value) {
    return value ? json(*value) : json(nullptr);
}

// Gives one of three shapes. A readable class 3 is {"value": 3, "set": true}, and a key that is
// not set, or was not looked up, is {"value": null, "set": false}. A key that holds something else
// has the second shape plus "error" and "text".
json settingJson(const std::optional<ClassSetting>& setting) {
    const bool set = setting && setting->set();
    json out = {{"value", set ? json(setting->value) : json(nullptr)}, {"set", set}};
    // Only for a key that holds something GetInt32 cannot read: which error, and what it holds.
    const bool unreadable =
        setting && !set &&
        (setting->text || setting->error != vr::VRSettingsError_UnsetSettingHasNoDefault);
    // The condition includes that the optional is engaged, so the dereferences below are valid.
    // "text" can still be null, when an error came without a stored string.
    if (unreadable) {
        out["error"] = setting->error;
        out["text"] = setting->text ? json(*setting->text) : json(nullptr);
    }
    return out;
}

// The null test has to come first: the json constructor would read a null pointer as a C string.
json symbolOrNull(const char* symbol) {
    return symbol != nullptr ? json(symbol) : json(nullptr);
}

// The numbers are written as well as the names, so a class or role without a symbol still shows
// its number beside a null name. The list becomes an object because each of its elements is a pair
// that starts with a string.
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
            {"steamvr_tracker_role", valueOrNull(device.steamvrTrackerRole)},
            {"class_name", symbolOrNull(deviceClassSymbol(device.propertyClass))},
            {"device_class_name", symbolOrNull(deviceClassSymbol(device.deviceClass))},
            {"role_name", symbolOrNull(roleSymbol(device.role))}};
}

json handJson(const HandDiagnosis& hand) {
    // Starting from an array keeps an empty list as []; a default json value would print as null.
    json notTaken = json::array();
    for (const NotTaken& device : hand.notTaken) {
        notTaken.push_back({{"index", device.index}, {"reason", reasonName(device.reason)}});
    }
    json fix = nullptr;
    if (hand.classFix) {
        // The command is given as separate words, so a caller can run it without splitting or
        // quoting. For class 5 on the right hand "arguments" is ["set-class", "right", "5"]: the
        // class is text there, while "class" above holds the number.
        fix = {
            {"index", hand.classFix->index},
            {"class", hand.classFix->deviceClass},
            {"program", toolBesideThisProgram("trackref-register")},
            {"arguments",
             {"set-class", handArgument(hand.role), std::to_string(hand.classFix->deviceClass)}}};
    }
    return {{"index", valueOrNull(hand.index)},
            {"not_taken", std::move(notTaken)},
            {"class_fix", std::move(fix)}};
}

json steamVrJson(const SteamVrConnection& steamVr) {
    json others = json::array();
    for (const PathRegistry& other : steamVr.others) {
        others.push_back(other.file);
    }
    const std::string settingsFile = steamVrSettingsFile(steamVr);
    // kind() is consulted only when a registry was found; without one "steam" is null rather than
    // a guess. A kind other than kFlatpak is written as "host".
    return {{"steam", steamVr.registry
                          ? json(steamVr.kind() == SteamKind::kFlatpak ? "flatpak" : "host")
                          : json(nullptr)},
            {"path_registry", steamVr.registry ? json(steamVr.registry->file) : json(nullptr)},
            {"other_path_registries", std::move(others)},
            {"settings_file", settingsFile.empty() ? json(nullptr) : json(settingsFile)}};
}

// The state none leaves the switch and shares the final return with a value outside the enum.
// There is no default, so a compiler that checks enum switches can point out a state added later.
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
    // A holder can be known without its process id, which is then 0 and written as null. The user
    // id is given only when the lock belongs to another user: {runs, 0, 1000} yields null for
    // both.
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
    // Built before the branch because the service is reported whether or not the runtime was
    // reached.
    const json service = {{"url", checkup.service.url}, {"listening", checkup.service.listening}};
    // Without a connection there is no survey to report, so the three members that depend on it
    // are null instead of empty: an empty device list would say that the runtime has no devices.
    // Both branches must insert the same members in the same order.
    if (!checkup.connected) {
        out["settings"] = nullptr;
        out["devices"] = nullptr;
        out["hands"] = nullptr;
        out["service"] = service;
        out["trackref"] = trackrefJson(checkup.trackref);
        out["steamvr"] = steamVrJson(checkup.steamVr);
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
    out["steamvr"] = steamVrJson(checkup.steamVr);
    return out;
}

}  // namespace doctor
