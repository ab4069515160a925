/*
 * Builds the JSON document that the simulated runtime plays. The constructor lays down the
 * settings, devices and timeline, and each step then edits that one object and returns the same
 * scenario, so that calls chain. Devices and timeline entries are appended in call order, while
 * settings and other members overwrite what was there. Values go in unchecked, just as the test
 * gives them.
 */
#include "tests/scenario.h"

#include <utility>

namespace testing_runtime {

namespace {

constexpr const char* kTrackerSettings = "velmora_tracker_settings";

}  // namespace

nlohmann::json device(uint32_t index, int32_t role, int32_t deviceClass,
                      std::optional<std::string> manufacturer) {
    nlohmann::json made = {{"index", index}, {"role", role}, {"class", deviceClass}};
    if (manufacturer) {
        made["manufacturer"] = *manufacturer;
    }
    return made;
}

// The explicit arrays keep a list that no step touches as [] instead of null.
Scenario::Scenario()
    : json_({{"settings",
              {{kTrackerSettings, {{"left_tracker_class", 3}, {"right_tracker_class", 3}}}}},
             {"devices", nlohmann::json::array()},
             {"timeline", nlohmann::json::array()}}) {}

Scenario& Scenario::with(nlohmann::json device) {
    json_["devices"].push_back(std::move(device));
    return *this;
}

Scenario& Scenario::devices(const std::vector<nlohmann::json>& devices) {
    for (const nlohmann::json& each : devices) {
        with(each);
    }
    return *this;
}

Scenario& Scenario::tracker(uint32_t index, int32_t role, int32_t deviceClass) {
    return with(device(index, role, deviceClass));
}

Scenario& Scenario::handClasses(const nlohmann::json& left, const nlohmann::json& right) {
    // Starts as an object, so two nulls leave an empty section, not a null one.
    nlohmann::json keys = nlohmann::json::object();
    if (!left.is_null()) {
        keys["left_tracker_class"] = left;
    }
    if (!right.is_null()) {
        keys["right_tracker_class"] = right;
    }
    // Replaces the whole section, so a key that setting() put there earlier is lost.
    json_["settings"][kTrackerSettings] = std::move(keys);
    return *this;
}

Scenario& Scenario::setting(const std::string& section, const std::string& key,
                            nlohmann::json value) {
    json_["settings"][section][key] = std::move(value);
    return *this;
}

Scenario& Scenario::at(double atMs, const std::string& action, nlohmann::json value) {
    // at(1500, "remove", 5) appends {"at_ms": 1500, "remove": 5}. Entries are not sorted by time.
    json_["timeline"].push_back({{"at_ms", atMs}, {action, std::move(value)}});
    return *this;
}

Scenario& Scenario::moveAt(double atMs, uint32_t from, nlohmann::json to) {
    // The removal is entered before the addition, both with the same time.
    return at(atMs, "remove", from).at(atMs, "add", std::move(to));
}

Scenario& Scenario::quitAt(double atMs) {
    // The braces make a one-element array, [700], not a bare number.
    return at(atMs, "events", {700});
}

Scenario& Scenario::member(const std::string& name, nlohmann::json value) {
    json_[name] = std::move(value);
    return *this;
}

void to_json(nlohmann::json& json, const Scenario& scenario) {
    json = scenario.json();
}

}  // namespace testing_runtime
