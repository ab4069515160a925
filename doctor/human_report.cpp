#include "doctor/human_report.h"

#include <openvr.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "cmake/trackref_version.h"
#include "doctor/wording.h"
#include "toolkit/init_error_text.h"
#include "toolkit/terminal_text.h"
#include "trackref/tracker/hand_rule.h"
#include "trackref/tracker/tracker_settings.h"

namespace doctor {
namespace {

// Longer strings are cut in the table; --json gives them whole.
constexpr size_t kLongestCell = 32;

using Row = std::vector<std::string>;

/// The rows as lines of aligned columns, two blanks apart, without newlines.
std::vector<std::string> tableLines(const std::vector<Row>& rows, const std::string& indent) {
    std::vector<size_t> widths;
    for (const Row& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], characterCount(row[column]));
        }
    }
    std::vector<std::string> lines;
    for (const Row& row : rows) {
        std::string line = indent;
        for (size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size()) {
                line += std::string(widths[column] - characterCount(row[column]) + 2, ' ');
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void writeSettings(std::ostream& out, const Survey& survey) {
    out << "Settings in " << quoted(trackerSettingsSection) << ":\n";
    const std::vector<Row> rows = {
        {trackerClassKey(vr::TrackedControllerRole_LeftHand), classSettingText(survey.leftClass)},
        {trackerClassKey(vr::TrackedControllerRole_RightHand),
         classSettingText(survey.rightClass)}};
    for (const std::string& line : tableLines(rows, "  ")) {
        out << line << "\n";
    }
}

// Detail lines have more room than table cells: a string has its kLongestRuntimeText there.
std::string detailText(const PropertyString& property) {
    return property.value ? quoted(*property.value) : propertyText(property);
}

/// What the table has no room for, each line to go below the device; none when it has nothing.
std::vector<std::string> deviceDetails(const DeviceFacts& device) {
    std::vector<std::string> lines;
    std::string types;
    if (!device.registeredType.unset()) {
        types = "registered type " + detailText(device.registeredType);
    }
    if (!device.controllerType.unset()) {
        types += (types.empty() ? "" : ", ") + std::string("controller type ") +
                 detailText(device.controllerType);
    }
    if (!types.empty()) {
        lines.push_back(types);
    }
    if (device.steamvrTrackerRole) {
        lines.push_back("SteamVR tracker role " + quoted(*device.steamvrTrackerRole));
    }
    return lines;
}

void writeDevices(std::ostream& out, const Survey& survey) {
    if (!survey.systemInterface) {
        out << "Devices: none can be read, the runtime offers no system interface now.\n";
        return;
    }
    if (survey.devices.empty()) {
        out << "Devices at indices 1 to 63: none.\n";
        return;
    }
    out << "Devices at indices 1 to 63:\n";
    const Row header = {"index",     "connected",    "class", "device class", "role",
                        "role hint", "manufacturer", "model", "serial"};
    std::vector<Row> rows = {header};
    std::vector<std::vector<std::string>> details = {{}};
    bool anyUnset = false;
    for (const DeviceFacts& device : survey.devices) {
        const auto cell = [&anyUnset](const PropertyString& property) {
            anyUnset = anyUnset || property.unset();
            return clipped(propertyText(property), kLongestCell);
        };
        anyUnset = anyUnset || !device.roleHint;
        rows.push_back({std::to_string(device.index), device.connected ? "yes" : "no",
                        std::to_string(device.propertyClass), std::to_string(device.deviceClass),
                        std::to_string(device.role),
                        device.roleHint ? std::to_string(*device.roleHint) : "-",
                        cell(device.manufacturer), cell(device.model), cell(device.serial)});
        details.push_back(deviceDetails(device));
    }
    const std::vector<std::string> lines = tableLines(rows, "  ");
    for (size_t row = 0; row < lines.size(); ++row) {
        out << lines[row] << "\n";
        for (const std::string& detail : details[row]) {
            out << "         " << detail << "\n";
        }
    }
    out << "  class: Prop_DeviceClass_Int32, the class trackref compares; "
           "device class: GetTrackedDeviceClass.\n";
    if (anyUnset) {
        out << "  -: the device has no such property.\n";
    }
}

void writeHand(std::ostream& out, const HandDiagnosis& hand, const Checkup& checkup) {
    std::string title = handName(hand.role);
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    if (hand.index) {
        out << title << ": trackref reports index " << *hand.index << ".\n";
    } else {
        out << title << ": no tracker, so trackref reports nothing for the " << handName(hand.role)
            << ".\n";
    }
    for (const NotTaken& notTaken : hand.notTaken) {
        out << "  index " << notTaken.index << " (" << reasonName(notTaken.reason)
            << "): " << notTakenExplanation(notTaken, hand, checkup) << ".\n";
    }
}

void writeService(std::ostream& out, const ServiceState& service) {
    // The look is a TCP connection and nothing more: a service that accepts and then never
    // answers, or resets, passes it.
    out << "Companion service at " << service.url << ": ";
    if (service.listening) {
        out << "accepts connections.\n"
               "  The doctor only connects and sends nothing: whether the service answers a "
               "report\n"
               "  is not checked.\n";
    } else {
        out << "accepts no connection.\n"
               "  Reports that trackref makes while it is down are lost: it reports a hand again\n"
               "  only when its tracker moves to another index.\n";
    }
}

/// Said only when SteamVR cannot start the registered trackref: there is nothing to say of a
/// registration that works.
void writeRegistration(std::ostream& out, const std::optional<Registration>& registration) {
    if (!registration || !registration->hidden) {
        return;
    }
    out << "SteamVR cannot start the trackref registered with it, "
        << terminalSafe(registration->program)
        << hiddenProgramExplanation(*registration->hidden, registration->program)
        << ", and run \"trackref-register install\" from there.\n\n";
}

}  // namespace

std::string humanReport(const Checkup& checkup) {
    std::ostringstream out;
    out << "trackref-doctor " << kTrackrefVersion
        << ": connected to the VR runtime as a background application.\n\n";
    writeSettings(out, checkup.survey);
    out << "\n";
    writeDevices(out, checkup.survey);
    out << "\n";
    writeHand(out, checkup.left, checkup);
    writeHand(out, checkup.right, checkup);
    out << "\n";
    writeRegistration(out, checkup.registration);
    writeService(out, checkup.service);
    out << "trackref: " << runningTrackrefText(checkup.trackref) << ".\n";
    return out.str();
}

std::string connectionFailure(int32_t initError) {
    std::string line = std::string("trackref-doctor: cannot connect to the VR runtime: ") +
                       initErrorText(initError);
    if (line.back() != '.') {
        line += '.';
    }
    line += initErrorHint(initError);
    return terminalSafe(line);
}

}  // namespace doctor
