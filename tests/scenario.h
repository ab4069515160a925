// The scenarios that the simulated runtime plays (docs/simulated-runtime.md), built step by named
// step: how every test writes one, whether the runtime is loaded into the test's own process or
// by a program under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_runtime {

/// A device as a scenario describes it: its class property and GetTrackedDeviceClass both
/// `deviceClass`; no "manufacturer" member when `manufacturer` is none.
nlohmann::json device(uint32_t index, int32_t role, int32_t deviceClass = 3,
                      std::optional<std::string> manufacturer = std::string("Acme"));

/// A scenario: at first no device, both hands' class setting 3 and an empty timeline. Wherever a
/// JSON value is asked for, it is its JSON object.
class Scenario {
  public:
    Scenario();

    /// Adds a device, as device() makes it or with any other member of the format.
    Scenario& with(nlohmann::json device);
    /// Adds these devices, in order.
    Scenario& devices(const std::vector<nlohmann::json>& devices);
    /// Adds device(index, role, deviceClass): a tracker made by "Acme".
    Scenario& tracker(uint32_t index, int32_t role, int32_t deviceClass = 3);
    /// Each hand's class setting; a null leaves that hand's key unset.
    Scenario& handClasses(const nlohmann::json& left, const nlohmann::json& right);
    /// Any other setting, such as SteamVR's tracker roles in the section "trackers".
    Scenario& setting(const std::string& section, const std::string& key, nlohmann::json value);
    /// Adds a step to the timeline: `action` with `value`, `atMs` after the connection.
    Scenario& at(double atMs, const std::string& action, nlohmann::json value);
    /// The device at `from` goes and `to` comes, `atMs` after the connection.
    Scenario& moveAt(double atMs, uint32_t from, nlohmann::json to);
    /// The runtime asks applications to quit (event 700), `atMs` after the connection.
    Scenario& quitAt(double atMs);
    /// A member of the scenario beyond these, such as "interfaces" or "init_error".
    Scenario& member(const std::string& name, nlohmann::json value);

    const nlohmann::json& json() const { return json_; }

  private:
    nlohmann::json json_;
};

void to_json(nlohmann::json& json, const Scenario& scenario);

}  // namespace testing_runtime
