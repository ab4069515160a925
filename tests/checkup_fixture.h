// Checkups made by hand, for the tests of what the doctor makes of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doctor/diagnosis.h"

namespace doctor {
namespace testing_checkup {

/// A connected device with these facts; no manufacturer when `manufacturer` is none, and no
/// model, serial or types.
inline DeviceFacts device(uint32_t index, int32_t role, int32_t propertyClass,
                          std::optional<std::string> manufacturer = std::string("Acme")) {
    DeviceFacts facts;
    facts.index = index;
    facts.connected = true;
    facts.role = role;
    facts.propertyClass = propertyClass;
    facts.deviceClass = propertyClass;
    if (manufacturer) {
        facts.manufacturer.value = std::move(manufacturer);
    } else {
        facts.manufacturer.error = vr::TrackedProp_UnknownProperty;
    }
    for (PropertyString* unset :
         {&facts.model, &facts.serial, &facts.registeredType, &facts.controllerType}) {
        unset->error = vr::TrackedProp_UnknownProperty;
    }
    return facts;
}

inline ClassSetting stored(int32_t value) {
    return {value, vr::VRSettingsError_None, std::nullopt};
}

inline const ClassSetting kNotSet{0, vr::VRSettingsError_UnsetSettingHasNoDefault, std::nullopt};

/// What a connected runtime with these devices and settings gave; a setting that is none could
/// not be read.
inline Survey survey(std::vector<DeviceFacts> devices, std::optional<ClassSetting> left = stored(3),
                     std::optional<ClassSetting> right = stored(3)) {
    Survey made;
    made.systemInterface = true;
    made.leftClass = left;
    made.rightClass = right;
    made.devices = std::move(devices);
    return made;
}

/// A connected checkup of these devices and settings, each hand decided by the doctor's rule.
inline Checkup checkup(std::vector<DeviceFacts> devices,
                       std::optional<ClassSetting> left = stored(3),
                       std::optional<ClassSetting> right = stored(3), bool listening = true) {
    Checkup made;
    made.connected = true;
    made.survey = survey(std::move(devices), left, right);
    made.left = diagnoseHand(vr::TrackedControllerRole_LeftHand, made.survey);
    made.right = diagnoseHand(vr::TrackedControllerRole_RightHand, made.survey);
    made.service = {"http://127.0.0.1:52061", listening};
    return made;
}

}  // namespace testing_checkup
}  // namespace doctor
