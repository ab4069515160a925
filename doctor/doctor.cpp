// trackref-doctor: shows what trackref sees in the VR runtime and why a hand has no tracker.
#include <openvr.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cmake/trackref_version.h"
#include "doctor/diagnosis.h"
#include "doctor/doctor_options.h"
#include "doctor/human_report.h"
#include "doctor/interrupt.h"
#include "doctor/json_report.h"
#include "doctor/survey.h"
#include "doctor/watch_changes.h"
#include "doctor/wording.h"
#include "toolkit/console_window.h"
#include "toolkit/output_written.h"
#include "toolkit/runtime_connection.h"
#include "toolkit/terminal_json.h"
#include "toolkit/unwritable_output.h"
#include "trackref/lock/look.h"
#include "trackref/vr/enum_code.h"
#include "trackref/vr/quit_event.h"
#include "trackref/vr/runtime_access.h"

namespace doctor {
namespace {

constexpr std::chrono::milliseconds kCheckInterval{1000};
// Each look at the companion service is a connection it sees; a watch does not need one a
// second. The running trackref is looked at as often.
constexpr std::chrono::milliseconds kServiceCheckInterval{5000};
// A trackref greets at its pump's next wake, within 200 ms.
constexpr std::chrono::milliseconds kTrackrefAnswerWait{1000};
// How often a watch looks for the runtime's quit event and for Ctrl-C.
constexpr std::chrono::milliseconds kPollInterval{100};

/// Takes the pending events off the runtime's queue; true once the quit event is read, which
/// has then been acknowledged.
bool quitRequested() {
    vr::VREvent_t event;
    std::memset(&event, 0, sizeof event);
    if (!drainEventsUntilQuit(event)) {
        return false;
    }
    if (vr::IVRSystem* system = currentSystemInterface()) {
        system->AcknowledgeQuit_Exiting();
    }
    return true;
}

/// Reads the connected runtime and decides both hands; the service is left unchecked.
Checkup checkRuntime() {
    Checkup checkup;
    checkup.connected = true;
    checkup.survey = surveyRuntime();
    checkup.left = diagnoseHand(vr::TrackedControllerRole_LeftHand, checkup.survey);
    checkup.right = diagnoseHand(vr::TrackedControllerRole_RightHand, checkup.survey);
    return checkup;
}

/// Reads the connected runtime, decides both hands, checks the companion service and looks for
/// the running trackref.
Checkup takeCheckup(const SteamVrConnection& steamVr) {
    Checkup checkup = checkRuntime();
    checkup.steamVr = steamVr;
    checkup.service = checkCompanionService();
    checkup.trackref = lookForRunningTrackref(kTrackrefAnswerWait);
    checkup.registration = readRegistration(steamVr.kind());
    return checkup;
}

std::string clockTime() {
    const std::time_t now = std::time(nullptr);
    char text[16] = "";
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(text, sizeof text, "%H:%M:%S", local);
    }
    return text;
}

void writeCheckup(std::ostream& out, const Checkup& checkup, const DoctorOptions& options) {
    if (options.json) {
        out << terminalSafeJson(checkupJson(checkup), options.watch ? -1 : 2) << "\n";
    } else {
        out << humanReport(checkup);
    }
    out.flush();
}

int watch(std::ostream& out, const DoctorOptions& options, const SteamVrConnection& steamVr) {
    catchInterrupt();
    Checkup last = takeCheckup(steamVr);
    writeCheckup(out, last, options);
    if (!options.json) {
        out << "\n" << kWatchingLine << "\n" << std::flush;
    }
    // A reader that has gone (the end of `| head -1`) ends the watch like Ctrl-C.
    if (!out) {
        return 0;
    }
    auto nextCheck = std::chrono::steady_clock::now() + kCheckInterval;
    auto nextServiceCheck = std::chrono::steady_clock::now() + kServiceCheckInterval;
    for (;;) {
        if (quitRequested()) {
            if (!options.json) {
                out << clockTime() << " " << kQuitLine << "\n" << std::flush;
            }
            return 0;
        }
        if (interruptRequested()) {
            return 0;
        }
        if (std::chrono::steady_clock::now() >= nextCheck) {
            Checkup now = checkRuntime();
            now.steamVr = steamVr;
            now.registration = last.registration;
            now.service = last.service;
            now.trackref = last.trackref;
            if (std::chrono::steady_clock::now() >= nextServiceCheck) {
                now.service = checkCompanionService();
                now.trackref = lookForRunningTrackref(kTrackrefAnswerWait);
                nextServiceCheck = std::chrono::steady_clock::now() + kServiceCheckInterval;
            }
            const std::vector<std::string> changes = changesBetween(last, now);
            if (!changes.empty() && options.json) {
                writeCheckup(out, now, options);
            }
            if (!options.json) {
                for (const std::string& change : changes) {
                    out << clockTime() << " " << change << "\n";
                }
                out.flush();
            }
            if (!out) {
                return 0;
            }
            last = std::move(now);
            nextCheck = std::chrono::steady_clock::now() + kCheckInterval;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

/// Connects to the runtime as a background application, checks once or watches, and returns
/// the exit code: 0 both hands have a tracker (and after a watch), 3 a hand has none, 1 the
/// runtime cannot be reached. The report goes to `out`, the connection failure to `err`.
int runDoctor(const DoctorOptions& options, std::ostream& out, std::ostream& err) {
    const SteamVrConnection steamVr = connectToSteamVr(vr::VRApplication_Background);
    if (steamVr.initError != vr::VRInitError_None) {
        err << connectionFailure(steamVr) << std::endl;
        if (options.json) {
            Checkup failed;
            failed.initError = steamVr.initError;
            failed.steamVr = steamVr;
            failed.service = checkCompanionService();
            failed.trackref = lookForRunningTrackref(kTrackrefAnswerWait);
            writeCheckup(out, failed, options);
        }
        return 1;
    }
    const ScopedRuntimeConnection connection;
    if (options.watch) {
        return watch(out, options, steamVr);
    }
    const Checkup checkup = takeCheckup(steamVr);
    writeCheckup(out, checkup, options);
    return checkup.bothHandsFound() ? 0 : 3;
}

}  // namespace
}  // namespace doctor

namespace {

/// The doctor's exit, once a console window of its own has been read.
int exitWith(int code) {
    std::cout.flush();
    std::cerr.flush();
    waitForAKeyInAConsoleOfItsOwn();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    failWritesToUnwritableOutput();
    using doctor::DoctorOptions;
    const ParsedCommandLine<DoctorOptions> parsed =
        doctor::parseDoctorOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "trackref-doctor: " << parsed.error << "\n\n" << doctor::doctorUsage();
        return exitWith(2);
    }
    const DoctorOptions& options = *parsed.options;
    if (options.action == DoctorOptions::Action::help) {
        std::cout << doctor::doctorUsage();
        return exitWith(outputWritten("trackref-doctor", 0));
    }
    if (options.action == DoctorOptions::Action::version) {
        std::cout << "trackref-doctor " << kTrackrefVersion << "\n";
        return exitWith(outputWritten("trackref-doctor", 0));
    }
    try {
        const int code = doctor::runDoctor(options, std::cout, std::cerr);
        // A watch ends when its reader has gone, as on Ctrl-C.
        return exitWith(options.watch ? code : outputWritten("trackref-doctor", code));
    } catch (const std::exception& error) {
        std::cerr << "trackref-doctor: " << error.what() << std::endl;
        return exitWith(1);
    }
}
