// What a VR runtime without a headset answers: it plays a scenario's timeline against the time
// since the connection, answers the calls of the system, settings and applications interfaces
// from what the scenario holds at that moment and from the registry of applications, and records
// every call. The interfaces (simulated_system.h, simulated_settings.h, simulated_applications.h)
// hand their calls on to it, and simulated_runtime.h offers them.
#pragma once

#include <openvr.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "sim/registry/application_registry.h"
#include "sim/registry/registry_store.h"
#include "sim/runtime/call_log.h"
#include "sim/runtime/scenario.h"
#include "sim/runtime/settings_store.h"

namespace vrsim {

class Simulation {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit Simulation(Scenario scenario, Now now = Clock::now);
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    /// Set up the log before connecting; read calls() only once no other thread calls.
    CallLog& callLog() { return log_; }
    /// A copy of the calls kept in memory so far; safe while other threads call the runtime.
    std::vector<nlohmann::json> callsSoFar();

    // What the client core asks of the runtime.
    /// 0 when the connection stands; else InvalidApplicationType (130) for a type outside the
    /// API's, or the scenario's init error.
    int32_t connect(int32_t applicationType);
    void disconnect();
    /// True when the runtime knows this interface version, whether or not it offers it now.
    bool knowsInterface(const char* version);
    /// True while connected when the runtime knows this interface version and offers it now.
    bool offersInterface(const char* version);

    // Changes while running, as a timeline step makes them.
    void apply(const Action& action);

    bool connected();
    /// When the last connection was made; timeline steps count from here.
    Clock::time_point connectedAt();

    // The registry of applications.
    /// Keeps the registry in this file, shared with other programs: reads it now (a file that
    /// does not exist is an empty registry), afresh at each call, and writes each change as it
    /// is made, each waiting at most `lockWait` for the file's lock. Throws RegistryError when
    /// the file cannot be read or is not a registry.
    void keepApplicationsIn(const std::string& path,
                            std::chrono::milliseconds lockWait = kRegistryLockWait);
    /// A copy of the registry as it stands. Throws RegistryError when its file cannot be read.
    ApplicationRegistry applicationRegistry();

    // The settings that SetInt32 writes.
    /// Keeps them in this file, shared with other programs: reads it now (a file that does not
    /// exist holds none), afresh at each settings call, and writes each change as it is made.
    /// Throws SettingsError when the file cannot be read or holds no settings.
    void keepSettingsIn(const std::string& path,
                        std::chrono::milliseconds lockWait = kRegistryLockWait);

  private:
    // The interfaces, whose calls these answer.
    friend class SimulatedSystem;
    friend class SimulatedSettings;
    friend class SimulatedApplications;

    using Lock = std::unique_lock<std::mutex>;

    /// Logs a call of a method that the runtime does not simulate.
    void unsupported(const char* call);

    /// Answers one call of the API under the lock, the timeline's due steps applied first.
    /// Without a connection the call is logged as a violation and `disconnected()` answers it.
    /// With one, `connected()` answers it, and then the call goes to the log, where one is kept,
    /// with the arguments that `arguments()` makes, or `arguments(answer)` where they tell the
    /// answer: they are built only for a log.
    template <typename Disconnected, typename Connected, typename Arguments>
    auto answer(const char* call, Disconnected&& disconnected, Connected&& connected,
                Arguments&& arguments) -> decltype(connected());
    void applyDueSteps(Clock::time_point at);
    void applyLocked(const Action& action);
    void placeDevice(const Device& device);
    const Device* deviceAt(uint32_t index) const;

    uint32_t getStringProperty(uint32_t index, int32_t prop, char* buffer, uint32_t size,
                               vr::ETrackedPropertyError* error);
    /// GetStringTrackedDeviceProperty's answer while connected.
    uint32_t readStringProperty(uint32_t index, int32_t prop, char* buffer, uint32_t size,
                                vr::ETrackedPropertyError* error) const;
    int32_t getInt32Property(uint32_t index, int32_t prop, vr::ETrackedPropertyError* error);
    static uint32_t copyStringProperty(const std::optional<std::string>* value, char* buffer,
                                       uint32_t size, vr::ETrackedPropertyError* error);
    int32_t getRole(uint32_t index);
    int32_t getDeviceClass(uint32_t index);
    bool pollNextEvent(vr::VREvent_t* event, uint32_t size);
    void acknowledgeQuit();
    int32_t getSetting(const char* section, const char* key, vr::EVRSettingsError* error);
    bool isDeviceConnected(uint32_t index);
    void getStringSetting(const char* section, const char* key, char* buffer, uint32_t size,
                          vr::EVRSettingsError* error);
    /// GetString's answer while connected.
    void readStringSetting(const char* section, const char* key, char* buffer, uint32_t size,
                           vr::EVRSettingsError* error) const;
    void eraseSetting(const std::string& section, const std::string& key);
    void setSetting(const char* section, const char* key, int32_t value,
                    vr::EVRSettingsError* error);
    /// The written settings as the calls see them, or none, with the reason on standard error and
    /// its settings error in `failure`, when their file cannot be read.
    std::optional<WrittenSettings> writtenSettingsLocked(int32_t& failure) const;

    // The applications interface's calls and the registry's file.
    int32_t addApplicationManifest(const char* path, bool temporary);
    int32_t removeApplicationManifest(const char* path);
    bool isApplicationInstalled(const char* appKey);
    int32_t setApplicationAutoLaunch(const char* appKey, bool autoLaunch);
    bool getApplicationAutoLaunch(const char* appKey);
    uint32_t getApplicationPropertyString(const char* appKey, int32_t prop, char* buffer,
                                          uint32_t size, vr::EVRApplicationError* error);
    bool getApplicationPropertyBool(const char* appKey, int32_t prop,
                                    vr::EVRApplicationError* error);
    /// The registry as the calls see it, or null, with the reason on standard error, when its
    /// file cannot be read.
    std::optional<ApplicationRegistry> applicationsLocked();

    Scenario scenario_;
    Now now_;
    std::mutex mutex_;
    CallLog log_;
    bool connected_ = false;
    Clock::time_point connectedAt_;
    size_t nextStep_ = 0;
    Clock::rep nextStepDue_ = kNothingDue;
    static constexpr Clock::rep kNothingDue = Clock::duration::max().count();
    bool systemOffered_ = true;
    std::array<std::optional<Device>, vr::k_unMaxTrackedDeviceCount> devices_;
    std::array<int32_t, vr::k_unMaxTrackedDeviceCount> lastDeviceClass_{};
    std::deque<uint32_t> events_;
    RegistryStore registry_;
    SettingsStore writtenSettings_;
};

template <typename Disconnected, typename Connected, typename Arguments>
auto Simulation::answer(const char* call, Disconnected&& disconnected, Connected&& connected,
                        Arguments&& arguments) -> decltype(connected()) {
    Lock lock(mutex_);
    if (!connected_) {
        log_.recordViolation(now_(), call);
        return disconnected();
    }
    applyDueSteps(now_());
    if constexpr (std::is_void_v<decltype(connected())>) {
        connected();
        if (log_.enabled()) {
            log_.record(now_(), call, arguments());
        }
    } else {
        auto result = connected();
        if (log_.enabled()) {
            if constexpr (std::is_invocable_v<Arguments, const decltype(result)&>) {
                log_.record(now_(), call, arguments(result));
            } else {
                log_.record(now_(), call, arguments());
            }
        }
        return result;
    }
}

}  // namespace vrsim
