/*
 * Puts a checkup into words: whole paragraphs for the report, and short phrases that the change
 * lines share. wordReport collects titles, table rows and lines from one helper per paragraph and
 * leaves alignment and blank lines to the printer. Device properties, setting texts and SteamVR's
 * assigned roles go through propertyText or quoted, which make them terminal-safe and limit their
 * length. Why a device was not taken is found in a table that pairs a reason with its name and a
 * function that explains it.
 */
#include "doctor/wording.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "cmake/trackref_version.h"
#include "toolkit/init_error_text.h"
#include "toolkit/api_error_text.h"
#include "toolkit/steamvr_container.h"
#include "toolkit/terminal_text.h"
#include "toolkit/tool_command.h"
#include "trackref/tracker/hand_rule.h"
#include "trackref/tracker/tracker_settings.h"

namespace doctor {
namespace {

// The report's lines that hold nothing read from the runtime.
constexpr const char* kConnected = ": connected to the VR runtime as a background application.";
constexpr const char* kCannotConnect = "trackref-doctor: cannot connect to the VR runtime: ";
constexpr const char* kNoSystemInterface =
    "Devices: none can be read, the runtime offers no system interface now.";
// In OpenVR index 0 is the headset and there are 64 indices, hence the range from 1 to 63.
constexpr const char* kNoDevices = "Devices at indices 1 to 63: none.";
constexpr const char* kDevicesTitle = "Devices at indices 1 to 63:";
// The order must match that of the cells devicesParagraph fills in: nine headings, nine cells.
const char* const kDeviceColumns[] = {"index",     "connected",    "class", "device class", "role",
                                      "role hint", "manufacturer", "model", "serial"};
constexpr const char* kClassLegend =
    "class: Prop_DeviceClass_Int32, the class trackref compares; device class: "
    "GetTrackedDeviceClass.";
constexpr const char* kUnsetLegend = "-: the device has no such property.";
// Beginning and end of one sentence; registrationParagraph puts the program and the reason between
// them, so the comma and space at the joints belong to it.
constexpr const char* kHiddenRegistration =
    "SteamVR cannot start the trackref registered with it, ";
constexpr const char* kHiddenRegistrationRemedy =
    ", and run \"trackref-register install\" from there.";
// What a user does about a hand whose class setting alone keeps its tracker from it.
constexpr const char* kRegisterTool = "trackref-register";
// Part of the line itself, on top of the printer's indent, so that a command or a settings section
// stands out from the sentence above it.
constexpr const char* kCommandIndent = "  ";
// Title of a block whose lines continue the sentence: this, then the file, then where the section
// goes.
constexpr const char* kSettingsFileByHand =
    "To write the classes by hand instead: quit SteamVR first, then in its settings file";
// Takes the place of the path when steamVrSettingsFile returns an empty one.
constexpr const char* kSettingsFileUnknown = "steamvr.vrsettings, in SteamVR's config folder,";
constexpr const char* kSettingsFileSection =
    "put this section into the outermost object, as one of its members (or change it there):";

/// What the report and a change line say of the companion service.
struct ServiceWords {
    // Ends the sentence that begins with the service's address, so it has its own full stop.
    const char* state;
    // Stands on either side of an arrow in a change line, so it has no full stop.
    const char* change;
    std::vector<std::string> remarks;
};

/// Indexed by whether the service accepts connections. The look is a TCP connection and nothing
/// more: a service that accepts and then never answers, or resets, passes it.
const ServiceWords kServiceWords[] = {
    {"accepts no connection.",
     "accepts none",
     {"Reports that trackref makes while it is down are lost: it reports a hand again",
      "only when its tracker moves to another index."}},
    {"accepts connections.",
     "accepts connections",
     {"The doctor only connects and sends nothing: whether the service answers a report",
      "is not checked."}},
};

// Declared ahead because the table of reasons takes the addresses of these functions.
std::string explainExcludedManufacturer(const DeviceFacts&, const HandDiagnosis&, const Checkup&);
std::string explainOtherRole(const DeviceFacts& device, const HandDiagnosis& hand,
                             const Checkup& checkup);
std::string explainClassMismatch(const DeviceFacts& device, const HandDiagnosis& hand,
                                 const Checkup& checkup);
std::string explainHigherIndex(const DeviceFacts&, const HandDiagnosis& hand, const Checkup&);

/// A reason a device is not taken: its name in the report and in the JSON, and why, as one
/// sentence without a final stop.
struct ReasonWords {
    NotTakenReason reason;
    const char* name;
    // One signature for all reasons; a function that needs less leaves the parameter unnamed.
    std::string (*explanation)(const DeviceFacts&, const HandDiagnosis&, const Checkup&);
};

// Looked up by reason, so the order of the rows is free. A reason without a row is worded as
// "unknown" in both name and explanation.
const ReasonWords kReasonWords[] = {
    {NotTakenReason::excludedManufacturer, "excluded_manufacturer", explainExcludedManufacturer},
    {NotTakenReason::otherRole, "other_role", explainOtherRole},
    {NotTakenReason::classMismatch, "class_mismatch", explainClassMismatch},
    {NotTakenReason::higherIndex, "higher_index", explainHigherIndex},
};

// Longer strings are cut in the device table; --json gives them whole.
constexpr size_t kLongestCell = 32;

/// At most kLongestRuntimeText characters of terminal-safe text, and whether it was cut.
std::string boundedText(std::string_view text, bool& cut) {
    // Escaping comes before counting: one escape byte becomes the four characters \x1B, so the
    // limit holds for what is printed. It also gives the valid UTF-8 that characterCount and
    // clippedAtCharacter need. A cut may fall inside such an escape, which leaves ordinary
    // characters.
    std::string safe = terminalSafe(text);
    // Set on both outcomes, so the caller need not initialize it. A text of exactly the limit is
    // not cut.
    cut = characterCount(safe) > kLongestRuntimeText;
    if (cut) {
        safe = clippedAtCharacter(safe, kLongestRuntimeText);
    }
    return safe;
}

/// "the left-hand role", "the right-hand role".
std::string theHandsRole(int32_t role) {
    std::string hand = handName(role);
    std::replace(hand.begin(), hand.end(), ' ', '-');
    return "the " + hand + " role";
}

// Quotes the constant that trackref excludes, not the string the device gives.
std::string explainExcludedManufacturer(const DeviceFacts&, const HandDiagnosis&, const Checkup&) {
    return "made by " + quoted(excludedManufacturer) + ", whose devices trackref never takes";
}

// Goes from the plain case to the special one: no assignment in SteamVR, an assignment that does
// not mean this hand, and an assignment to this hand that the role does not reflect. Only the last
// one looks for another device to explain it.
std::string explainOtherRole(const DeviceFacts& device, const HandDiagnosis& hand,
                             const Checkup& checkup) {
    const std::string wantedRole = roleText(hand.role);
    if (!device.steamvrTrackerRole) {
        return "its role is " + roleText(device.role) + ", not " + wantedRole;
    }
    // The assigned text is added because the role number alone would not show that SteamVR has the
    // device down for something else.
    if (steamvrAssignedHand(*device.steamvrTrackerRole) != hand.role) {
        return "its role is " + roleText(device.role) + ", not " + wantedRole +
               "; SteamVR assigns it " + quoted(*device.steamvrTrackerRole);
    }
    // SteamVR gives a hand's role to one active device per hand, so a tracker assigned to a
    // hand loses the role to a controller of that hand.
    std::string explanation = "assigned to the " + handName(hand.role) +
                              " in SteamVR, but its role is " + std::to_string(device.role);
    // Names the first device in the survey with the wanted role, as in "its role is 0: index 8
    // holds the left-hand role".
    for (const DeviceFacts& other : checkup.survey.devices) {
        if (other.role == hand.role) {
            return explanation + ": index " + std::to_string(other.index) + " holds " +
                   theHandsRole(hand.role);
        }
    }
    // No surveyed device holds the role, so the sentence says only that a controller may. With a
    // role other than invalid even that is left out, and the explanation ends at the number.
    if (device.role == vr::TrackedControllerRole_Invalid) {
        explanation += ": a controller may hold " + theHandsRole(hand.role);
    }
    return explanation;
}

std::string explainClassMismatch(const DeviceFacts& device, const HandDiagnosis& hand,
                                 const Checkup& checkup) {
    const std::optional<ClassSetting>& setting = checkup.survey.classSetting(hand.role);
    const std::string deviceClass = "its class is " + deviceClassText(device.propertyClass);
    // An empty optional means that the settings could not be asked at all. A setting that is
    // merely unset is still a ClassSetting and is worded by classSettingText below.
    if (!setting) {
        return deviceClass + ", but the runtime offers no settings, so no class is wanted";
    }
    const char* key = trackerClassKey(hand.role);
    // The key can be null for a role that is not a hand, and appending a null pointer to a
    // std::string is undefined.
    return deviceClass + ", but " + (key != nullptr ? key : "the setting") + " is " +
           classSettingText(setting);
}

std::string explainHigherIndex(const DeviceFacts&, const HandDiagnosis& hand, const Checkup&) {
    // This reason belongs to a device that lost to the chosen one, so an index is expected here;
    // value_or keeps an empty optional from being dereferenced.
    return "qualifies too, but index " + std::to_string(hand.index.value_or(0)) + " is lower";
}

const ReasonWords* reasonWords(NotTakenReason reason) {
    for (const ReasonWords& words : kReasonWords) {
        if (words.reason == reason) {
            return &words;
        }
    }
    // Both callers check for null and fall back to "unknown".
    return nullptr;
}

/// "Left hand", "Right hand", or "Role N".
std::string handTitle(int32_t role) {
    std::string title = handName(role);
    // handName never returns an empty string, so there is a first character. The cast to unsigned
    // char is needed because std::toupper is undefined for negative values other than EOF.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// Both settings get a row whatever their state; unset or unreadable ones are explained in the
// second cell.
WordedParagraph settingsParagraph(const Survey& survey) {
    WordedBlock block{"Settings in " + quoted(trackerSettingsSection) + ":", {}, {}};
    block.table = {
        {{trackerClassKey(vr::TrackedControllerRole_LeftHand), classSettingText(survey.leftClass)},
         {}},
        {{trackerClassKey(vr::TrackedControllerRole_RightHand),
          classSettingText(survey.rightClass)},
         {}}};
    return {block};
}

// Detail lines have more room than table cells: a string has its kLongestRuntimeText there.
std::string detailText(const PropertyString& property) {
    // Quotes mark a text the device gave; states such as "(invalid device)" come from propertyText
    // without them, so the two cannot be mixed up.
    return property.value ? quoted(*property.value) : propertyText(property);
}

/// What the table has no room for, each line to go below the device; none when it has nothing.
std::vector<std::string> deviceDetails(const DeviceFacts& device) {
    std::vector<std::string> lines;
    std::string types;
    // An absent type is left out, but one that failed to read is kept with its error, as that is
    // worth knowing.
    if (!device.registeredType.unset()) {
        types = "registered type " + detailText(device.registeredType);
    }
    if (!device.controllerType.unset()) {
        // The std::string is needed because two character pointers cannot be added.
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

/// "classes: 2 controller, 3 generic tracker; roles: 0 none, 1 left hand": the names of the
/// numbers that the table shows, each once, in order.
std::string namesLegend(const Survey& survey) {
    // The sets give each number once and in ascending order, whatever the order of the devices.
    std::set<int32_t> classes;
    std::set<int32_t> roles;
    for (const DeviceFacts& device : survey.devices) {
        // Both class columns of the table share one list, since they use the same numbers.
        classes.insert({device.propertyClass, device.deviceClass});
        roles.insert(device.role);
    }
    const auto named = [](const std::set<int32_t>& values, const char* (*words)(int32_t)) {
        std::string list;
        for (const int32_t value : values) {
            // A number without a name is left out of the legend; the table still shows it.
            if (const char* name = words(value)) {
                list += (list.empty() ? "" : ", ") + std::to_string(value) + " " + name;
            }
        }
        return list;
    };
    const std::string classNames = named(classes, deviceClassWords);
    const std::string roleNames = named(roles, roleWords);
    std::string legend = classNames.empty() ? "" : "classes: " + classNames;
    if (!roleNames.empty()) {
        legend += (legend.empty() ? "" : "; ") + std::string("roles: ") + roleNames;
    }
    // The full stop is added only to a legend with content. If no number has a name the result is
    // empty, and devicesParagraph then adds no line.
    return legend.empty() ? "" : legend + ".";
}

WordedParagraph devicesParagraph(const Survey& survey) {
    // Asked before the empty list: without the interface nothing could be read, and "none" would
    // wrongly say that there are no devices.
    if (!survey.systemInterface) {
        return {{kNoSystemInterface, {}, {}}};
    }
    if (survey.devices.empty()) {
        return {{kNoDevices, {}, {}}};
    }
    WordedBlock block{kDevicesTitle, {}, {}};
    // The headings are the first row of the table, so they are aligned together with the cells.
    block.table.push_back({{std::begin(kDeviceColumns), std::end(kDeviceColumns)}, {}});
    // Collected while the rows are built and read after the loop, so the legend for the dash
    // appears only if the table has one.
    bool anyUnset = false;
    for (const DeviceFacts& device : survey.devices) {
        const auto cell = [&anyUnset](const PropertyString& property) {
            anyUnset = anyUnset || property.unset();
            // propertyText comes first because clipped needs valid UTF-8. A serial of 40
            // characters shows its first 29 and three dots, 32 in all.
            return clipped(propertyText(property), kLongestCell);
        };
        // The role hint is not a PropertyString and bypasses the lambda, but its absence is shown
        // as the same dash.
        anyUnset = anyUnset || !device.roleHint;
        block.table.push_back(
            {{std::to_string(device.index), device.connected ? "yes" : "no",
              std::to_string(device.propertyClass), std::to_string(device.deviceClass),
              std::to_string(device.role), device.roleHint ? std::to_string(*device.roleHint) : "-",
              cell(device.manufacturer), cell(device.model), cell(device.serial)},
             deviceDetails(device)});
    }
    block.lines.push_back(kClassLegend);
    if (std::string legend = namesLegend(survey); !legend.empty()) {
        block.lines.push_back(std::move(legend));
    }
    if (anyUnset) {
        block.lines.push_back(kUnsetLegend);
    }
    return {block};
}

// Says what the hand gets, then why each rejected device was passed over, then the command that
// would change it. The hand must belong to the checkup given, as the explanations look up its
// devices and settings there.
WordedBlock handBlock(const HandDiagnosis& hand, const Checkup& checkup) {
    WordedBlock block;
    const std::string title = handTitle(hand.role);
    block.title = hand.index
                      ? title + ": trackref reports index " + std::to_string(*hand.index) + "."
                      : title + ": no tracker, so trackref reports nothing for the " +
                            handName(hand.role) + ".";
    // Gives lines such as "index 8 (class_mismatch): its class is 2 (controller), but
    // right_tracker_class is 3 (generic tracker)." The final stop is added here because the
    // explanations have none.
    for (const NotTaken& notTaken : hand.notTaken) {
        block.lines.push_back("index " + std::to_string(notTaken.index) + " (" +
                              reasonName(notTaken.reason) +
                              "): " + notTakenExplanation(notTaken, hand, checkup) + ".");
    }
    // Present where a class setting is the hand's only obstacle. The key is used without a null
    // check, so a fix requires a role that has a class setting.
    if (hand.classFix) {
        const char* key = trackerClassKey(hand.role);
        block.lines.push_back("To take index " + std::to_string(hand.classFix->index) +
                              " for the " + handName(hand.role) + ", set " + key +
                              " to its class, " + deviceClassText(hand.classFix->deviceClass) +
                              ":");
        // A command may take more than one line; each is escaped and indented by itself, since
        // escaping the joined text would turn the line breaks into \x0A.
        for (const std::string& line :
             toolCommand(kRegisterTool, classFixArguments(hand.role, *hand.classFix))) {
            block.lines.push_back(kCommandIndent + terminalSafe(line));
        }
    }
    return block;
}

/// "velmora_tracker_settings": {"left_tracker_class": 3, ...}: the section as the settings file
/// holds it, each hand with the class its fix wants, or the one it holds.
std::string settingsSectionText(const Checkup& checkup) {
    std::string keys;
    // Left before right, so the order of the keys is fixed. With a fix to 3 on the left and a
    // stored 3 on the right, both keys appear, although only one of them needs changing.
    for (const HandDiagnosis* hand : {&checkup.left, &checkup.right}) {
        const std::optional<ClassSetting>& setting = checkup.survey.classSetting(hand->role);
        std::optional<int32_t> value;
        // The fix wins over the stored value. Keeping the other hand's class means that a user who
        // replaces the whole section does not lose it.
        if (hand->classFix) {
            value = hand->classFix->deviceClass;
        } else if (setting && setting->set()) {
            value = setting->value;
        }
        // A hand with neither a fix nor a stored class gets no key, so the 0 that an unset setting
        // reads as is never written out as if it had been chosen.
        if (value) {
            keys += std::string(keys.empty() ? "" : ", ") + "\"" + trackerClassKey(hand->role) +
                    "\": " + std::to_string(*value);
        }
    }
    return "\"" + std::string(trackerSettingsSection) + "\": {" + keys + "}";
}

/// For a user who edits SteamVR's settings file by hand, where it is and what goes into it; said
/// only where a hand's class setting is its only obstacle.
std::optional<WordedParagraph> settingsFileParagraph(const Checkup& checkup) {
    // One hand with a fix is enough; the section then covers both hands.
    if (!checkup.left.classFix && !checkup.right.classFix) {
        return std::nullopt;
    }
    const std::string file = steamVrSettingsFile(checkup.steamVr);
    WordedBlock block{kSettingsFileByHand,
                      {},
                      {file.empty() ? kSettingsFileUnknown : terminalSafe(file),
                       kSettingsFileSection, kCommandIndent + settingsSectionText(checkup)}};
    return WordedParagraph{block};
}

/// Said only when SteamVR cannot start the registered trackref: there is nothing to say of a
/// registration that works.
std::optional<WordedParagraph> registrationParagraph(
    const std::optional<Registration>& registration) {
    // Silent in two cases: no registration is known, or there is one and it is not hidden.
    if (!registration || !registration->hidden) {
        return std::nullopt;
    }
    return WordedParagraph{
        {kHiddenRegistration + terminalSafe(registration->program) +
             hiddenProgramExplanation(*registration->hidden, registration->program) +
             kHiddenRegistrationRemedy,
         {},
         {}}};
}

// Two blocks in one paragraph, so the service and trackref appear without a blank line between
// them. The remarks become indented lines under the service.
WordedParagraph serviceParagraph(const ServiceState& service, const RunningTrackref& trackref) {
    const ServiceWords& words = kServiceWords[service.listening ? 1 : 0];
    return {{"Companion service at " + service.url + ": " + words.state, {}, words.remarks},
            {"trackref: " + runningTrackrefText(trackref) + ".", {}, {}}};
}

}  // namespace

// The order here is the order on the screen. Settings, devices and hands are present in every
// report, even when nothing could be read; the paragraphs on the settings file and the
// registration appear only when they have something to say, and the service comes last.
WordedReport wordReport(const Checkup& checkup) {
    WordedParagraph heading = {
        {"trackref-doctor " + std::string(kTrackrefVersion) + kConnected, {}, {}}};
    if (const std::string inUse = steamVrInUseText(checkup.steamVr); !inUse.empty()) {
        // A second block of the heading paragraph, so it follows the first line directly.
        heading.push_back({inUse, {}, {}});
    }
    WordedReport report = {std::move(heading),
                           settingsParagraph(checkup.survey),
                           devicesParagraph(checkup.survey),
                           {handBlock(checkup.left, checkup), handBlock(checkup.right, checkup)}};
    if (std::optional<WordedParagraph> byHand = settingsFileParagraph(checkup)) {
        report.push_back(std::move(*byHand));
    }
    if (std::optional<WordedParagraph> registration = registrationParagraph(checkup.registration)) {
        report.push_back(std::move(*registration));
    }
    report.push_back(serviceParagraph(checkup.service, checkup.trackref));
    return report;
}

std::string connectionFailure(const SteamVrConnection& connection) {
    // The finished sentence is escaped as a whole, so a line break in the cause comes out as \x0A
    // and the message stays on one line.
    return terminalSafe(kCannotConnect + connectionFailureText(connection));
}

std::string serviceChangeText(bool listening) {
    // Takes the same row as the report, so both speak of the service in matching terms.
    return kServiceWords[listening ? 1 : 0].change;
}

// Written in lower case for use inside a sentence; handTitle and theHandsRole derive their forms
// from it. Other roles get their number, so the result is never empty.
std::string handName(int32_t role) {
    if (role == vr::TrackedControllerRole_LeftHand) {
        return "left hand";
    }
    if (role == vr::TrackedControllerRole_RightHand) {
        return "right hand";
    }
    return "role " + std::to_string(role);
}

// Separates the states a user would handle differently: no settings to ask, a usable number, a
// text in place of a number, nothing set, and another error.
std::string classSettingText(const std::optional<ClassSetting>& setting) {
    if (!setting) {
        return "unknown: the runtime offers no settings";
    }
    if (setting->set()) {
        return deviceClassText(setting->value);
    }
    // Shown with each failure because it is the value that was read in spite of it, as in "not set
    // (reads as 0)".
    const std::string readsAs = "reads as " + std::to_string(setting->value);
    // A class written in quotes is a text, which GetInt32 does not read.
    if (setting->text && setting->error == vr::VRSettingsError_UnsetSettingHasNoDefault) {
        return "the text " + quoted(*setting->text) + ", not a number (" + readsAs + ")";
    }
    // Must come after the check for a text, which shares this error: a class stored in quotes
    // would otherwise be called not set.
    if (setting->error == vr::VRSettingsError_UnsetSettingHasNoDefault) {
        return "not set (" + readsAs + ")";
    }
    const std::string error = settingsErrorText(setting->error);
    // Says what a second attempt, reading the setting as a text, found, since the error alone does
    // not tell what is stored.
    const std::string holds = setting->text ? "it holds the text " + quoted(*setting->text)
                                            : "it cannot be read as a text either";
    return "not readable (" + error + "; " + holds + "; " + readsAs + ")";
}

// A value wins over the error states, which are then tried from the specific to the general. The
// result has no quotes, so it fits table cells and change lines.
std::string propertyText(const PropertyString& property) {
    if (property.value) {
        bool cut = false;
        const std::string text = boundedText(*property.value, cut);
        return cut ? text + " (too long)" : text;
    }
    // Here there is no text to show at all, unlike above, where a text that was read is cut and
    // then marked.
    if (property.tooLong) {
        return "(too long)";
    }
    if (property.unset()) {
        return "-";
    }
    if (property.error == vr::TrackedProp_InvalidDevice) {
        return "(invalid device)";
    }
    // Other errors are shown by their number, so that they remain distinguishable.
    return "(error " + std::to_string(property.error) + ")";
}

std::string quoted(std::string_view text) {
    bool cut = false;
    const std::string shown = "\"" + boundedText(text, cut) + "\"";
    // The remark stands outside the quotes, so it cannot be taken for part of the text.
    return cut ? shown + " (too long)" : shown;
}

std::string runningTrackrefText(const RunningTrackref& trackref) {
    // Only a positive process id is taken as known; otherwise the sentences below do without it.
    const std::string process =
        trackref.processId > 0 ? "process " + std::to_string(trackref.processId) : "";
    switch (trackref.state) {
        // Leaves the switch for the common return at the end, which also gives the function a
        // result for a value outside the enumeration.
        case RunningTrackref::State::none:
            break;
        case RunningTrackref::State::runs:
            return "runs for this user" + (process.empty() ? "" : " (" + process + ")");
        case RunningTrackref::State::noAnswer:
            // Reads "process 4242 of this user holds its lock @trackref-0 and does not answer", or
            // begins with "a process" when the id is not known.
            return (process.empty() ? "a process" : process) + " of this user holds its lock " +
                   trackref.lockName + " and does not answer";
        case RunningTrackref::State::otherUser:
            // Gives the user id instead of the process id, since the point is that the lock
            // belongs to someone else.
            return "its lock " + trackref.lockName + " is held by a process of user " +
                   std::to_string(trackref.userId) + ": no trackref of this user can start";
    }
    return "not running for this user";
}

std::string classFixArguments(int32_t handRole, const ClassFix& fix) {
    // The class is a bare number, without the name that deviceClassText adds, because this is
    // input for a command.
    return std::string("set-class ") + handArgument(handRole) + " " +
           std::to_string(fix.deviceClass);
}

const char* reasonName(NotTakenReason reason) {
    const ReasonWords* words = reasonWords(reason);
    // Never null, so callers can append the result to a string directly.
    return words != nullptr ? words->name : "unknown";
}

std::string notTakenExplanation(const NotTaken& notTaken, const HandDiagnosis& hand,
                                const Checkup& checkup) {
    // The device is looked up again by its index, so the checkup must be the one the diagnosis was
    // made from. The null check comes first because the explaining functions take a reference.
    const DeviceFacts* device = checkup.survey.device(notTaken.index);
    if (device == nullptr) {
        return "no device";
    }
    const ReasonWords* words = reasonWords(notTaken.reason);
    return words != nullptr ? words->explanation(*device, hand, checkup) : "unknown";
}

}  // namespace doctor
