/*
 * Turns JSON text into the plain structs of a scenario, its settings or a single action, and
 * refuses anything it does not recognise. The public functions parse the text, check the outer
 * object, then hand each member down to a reader for its type. Each reader receives the JSON value
 * and a path such as "devices[0].index", which grows on the way down and becomes the start of the
 * error message. A failure leaves as a ScenarioError. Timeline steps and single actions share
 * readAction, which relies on its callers to have checked the member names and their number.
 */
#include "sim/runtime/scenario.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "sim/files/regular_file.h"

namespace vrsim {
namespace {

using nlohmann::json;

// Joins place and reason, as in "devices[0].index: must be from 0 to 63". Being noreturn, it lets
// the readers go on after a failed check as if the value were good.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ScenarioError(where + ": " + what);
}

void requireObject(const json& value, const std::string& where) {
    if (!value.is_object()) {
        fail(where, "must be an object");
    }
}

void requireArray(const json& value, const std::string& where) {
    if (!value.is_array()) {
        fail(where, "must be an array");
    }
}

/// The elements of the array `value`, in order, each read by `read(element, where)`, where
/// names the element by its index.
template <typename Read>
auto readArray(const json& value, const std::string& where, Read&& read) {
    requireArray(value, where);
    // The element type is whatever `read` returns; decltype does not run the call, so the array
    // itself is never passed to `read` as an element.
    std::vector<decltype(read(value, where))> elements;
    for (size_t i = 0; i < value.size(); ++i) {
        elements.push_back(read(value[i], where + "[" + std::to_string(i) + "]"));
    }
    return elements;
}

// Without this check a misspelt optional member, such as "devics", would pass unnoticed and leave
// the default in force. A list of known names must therefore grow with each member its reader
// learns.
void rejectUnknownMembers(const json& object, const std::string& where,
                          std::initializer_list<const char*> known) {
    for (const auto& member : object.items()) {
        const bool isKnown = std::any_of(known.begin(), known.end(),
                                         [&](const char* name) { return member.key() == name; });
        if (!isKnown) {
            fail(where, "unknown member \"" + member.key() + "\"");
        }
    }
}

// Both bounds are inclusive. A number written with a fraction is refused and not rounded, and
// `highest` must not be negative because it is compared as unsigned below.
int64_t readInteger(const json& value, const std::string& where, int64_t lowest, int64_t highest) {
    if (!value.is_number_integer()) {
        fail(where, "must be an integer");
    }
    // Large positive numbers are held unsigned, and 18446744073709551615 read as int64_t would
    // become -1 and could pass the range check. Comparing as unsigned first catches it.
    const bool tooLarge =
        value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(highest);
    const int64_t number = tooLarge ? highest : value.get<int64_t>();
    if (tooLarge || number < lowest || number > highest) {
        fail(where, "must be from " + std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return number;
}

// The range check comes before the cast, so 2147483648 is an error and does not wrap to
// -2147483648.
int32_t readInt32(const json& value, const std::string& where) {
    return static_cast<int32_t>(readInteger(value, where, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
}

uint32_t readIndex(const json& value, const std::string& where) {
    return static_cast<uint32_t>(readInteger(value, where, 0, 63));
}

std::string readString(const json& value, const std::string& where) {
    if (!value.is_string()) {
        fail(where, "must be a string");
    }
    return value.get<std::string>();
}

bool readBool(const json& value, const std::string& where) {
    if (!value.is_boolean()) {
        fail(where, "must be true or false");
    }
    return value.get<bool>();
}

// The reference points into `object`, so it is good only as long as that document lives. A member
// holding null counts as present and is left to the reader of its value to judge.
const json& requiredMember(const json& object, const char* name, const std::string& where) {
    const auto found = object.find(name);
    if (found == object.end()) {
        fail(where, std::string("needs \"") + name + "\"");
    }
    return *found;
}

std::optional<std::string> readOptionalString(const json& object, const char* name,
                                              const std::string& where) {
    // Tested first because operator[] on a const object requires the key to exist. An explicit
    // null is not the same as absent: it goes to readString and is refused.
    if (!object.contains(name)) {
        return std::nullopt;
    }
    return readString(object[name], where + "." + name);
}

/// The members that describe a device without bearing on the tracker rule.
void readDescription(const json& value, const std::string& where, Device& device) {
    device.model = readOptionalString(value, "model", where);
    device.serial = readOptionalString(value, "serial", where);
    device.registeredType = readOptionalString(value, "registered_type", where);
    device.controllerType = readOptionalString(value, "controller_type", where);
    if (value.contains("role_hint")) {
        device.roleHint = readInt32(value["role_hint"], where + ".role_hint");
    }
    if (value.contains("connected")) {
        device.connected = readBool(value["connected"], where + ".connected");
    }
}

Device readDevice(const json& value, const std::string& where) {
    requireObject(value, where);
    // Lists the members read here as well as those read by readDescription; a name added to either
    // function must be added here too.
    rejectUnknownMembers(
        value, where,
        {"index", "manufacturer", "class", "device_class", "role", "unterminated_name", "model",
         "serial", "registered_type", "controller_type", "role_hint", "connected"});
    Device device;
    device.index = readIndex(requiredMember(value, "index", where), where + ".index");
    if (value.contains("manufacturer")) {
        device.manufacturer = readString(value["manufacturer"], where + ".manufacturer");
    }
    if (value.contains("class")) {
        device.propertyClass = readInt32(value["class"], where + ".class");
    }
    // The two classes are the same unless "device_class" says otherwise: "class": 3 alone gives 3
    // and 3. This must follow the reading of "class", or the default 0 would be copied instead.
    device.deviceClass = device.propertyClass;
    if (value.contains("device_class")) {
        device.deviceClass = readInt32(value["device_class"], where + ".device_class");
    }
    if (value.contains("role")) {
        device.role = readInt32(value["role"], where + ".role");
    }
    if (value.contains("unterminated_name")) {
        device.unterminatedName =
            readBool(value["unterminated_name"], where + ".unterminated_name");
    }
    readDescription(value, where, device);
    return device;
}

// Booleans, null, arrays, objects and fractions such as 1.5 are refused here, before the callers
// choose between string and integer; after it, whatever is not a string is an integer.
void requireSettingValue(const json& value, const std::string& where) {
    if (!value.is_string() && !value.is_number_integer()) {
        fail(where, "must be an integer or a string");
    }
}

void readSettings(const json& value, const std::string& where, Settings& integers,
                  StringSettings& strings) {
    requireObject(value, where);
    for (const auto& section : value.items()) {
        const std::string sectionWhere = where + "." + section.key();
        requireObject(section.value(), sectionWhere);
        // Creates the section among the integers even when it is empty or holds only strings. The
        // string map gains a section only with its first string key.
        auto& keys = integers[section.key()];
        for (const auto& key : section.value().items()) {
            const std::string keyWhere = sectionWhere + "." + key.key();
            requireSettingValue(key.value(), keyWhere);
            if (key.value().is_string()) {
                strings[section.key()][key.key()] = key.value().get<std::string>();
            } else {
                // The range is still to be checked: 4294967296 is an integer but does not fit, and
                // readInt32 refuses it with the key's path.
                keys[key.key()] = readInt32(key.value(), keyWhere);
            }
        }
    }
}

SettingKey readSettingKey(const json& value, const std::string& where) {
    return SettingKey{readString(requiredMember(value, "section", where), where + ".section"),
                      readString(requiredMember(value, "key", where), where + ".key")};
}

// Expects an object with exactly one action member, already checked by readStep or parseAction.
// With that settled, the order of the tests below has no effect on the result.
Action readAction(const json& step, const std::string& where) {
    if (step.contains("add")) {
        return AddDevice{readDevice(step["add"], where + ".add")};
    }
    if (step.contains("remove")) {
        return RemoveDevice{readIndex(step["remove"], where + ".remove")};
    }
    if (step.contains("set")) {
        const json& set = step["set"];
        const std::string setWhere = where + ".set";
        requireObject(set, setWhere);
        rejectUnknownMembers(set, setWhere, {"section", "key", "value"});
        const SettingKey key = readSettingKey(set, setWhere);
        const json& setValue = requiredMember(set, "value", setWhere);
        requireSettingValue(setValue, setWhere + ".value");
        // The type of the JSON value picks the action: "value": 9 gives SetSetting and "value":
        // "9" gives SetStringSetting.
        if (setValue.is_string()) {
            return SetStringSetting{
                StringSettingValue{key.section, key.key, setValue.get<std::string>()}};
        }
        return SetSetting{
            SettingValue{key.section, key.key, readInt32(setValue, setWhere + ".value")}};
    }
    if (step.contains("unset")) {
        const json& unset = step["unset"];
        const std::string unsetWhere = where + ".unset";
        requireObject(unset, unsetWhere);
        rejectUnknownMembers(unset, unsetWhere, {"section", "key"});
        return UnsetSetting{readSettingKey(unset, unsetWhere)};
    }
    if (step.contains("events")) {
        return QueueEvents{readArray(
            step["events"], where + ".events", [](const json& type, const std::string& at) {
                // Event types use the whole unsigned 32-bit range, which readInteger can check
                // because its bounds are 64 bits wide; -1 is refused and not wrapped to
                // 4294967295.
                return static_cast<uint32_t>(
                    readInteger(type, at, 0, std::numeric_limits<uint32_t>::max()));
            })};
    }
    // The one action left. Should a new action be allowed by the callers but not handled above, it
    // would end here with a complaint that "system_interface" is needed.
    return OfferSystemInterface{
        readBool(requiredMember(step, "system_interface", where), where + ".system_interface")};
}

Step readStep(const json& value, const std::string& where) {
    requireObject(value, where);
    rejectUnknownMembers(value, where,
                         {"at_ms", "add", "remove", "set", "unset", "events", "system_interface"});
    // Names are already known to be valid and an object holds each once, so two members including
    // "at_ms" leave exactly one action. Two actions without a time also count two, and fail at
    // requiredMember below.
    if (value.size() != 2) {
        fail(where, "needs \"at_ms\" and exactly one action");
    }
    const json& at = requiredMember(value, "at_ms", where);
    // Fractions are allowed, so 200.5 is a valid time. The type is tested first, since
    // get<double>() would throw the JSON library's own exception for a string.
    if (!at.is_number() || at.get<double>() < 0) {
        fail(where + ".at_ms", "must be a number of milliseconds, 0 or more");
    }
    return Step{at.get<double>(), readAction(value, where)};
}

/// The JSON object that `text` holds, named `where` in a failure, whose members are all among
/// `known`.
json parseObject(const std::string& text, const std::string& where,
                 std::initializer_list<const char*> known) {
    json document;
    try {
        // The library's parse error is turned into a ScenarioError, so that callers have one type
        // to catch; empty text ends here as well.
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        throw ScenarioError(std::string("not JSON: ") + error.what());
    }
    requireObject(document, where);
    rejectUnknownMembers(document, where, known);
    return document;
}

}  // namespace

Scenario parseScenario(const std::string& text) {
    json document = parseObject(text, "scenario",
                                {"init_error", "interfaces", "settings", "devices", "timeline"});
    // Starts with the defaults of the struct, and only members that are present replace them. An
    // "interfaces" array replaces the whole default list, so an empty one offers none.
    Scenario scenario;
    if (document.contains("init_error")) {
        scenario.initError = readInt32(document["init_error"], "init_error");
    }
    if (document.contains("interfaces")) {
        scenario.interfaces = readArray(document["interfaces"], "interfaces", readString);
    }
    if (document.contains("settings")) {
        readSettings(document["settings"], "settings", scenario.settings, scenario.stringSettings);
    }
    if (document.contains("devices")) {
        scenario.devices = readArray(document["devices"], "devices", readDevice);
    }
    if (document.contains("timeline")) {
        scenario.timeline = readArray(document["timeline"], "timeline", readStep);
        // A stable sort, because steps at the same time may depend on each other: times 900, 100
        // (add 3), 100 (remove 3) become add, remove, 900, and the device is still added before it
        // is removed.
        std::stable_sort(scenario.timeline.begin(), scenario.timeline.end(),
                         [](const Step& a, const Step& b) { return a.atMs < b.atMs; });
    }
    return scenario;
}

// Does not go through parseObject, because the top-level names here are section names, which are
// free; readSettings makes sure that the document is an object.
void parseSettings(const std::string& text, Settings& integers, StringSettings& strings) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        throw ScenarioError(std::string("not JSON: ") + error.what());
    }
    readSettings(document, "settings", integers, strings);
}

Action parseAction(const std::string& text) {
    const std::string where = "action";
    const json document =
        parseObject(text, where, {"add", "remove", "set", "unset", "events", "system_interface"});
    // With the names already checked, a size of one is what readAction needs. An empty object
    // fails here, and "at_ms" was refused as an unknown member.
    if (document.size() != 1) {
        fail(where, "needs exactly one action");
    }
    return readAction(document, where);
}

Scenario loadScenarioFile(const std::string& path) {
    // Never a FIFO, which would hold the connection for ever, nor a folder; and, far more than
    // any scenario holds, no more than 64 MiB.
    const FileReading file = readRegularFile(path, 64 * 1024 * 1024);
    if (file.outcome == FileReading::Outcome::kMissing) {
        throw ScenarioError("cannot open " + path + ": no such file");
    }
    // The failure text is passed on without a prefix, while errors from the parser get the path
    // put in front below, since the parser knows only the text.
    if (file.outcome == FileReading::Outcome::kRefused) {
        throw ScenarioError(file.failure);
    }
    try {
        return parseScenario(file.text);
    } catch (const ScenarioError& error) {
        throw ScenarioError(path + ": " + error.what());
    }
}

}  // namespace vrsim
