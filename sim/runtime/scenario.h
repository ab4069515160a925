// A scenario for the simulated runtime: what it offers at connection and what changes later.
// It is read once, at the edge, into these plain structs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vrsim {

struct Device {
    uint32_t index = 0;
    /// Absent: the device has no manufacturer property at all.
    std::optional<std::string> manufacturer;
    /// The value of its device-class property.
    int32_t propertyClass = 0;
    /// What the runtime answers when asked for the device's class.
    int32_t deviceClass = 0;
    int32_t role = 0;
    /// The runtime fills the caller's whole buffer with the name repeated and leaves no NUL.
    bool unterminatedName = false;

    // What the device tells about itself beyond the tracker rule; absent: no such property.
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::string> registeredType;
    std::optional<std::string> controllerType;
    std::optional<int32_t> roleHint;
    /// What IsTrackedDeviceConnected answers for it.
    bool connected = true;
};

struct SettingValue {
    std::string section;
    std::string key;
    int32_t value = 0;
};

struct StringSettingValue {
    std::string section;
    std::string key;
    std::string value;
};

struct SettingKey {
    std::string section;
    std::string key;
};

struct AddDevice {
    Device device;
};
struct RemoveDevice {
    uint32_t index = 0;
};
struct SetSetting {
    SettingValue setting;
};
struct UnsetSetting {
    SettingKey setting;
};
struct QueueEvents {
    std::vector<uint32_t> types;
};
struct OfferSystemInterface {
    bool offered = true;
};
struct SetStringSetting {
    StringSettingValue setting;
};

using Action = std::variant<AddDevice, RemoveDevice, SetSetting, UnsetSetting, QueueEvents,
                            OfferSystemInterface, SetStringSetting>;

struct Step {
    double atMs = 0;
    Action action;
};

using Settings = std::map<std::string, std::map<std::string, int32_t>>;
/// Keys that hold a string; a key is in Settings or here, never in both.
using StringSettings = std::map<std::string, std::map<std::string, std::string>>;

struct Scenario {
    int32_t initError = 0;
    std::vector<std::string> interfaces{"IVRSystem_022", "IVRSettings_003", "IVRApplications_007"};
    Settings settings;
    StringSettings stringSettings;
    std::vector<Device> devices;
    /// In the order of "at_ms"; steps with the same time keep their order in the file.
    std::vector<Step> timeline;
};

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Parses scenario text; throws ScenarioError naming what is wrong and where.
Scenario parseScenario(const std::string& text);
/// Reads and parses a scenario file; throws ScenarioError.
Scenario loadScenarioFile(const std::string& path);
/// Parses settings as a scenario's "settings" member holds them (an object of sections, each an
/// object of keys that hold an integer or a string) into `integers` and `strings`; throws
/// ScenarioError naming what is wrong and where.
void parseSettings(const std::string& text, Settings& integers, StringSettings& strings);
/// Parses one action as a timeline step holds it, without "at_ms" (`{"remove": 5}`); throws
/// ScenarioError.
Action parseAction(const std::string& text);

}  // namespace vrsim
