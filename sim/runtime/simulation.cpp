/*
 * Plays the part of a VR runtime from a scenario of devices, settings, events and timed steps.
 * Most calls of the API go through answer, which is given the call's name, a substitute answer,
 * the real work and a description for the log; the other entry points take the mutex themselves. A
 * connection starts the clock by which the timeline is measured, and its steps change the same
 * state as actions applied from outside. Written settings and registered applications live in
 * stores of their own, and the API calls turn a failure of those into an ordinary answer and a
 * line on standard error. Helpers that take no lock count on the caller holding it.
 */
#include "sim/runtime/simulation.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "sim/runtime/enum_bytes.h"

namespace vrsim {

namespace {

// Both parameters deduce the same Error, so a code of one enum passed with a pointer to another
// does not compile.
template <typename Error>
void report(Error* out, Error value) {
    reportCode(out, value);
}

std::string text(const char* maybeNull) {
    // Building a std::string from a null pointer is undefined, so null is turned into an empty
    // string. A lookup or a log entry therefore treats a null key and "" alike.
    return maybeNull != nullptr ? maybeNull : "";
}

/// The value that `settings` hold for the key, if any.
template <typename Value>
std::optional<Value> lookUp(const std::map<std::string, std::map<std::string, Value>>& settings,
                            const char* section, const char* key) {
    // Uses find at both levels, not operator[], so that asking for a key never creates an empty
    // section; the maps are const here in any case.
    const auto foundSection = settings.find(text(section));
    if (foundSection == settings.end()) {
        return std::nullopt;
    }
    const auto foundKey = foundSection->second.find(text(key));
    if (foundKey == foundSection->second.end()) {
        return std::nullopt;
    }
    // Returned as a copy, so it stays valid after the settings change or the map it came from is
    // destroyed.
    return foundKey->second;
}

/// The device's string property `prop` other than its manufacturer; null when it has none.
const std::optional<std::string>* describingString(const Device& device, int32_t prop) {
    // Two kinds of "none" leave this function: a null pointer for a property that is not listed,
    // and a pointer to an empty optional for one the scenario left out. copyStringProperty answers
    // both with UnknownProperty. The pointer reaches into the device, so it must not outlive it.
    switch (prop) {
        case vr::Prop_ModelNumber_String:
            return &device.model;
        case vr::Prop_SerialNumber_String:
            return &device.serial;
        case vr::Prop_RegisteredDeviceType_String:
            return &device.registeredType;
        case vr::Prop_ControllerType_String:
            return &device.controllerType;
        default:
            return nullptr;
    }
}

}  // namespace

Simulation::Simulation(Scenario scenario, Now now)
    : scenario_(std::move(scenario)), now_(std::move(now)) {
    // Walks the member and not the parameter, which has been moved from by now. If two devices
    // share an index, the later one wins.
    for (const Device& device : scenario_.devices) {
        placeDevice(device);
    }
}

int32_t Simulation::connect(int32_t applicationType) {
    Lock lock(mutex_);
    const Clock::time_point at = now_();
    // The connection is opened in the log before the outcome is known, so refused attempts are
    // recorded as well.
    log_.startConnection(at);
    log_.record(at, "VR_Init", {{"app_type", applicationType}, {"error_arg", true}});
    // As SteamVR does: a type that the API does not name is the caller's mistake, whatever the
    // runtime's state.
    if (applicationType < vr::VRApplication_Other || applicationType >= vr::VRApplication_Max) {
        return vr::VRInitError_Init_InvalidApplicationType;
    }
    if (scenario_.initError != vr::VRInitError_None) {
        // Leaves without touching connected_ or the clock, so a refused attempt starts no
        // timeline.
        return scenario_.initError;
    }
    connected_ = true;
    connectedAt_ = at;
    // Makes the due time equal to now, so that the early return in applyDueSteps does not fire and
    // steps due at 0 ms take effect before the caller gets its answer. nextStep_ is not set back:
    // after a reconnection the steps already applied stay applied, and the remaining ones are
    // measured from the new connection.
    nextStepDue_ = at.time_since_epoch().count();
    applyDueSteps(at);
    return vr::VRInitError_None;
}

void Simulation::disconnect() {
    Lock lock(mutex_);
    const Clock::time_point at = now_();
    if (!connected_) {
        // A shutdown without a connection is kept in the log as a violation, and the state is left
        // as it was.
        log_.recordViolation(at, "VR_Shutdown");
        return;
    }
    log_.record(at, "VR_Shutdown", nlohmann::json::object());
    connected_ = false;
    // Stops the timeline: with nothing due, applyDueSteps has no step to apply until connect sets
    // a new time. Devices, settings and queued events are kept.
    nextStepDue_ = kNothingDue;
}

void Simulation::unsupported(const char* call) {
    // The callables for the answer and the work are empty because SimulatedSystem builds the
    // result itself; what counts here is the log entry, marked as unsupported.
    answer(
        call, [] {}, [] {},
        [] {
            return nlohmann::json{{"unsupported", true}};
        });
}

// Depends only on the scenario's list: it needs no connection, applies no due steps and ignores
// whether the system interface is on offer at the moment. offersInterface checks those as well.
bool Simulation::knowsInterface(const char* version) {
    Lock lock(mutex_);
    const std::string wanted = text(version);
    return std::find(scenario_.interfaces.begin(), scenario_.interfaces.end(), wanted) !=
           scenario_.interfaces.end();
}

bool Simulation::offersInterface(const char* version) {
    Lock lock(mutex_);
    if (!connected_) {
        return false;
    }
    // Due steps come first, since one of them may be the OfferSystemInterface that decides the
    // answer below.
    applyDueSteps(now_());
    const std::string wanted = text(version);
    if (std::find(scenario_.interfaces.begin(), scenario_.interfaces.end(), wanted) ==
        scenario_.interfaces.end()) {
        return false;
    }
    // Only the system interface can be withdrawn by an action; any other listed version is offered
    // for as long as the connection lasts.
    return wanted != vr::IVRSystem_Version || systemOffered_;
}

void Simulation::apply(const Action& action) {
    // The lock is taken here and not in applyLocked, because applyDueSteps calls that one with the
    // lock already held.
    Lock lock(mutex_);
    applyLocked(action);
}

std::vector<nlohmann::json> Simulation::callsSoFar() {
    Lock lock(mutex_);
    // Returned by value, so the caller can read its list while further calls are being logged.
    return log_.calls();
}

Simulation::Clock::time_point Simulation::connectedAt() {
    Lock lock(mutex_);
    return connectedAt_;
}

bool Simulation::connected() {
    Lock lock(mutex_);
    return connected_;
}

// Applies the steps whose time has come and works out when the next is due. With steps at 0, 100
// and 250 ms, a call at 120 ms applies the first two and sets the due time to 250 ms after the
// connection; a call at 200 ms then returns at the first test. The mutex must be held.
void Simulation::applyDueSteps(Clock::time_point at) {
    if (at.time_since_epoch().count() < nextStepDue_) {
        return;
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(at - connectedAt_).count();
    // Stops at the first step that is not due, so the timeline has to be in ascending order: a
    // step listed behind a later one waits for it. Several overdue steps are applied in one go, in
    // their listed order.
    while (nextStep_ < scenario_.timeline.size() &&
           scenario_.timeline[nextStep_].atMs <= elapsedMs) {
        applyLocked(scenario_.timeline[nextStep_].action);
        // Advanced only after the step has been applied, so each step runs once.
        ++nextStep_;
    }
    nextStepDue_ =
        nextStep_ < scenario_.timeline.size()
            ? (connectedAt_ +
               std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double, std::milli>(scenario_.timeline[nextStep_].atMs)))
                  .time_since_epoch()
                  .count()
            : kNothingDue;
}

void Simulation::applyLocked(const Action& action) {
    if (const auto* add = std::get_if<AddDevice>(&action)) {
        placeDevice(add->device);
    } else if (const auto* remove = std::get_if<RemoveDevice>(&action)) {
        // Only the device goes; its entry in lastDeviceClass_ stays, and getDeviceClass keeps
        // answering with it.
        devices_[remove->index].reset();
    } else if (const auto* set = std::get_if<SetSetting>(&action)) {
        // The key is dropped from both maps before it is stored. If it held a string until now,
        // that string would otherwise live on beside the new integer and still be found by
        // readStringSetting.
        eraseSetting(set->setting.section, set->setting.key);
        scenario_.settings[set->setting.section][set->setting.key] = set->setting.value;
    } else if (const auto* setString = std::get_if<SetStringSetting>(&action)) {
        eraseSetting(setString->setting.section, setString->setting.key);
        scenario_.stringSettings[setString->setting.section][setString->setting.key] =
            setString->setting.value;
    } else if (const auto* unset = std::get_if<UnsetSetting>(&action)) {
        eraseSetting(unset->setting.section, unset->setting.key);
    } else if (const auto* queue = std::get_if<QueueEvents>(&action)) {
        // Added at the back, while pollNextEvent takes from the front, so events arrive in the
        // order they were queued.
        events_.insert(events_.end(), queue->types.begin(), queue->types.end());
    } else if (const auto* offer = std::get_if<OfferSystemInterface>(&action)) {
        systemOffered_ = offer->offered;
    }
}

// Removes the key whatever its type, which keeps a key set by an action in one of the two maps at
// most. An unknown section or key is no error, and a section emptied this way remains as an empty
// map. Written settings are not affected.
void Simulation::eraseSetting(const std::string& section, const std::string& key) {
    const auto integers = scenario_.settings.find(section);
    if (integers != scenario_.settings.end()) {
        integers->second.erase(key);
    }
    const auto strings = scenario_.stringSettings.find(section);
    if (strings != scenario_.stringSettings.end()) {
        strings->second.erase(key);
    }
}

// Replaces whatever stood at the index and notes the class separately, so that the class survives
// a removal. The index must lie within devices_; it is not tested here as it is in deviceAt.
void Simulation::placeDevice(const Device& device) {
    devices_[device.index] = device;
    lastDeviceClass_[device.index] = device.deviceClass;
}

// Null both for an index out of range and for an empty place. The pointer leads into devices_, so
// it is good only while the lock is held and no action replaces the device.
const Device* Simulation::deviceAt(uint32_t index) const {
    if (index >= devices_.size() || !devices_[index]) {
        return nullptr;
    }
    return &*devices_[index];
}

uint32_t Simulation::getStringProperty(uint32_t index, int32_t prop, char* buffer, uint32_t size,
                                       vr::ETrackedPropertyError* error) {
    return answer(
        "GetStringTrackedDeviceProperty", [] { return 0u; },
        [&] { return readStringProperty(index, prop, buffer, size, error); },
        [&] {
            // The description holds the size and whether an error pointer was given, not the
            // addresses, which would differ from run to run.
            return nlohmann::json{
                {"index", index}, {"prop", prop}, {"size", size}, {"error_arg", error != nullptr}};
        });
}

uint32_t Simulation::readStringProperty(uint32_t index, int32_t prop, char* buffer, uint32_t size,
                                        vr::ETrackedPropertyError* error) const {
    const Device* device = deviceAt(index);
    // The device is checked before the property, so an unknown property of an absent device is
    // reported as InvalidDevice.
    if (device == nullptr) {
        report(error, vr::TrackedProp_InvalidDevice);
        return 0;
    }
    if (prop != vr::Prop_ManufacturerName_String) {
        return copyStringProperty(describingString(*device, prop), buffer, size, error);
    }
    if (!device->manufacturer) {
        report(error, vr::TrackedProp_UnknownProperty);
        return 0;
    }
    const std::string& name = *device->manufacturer;
    const auto needed = static_cast<uint32_t>(name.size() + 1);
    // Imitates a runtime that fills the buffer without a closing NUL and still reports success.
    // The name is repeated up to the size: "abc" in 8 bytes gives "abcabcab" and a result of 8.
    // The test for an empty name also keeps the modulo from dividing by zero.
    if (device->unterminatedName) {
        if (buffer != nullptr && !name.empty()) {
            for (uint32_t i = 0; i < size; ++i) {
                buffer[i] = name[i % name.size()];
            }
        }
        report(error, vr::TrackedProp_Success);
        return size;
    }
    // "abc" needs 4 bytes, so a size of 3 leaves the buffer untouched and returns 4. A null buffer
    // is answered in the same way, which serves callers that ask for the size first.
    if (buffer == nullptr || size < needed) {
        report(error, vr::TrackedProp_BufferTooSmall);
        return needed;
    }
    std::memcpy(buffer, name.c_str(), needed);
    report(error, vr::TrackedProp_Success);
    return needed;
}

uint32_t Simulation::copyStringProperty(const std::optional<std::string>* value, char* buffer,
                                        uint32_t size, vr::ETrackedPropertyError* error) {
    // The order matters: the pointer is tested before the optional behind it is read.
    if (value == nullptr || !*value) {
        report(error, vr::TrackedProp_UnknownProperty);
        return 0;
    }
    const auto needed = static_cast<uint32_t>((*value)->size() + 1);
    if (buffer == nullptr || size < needed) {
        report(error, vr::TrackedProp_BufferTooSmall);
        return needed;
    }
    // The length counts the NUL, which c_str guarantees to follow the text, so it is copied along
    // with it.
    std::memcpy(buffer, (*value)->c_str(), needed);
    report(error, vr::TrackedProp_Success);
    return needed;
}

int32_t Simulation::getInt32Property(uint32_t index, int32_t prop,
                                     vr::ETrackedPropertyError* error) {
    return answer(
        "GetInt32TrackedDeviceProperty", [] { return 0; },
        [&]() -> int32_t {
            const Device* device = deviceAt(index);
            if (device == nullptr) {
                report(error, vr::TrackedProp_InvalidDevice);
                return 0;
            }
            if (prop == vr::Prop_DeviceClass_Int32) {
                report(error, vr::TrackedProp_Success);
                // This is the device's propertyClass, a field apart from the deviceClass that
                // placeDevice remembers, so a scenario can let the property and
                // GetTrackedDeviceClass disagree.
                return device->propertyClass;
            }
            // A device without a role hint falls through to UnknownProperty below, so the caller
            // can tell a missing hint from a hint of 0.
            if (prop == vr::Prop_ControllerRoleHint_Int32 && device->roleHint) {
                report(error, vr::TrackedProp_Success);
                return *device->roleHint;
            }
            report(error, vr::TrackedProp_UnknownProperty);
            return 0;
        },
        [&] {
            return nlohmann::json{
                {"index", index}, {"prop", prop}, {"error_arg", error != nullptr}};
        });
}

int32_t Simulation::getRole(uint32_t index) {
    return answer(
        "GetControllerRoleForTrackedDeviceIndex", [] { return 0; },
        [&] {
            const Device* device = deviceAt(index);
            // Reads the device's current role, which is separate from the roleHint served as a
            // property; the two may differ.
            return device != nullptr ? device->role : 0;
        },
        [&] {
            return nlohmann::json{{"index", index}};
        });
}

int32_t Simulation::getDeviceClass(uint32_t index) {
    return answer(
        "GetTrackedDeviceClass", [] { return 0; },
        [&] { return index < lastDeviceClass_.size() ? lastDeviceClass_[index] : 0; },
        [&] {
            return nlohmann::json{{"index", index}};
        });
}

bool Simulation::pollNextEvent(vr::VREvent_t* event, uint32_t size) {
    return answer(
        "PollNextEvent", [] { return false; },
        [&] {
            // All three conditions must hold before the queue is touched. A null pointer or a size
            // other than sizeof(VREvent_t) gives false and leaves the event first in line for the
            // next call.
            const bool delivered =
                !events_.empty() && event != nullptr && size == sizeof(vr::VREvent_t);
            if (delivered) {
                // Zeroed first, so that the fields not set below, the event's data among them,
                // hold nothing from an earlier event.
                std::memset(event, 0, sizeof(vr::VREvent_t));
                event->eventType = events_.front();
                // Queued events are bare types with no device, and a zero left here would
                // attribute them to index 0.
                event->trackedDeviceIndex = vr::k_unTrackedDeviceIndexInvalid;
                events_.pop_front();
            }
            return delivered;
        },
        [&](bool delivered) {
            nlohmann::json arguments = {{"size", size}};
            if (delivered) {
                // Reads the type back from the caller's record, as the queue no longer has it.
                // That is sound only after a delivery, which implies a pointer that is not null.
                arguments["type"] = event->eventType;
            }
            arguments["result"] = delivered;
            return arguments;
        });
}

void Simulation::acknowledgeQuit() {
    answer(
        "AcknowledgeQuit_Exiting", [] {}, [] {}, [] { return nlohmann::json::object(); });
}

// Gives the written settings, or nothing with the reason in failure. On success failure is not
// assigned, so callers set it to None beforehand. Catching the exception here lets the callers
// finish their answer and their log entry.
std::optional<WrittenSettings> Simulation::writtenSettingsLocked(int32_t& failure) const {
    try {
        return writtenSettings_.read();
    } catch (const SettingsError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        failure = error.code;
        return std::nullopt;
    }
}

void Simulation::keepSettingsIn(const std::string& path, std::chrono::milliseconds lockWait) {
    // The store is built before the lock is taken: other calls are not held up by it, and if the
    // construction throws, the current store remains in use.
    SettingsStore store(path, lockWait);
    Lock lock(mutex_);
    writtenSettings_ = std::move(store);
}

int32_t Simulation::getSetting(const char* section, const char* key, vr::EVRSettingsError* error) {
    return answer(
        "GetInt32", [] { return 0; },
        [&]() -> int32_t {
            int32_t failure = vr::VRSettingsError_None;
            const std::optional<WrittenSettings> written = writtenSettingsLocked(failure);
            if (!written) {
                reportCode(error, failure);
                return 0;
            }
            // What was written holds the key before the scenario does.
            std::optional<int32_t> value = lookUp(written->integers, section, key);
            // A written string hides the scenario's integer under the same key. With 5 in the
            // scenario and a string written over it, the answer is 0 with
            // UnsetSettingHasNoDefault, not 5.
            if (!value && !lookUp(written->strings, section, key)) {
                value = lookUp(scenario_.settings, section, key);
            }
            report(error,
                   value ? vr::VRSettingsError_None : vr::VRSettingsError_UnsetSettingHasNoDefault);
            return value.value_or(0);
        },
        [&] {
            return nlohmann::json{
                {"section", text(section)}, {"key", text(key)}, {"error_arg", error != nullptr}};
        });
}

bool Simulation::isDeviceConnected(uint32_t index) {
    return answer(
        "IsTrackedDeviceConnected", [] { return false; },
        [&] {
            const Device* device = deviceAt(index);
            // A device may be present and yet marked as not connected; both that and an empty
            // place give false.
            return device != nullptr && device->connected;
        },
        [&] {
            return nlohmann::json{{"index", index}};
        });
}

void Simulation::getStringSetting(const char* section, const char* key, char* buffer, uint32_t size,
                                  vr::EVRSettingsError* error) {
    answer(
        "GetString", [] {}, [&] { readStringSetting(section, key, buffer, size, error); },
        [&] {
            return nlohmann::json{{"section", text(section)},
                                  {"key", text(key)},
                                  {"size", size},
                                  {"error_arg", error != nullptr}};
        });
}

void Simulation::readStringSetting(const char* section, const char* key, char* buffer,
                                   uint32_t size, vr::EVRSettingsError* error) const {
    int32_t failure = vr::VRSettingsError_None;
    const std::optional<WrittenSettings> written = writtenSettingsLocked(failure);
    std::optional<std::string> value;
    // The mirror image of getSetting: a written integer under the key hides the scenario's string,
    // and the value then counts as unset. If the settings could not be read, the value stays empty
    // as well.
    if (written && !lookUp(written->integers, section, key)) {
        value = lookUp(written->strings, section, key);
        if (!value) {
            value = lookUp(scenario_.stringSettings, section, key);
        }
    }
    // Done before the outcome is sorted out, so a failed or unset read also leaves an empty string
    // in the buffer. The size test keeps size - 1 from wrapping around at 0.
    if (buffer != nullptr && size > 0) {
        // What does not fit is cut off; the value always ends with a NUL inside the buffer.
        const size_t length = value ? std::min<size_t>(value->size(), size - 1) : 0;
        // A length of 0 may mean that there is no value at all, and then value must not be
        // dereferenced.
        if (length > 0) {
            std::memcpy(buffer, value->data(), length);
        }
        buffer[length] = '\0';
    }
    if (!written) {
        reportCode(error, failure);
    } else if (!value) {
        report(error, vr::VRSettingsError_UnsetSettingHasNoDefault);
    } else {
        report(error, vr::VRSettingsError_None);
    }
}

void Simulation::setSetting(const char* section, const char* key, int32_t value,
                            vr::EVRSettingsError* error) {
    answer(
        "SetInt32", [] { return vr::VRSettingsError_IPCFailed; },
        [&]() -> int32_t {
            int32_t result = vr::VRSettingsError_None;
            // Reading takes null for an empty name, but writing refuses it before the store is
            // asked, so no entry is ever stored under a name the caller did not give.
            if (section == nullptr || key == nullptr) {
                result = vr::VRSettingsError_WriteFailed;
            } else {
                try {
                    // Goes to the store of written settings and leaves the scenario as it is. The
                    // new value wins because both readers ask that store first.
                    writtenSettings_.setInt32(section, key, value);
                } catch (const SettingsError& failure) {
                    std::cerr << "vrsim: " << failure.what() << std::endl;
                    result = failure.code;
                }
            }
            reportCode(error, result);
            // setSetting itself returns nothing; the result is passed back so that the description
            // below can log it.
            return result;
        },
        [&](int32_t result) {
            return nlohmann::json{{"section", text(section)},
                                  {"key", text(key)},
                                  {"value", value},
                                  {"error_arg", error != nullptr},
                                  {"result", result}};
        });
}

}  // namespace vrsim

// The simulated runtime's side of the applications interface: the calls, under the runtime's
// lock and in its call log, over its registry of applications and that registry's file.
namespace vrsim {
namespace {

// Takes outcomes held as plain int32_t, which the template above cannot accept because its two
// parameters must share one type. Calls with a constant of the enum itself still go to the
// template, the closer match.
void report(vr::EVRApplicationError* out, int32_t value) {
    reportCode(out, value);
}

/// A change of the registry, refused with IPCFailed, and the reason on standard error, when its
/// file cannot be read or the change cannot be saved: the runtime cannot keep it.
template <typename Change>
int32_t changeApplications(Change&& change) {
    try {
        // The registry's own refusals come back as ordinary codes; only a RegistryError takes the
        // other path. Both end as a plain number, which the caller's description can log.
        return change();
    } catch (const RegistryError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return vr::VRApplicationError_IPCFailed;
    }
}

std::optional<std::string> stringProperty(const RegisteredApplication& application, int32_t prop) {
    switch (prop) {
        case vr::VRApplicationProperty_Name_String:
            // A missing name is answered with an empty string and so counts as a success, unlike a
            // property outside this list, which becomes InvalidParameter.
            return application.name.value_or("");
        case vr::VRApplicationProperty_WorkingDirectory_String:
            // Not stored but derived from the binary's path: "/opt/demo/run" gives "/opt/demo",
            // and a bare "run" gives an empty string. The path is read and returned as UTF-8,
            // whatever the platform's own encoding.
            return std::filesystem::u8path(application.binaryPath).parent_path().u8string();
        case vr::VRApplicationProperty_BinaryPath_String:
            return application.binaryPath;
        default:
            return std::nullopt;
    }
}

}  // namespace

void Simulation::keepApplicationsIn(const std::string& path, std::chrono::milliseconds lockWait) {
    // Built outside the lock, as in keepSettingsIn: an exception from the construction leaves the
    // present registry in place.
    RegistryStore store(path, lockWait);
    Lock lock(mutex_);
    registry_ = std::move(store);
}

ApplicationRegistry Simulation::applicationRegistry() {
    Lock lock(mutex_);
    // A RegistryError is not caught here but reaches the caller, unlike in applicationsLocked,
    // which serves the API calls.
    return registry_.view();
}

// An empty result means that the registry could not be read, which is different from a registry
// without applications. The callers that have an error argument report the first as IPCFailed and
// an application not found as UnknownApplication.
std::optional<ApplicationRegistry> Simulation::applicationsLocked() {
    try {
        return registry_.view();
    } catch (const RegistryError& error) {
        std::cerr << "vrsim: " << error.what() << std::endl;
        return std::nullopt;
    }
}

int32_t Simulation::addApplicationManifest(const char* path, bool temporary) {
    return answer(
        "AddApplicationManifest", [] { return vr::VRApplicationError_IPCFailed; },
        [&] {
            // The inner lambda delays the call until changeApplications has its try block around
            // it. Written as a direct argument, addManifest would run, and could throw, outside of
            // it.
            return changeApplications([&] { return registry_.addManifest(text(path), temporary); });
        },
        [&](int32_t result) {
            return nlohmann::json{
                {"path", text(path)}, {"temporary", temporary}, {"result", result}};
        });
}

int32_t Simulation::removeApplicationManifest(const char* path) {
    return answer(
        "RemoveApplicationManifest", [] { return vr::VRApplicationError_IPCFailed; },
        [&] { return changeApplications([&] { return registry_.removeManifest(text(path)); }); },
        [&](int32_t result) {
            return nlohmann::json{{"path", text(path)}, {"result", result}};
        });
}

bool Simulation::isApplicationInstalled(const char* appKey) {
    return answer(
        "IsApplicationInstalled", [] { return false; },
        [&] {
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            // A registry that cannot be read also gives false; the reason appears only on standard
            // error.
            return registry && registry->find(text(appKey)) != nullptr;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)}, {"result", result}};
        });
}

int32_t Simulation::setApplicationAutoLaunch(const char* appKey, bool autoLaunch) {
    return answer(
        "SetApplicationAutoLaunch", [] { return vr::VRApplicationError_IPCFailed; },
        [&] {
            // The outcome for an unknown key is the registry's to decide; no lookup is made here
            // beforehand.
            return changeApplications(
                [&] { return registry_.setAutoLaunch(text(appKey), autoLaunch); });
        },
        [&](int32_t result) {
            return nlohmann::json{
                {"app_key", text(appKey)}, {"auto_launch", autoLaunch}, {"result", result}};
        });
}

bool Simulation::getApplicationAutoLaunch(const char* appKey) {
    return answer(
        "GetApplicationAutoLaunch", [] { return false; },
        [&] {
            // Held in a named local for as long as application is used, since find hands out a
            // pointer and not a copy.
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            return application != nullptr && application->autoLaunch;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)}, {"result", result}};
        });
}

uint32_t Simulation::getApplicationPropertyString(const char* appKey, int32_t prop, char* buffer,
                                                  uint32_t size, vr::EVRApplicationError* error) {
    return answer(
        "GetApplicationPropertyString",
        [&] {
            // The substitute answer has to fill the error argument itself, because the work below,
            // which normally does so, is not what produces this result.
            report(error, vr::VRApplicationError_IPCFailed);
            return 0u;
        },
        [&] {
            uint32_t result = 0;
            int32_t outcome = vr::VRApplicationError_None;
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            const std::optional<std::string> value =
                application != nullptr ? stringProperty(*application, prop) : std::nullopt;
            // The order runs from the broadest cause to the narrowest. With an unreadable registry
            // application is null as well, so testing it first would blame the key with
            // UnknownApplication.
            if (!registry) {
                outcome = vr::VRApplicationError_IPCFailed;
            } else if (application == nullptr) {
                outcome = vr::VRApplicationError_UnknownApplication;
            } else if (!value) {
                outcome = vr::VRApplicationError_InvalidParameter;
            } else {
                // Set before the size is checked, so the needed size is returned even on
                // BufferTooSmall. For "demo" it is 5: a size of 4 leaves the buffer untouched and
                // still returns 5. The other failures return 0.
                result = static_cast<uint32_t>(value->size() + 1);
                if (buffer == nullptr || size < result) {
                    outcome = vr::VRApplicationError_BufferTooSmall;
                } else {
                    std::memcpy(buffer, value->c_str(), result);
                }
            }
            // A single report for all branches, through the overload for plain integers, so no
            // path leaves the error argument out.
            report(error, outcome);
            return result;
        },
        [&](uint32_t result) {
            return nlohmann::json{{"app_key", text(appKey)},
                                  {"prop", prop},
                                  {"size", size},
                                  {"error_arg", error != nullptr},
                                  {"result", result}};
        });
}

bool Simulation::getApplicationPropertyBool(const char* appKey, int32_t prop,
                                            vr::EVRApplicationError* error) {
    return answer(
        "GetApplicationPropertyBool",
        [&] {
            report(error, vr::VRApplicationError_IPCFailed);
            return false;
        },
        [&] {
            bool result = false;
            const std::optional<ApplicationRegistry> registry = applicationsLocked();
            const RegisteredApplication* application =
                registry ? registry->find(text(appKey)) : nullptr;
            if (!registry) {
                report(error, vr::VRApplicationError_IPCFailed);
            } else if (application == nullptr) {
                // The one property served as a bool; any other gives false with InvalidParameter,
                // though only after the application has been found.
                report(error, vr::VRApplicationError_UnknownApplication);
            } else if (prop != vr::VRApplicationProperty_IsDashboardOverlay_Bool) {
                report(error, vr::VRApplicationError_InvalidParameter);
            } else {
                result = application->isDashboardOverlay;
                report(error, vr::VRApplicationError_None);
            }
            // False is also what each failure returns, so the error argument is what tells a real
            // false from one of those.
            return result;
        },
        [&](bool result) {
            return nlohmann::json{{"app_key", text(appKey)},
                                  {"prop", prop},
                                  {"error_arg", error != nullptr},
                                  {"result", result}};
        });
}

}  // namespace vrsim
