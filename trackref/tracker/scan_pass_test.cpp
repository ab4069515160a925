/*
 * Runs findHandTracker against a scripted runtime, then checks the buffer form of
 * isExcludedManufacturer by itself. The fixture's scan() connects with the given devices and hand
 * classes and searches once; the recorded calls then show what was read for each index. Tests that
 * scan in a loop shut the runtime down after each pass, so the next one starts with a new
 * connection. The tests without a system or settings interface, or without configured classes,
 * connect with their own JSON instead.
 */
#include "trackref/tracker/scan_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "tests/connected_runtime.h"
#include "tests/hand_roles.h"
#include "trackref/tracker/tracker_settings.h"

namespace {

using nlohmann::json;
using testing_runtime::device;
using testing_runtime::Scenario;

constexpr int32_t kTracker = vr::TrackedDeviceClass_GenericTracker;

// Keeps three cases apart: no manufacturer property at all, an empty name, and a name delivered
// without its closing NUL. The key is erased first, so nullopt leaves the device without one
// whatever it was made with.
json named(json made, std::optional<std::string> manufacturer, bool unterminated = false) {
    made.erase("manufacturer");
    if (manufacturer) {
        made["manufacturer"] = *manufacturer;
    }
    if (unterminated) {
        made["unterminated_name"] = true;
    }
    return made;
}

class ScanPass : public testing_runtime::ConnectedRuntime {
  protected:
    // Both hands want the generic tracker class unless a test says otherwise. The returned index
    // is all that a row compares; the calls stay readable until the next connection.
    std::optional<vr::TrackedDeviceIndex_t> scan(const std::vector<json>& devices, int32_t role,
                                                 int32_t leftClass = kTracker,
                                                 int32_t rightClass = kTracker) {
        connect(Scenario().devices(devices).handClasses(leftClass, rightClass));
        return findHandTracker(role, nameBuffer_);
    }

    std::vector<json> callsFor(uint32_t index) const {
        std::vector<json> calls;
        for (const json& call : callsSinceConnection()) {
            // Calls that carry no index, such as the settings reads, count as index 1000. That is
            // above the highest device index, 63, so they match no device asked about.
            if (call.value("index", 1000u) == index) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    size_t settingsReads() const {
        const auto calls = callsSinceConnection();
        return std::count_if(calls.begin(), calls.end(),
                             [](const json& call) { return call["call"] == "GetInt32"; });
    }

    // Shared by all scans of one test, as a watcher would share it, so a name left by an earlier
    // device or scan is still there when the next read begins.
    ManufacturerNameBuffer nameBuffer_;
};

struct PassCase {
    const char* name;
    std::vector<json> devices;
    int32_t role;
    std::optional<vr::TrackedDeviceIndex_t> expected;
    int32_t leftClass = kTracker;
    int32_t rightClass = kTracker;
};

TEST_F(ScanPass, FindsTheLowestQualifyingIndexOfItsOwnHand) {
    // The name rows differ from the excluded name by case, a blank or one letter, and still
    // qualify. In the row with no manufacturer, device 4 leaves the excluded name in the buffer
    // and device 5 writes nothing; 5 is found only because the name is cleared before each read.
    // In the row for the other hand's class, a left device of class 2 is refused although the
    // right hand wants 2, because its own role's setting decides.
    const std::vector<PassCase> rows = {
        {"lowest of two wins", {device(9, kLeft, kTracker), device(3, kLeft, kTracker)}, kLeft, 3},
        {"index 0 never taken", {device(0, kLeft, kTracker)}, kLeft, std::nullopt},
        {"index 63 taken", {device(63, kRight, kTracker)}, kRight, 63},
        {"other hand's role not taken", {device(4, kRight, kTracker)}, kLeft, std::nullopt},
        {"other class not taken", {device(4, kLeft, kTracker + 1)}, kLeft, std::nullopt},
        {"configured class of the other hand not used",
         {device(4, kLeft, 2)},
         kLeft,
         std::nullopt,
         kTracker,
         2},
        {"same class for both hands: own role only",
         {device(2, kRight, kTracker), device(6, kLeft, kTracker)},
         kLeft,
         6},
        {"same class for both hands: right",
         {device(2, kRight, kTracker), device(6, kLeft, kTracker)},
         kRight,
         2},
        {"Gantrix excluded", {named(device(4, kLeft, kTracker), "Gantrix")}, kLeft, std::nullopt},
        {"gantrix not excluded", {named(device(4, kLeft, kTracker), "gantrix")}, kLeft, 4},
        {"trailing blank not excluded", {named(device(4, kLeft, kTracker), "Gantrix ")}, kLeft, 4},
        {"one letter short not excluded", {named(device(4, kLeft, kTracker), "Gantri")}, kLeft, 4},
        {"one letter more not excluded", {named(device(4, kLeft, kTracker), "Gantrixx")}, kLeft, 4},
        {"empty name not excluded", {named(device(4, kLeft, kTracker), "")}, kLeft, 4},
        {"Gantrix passed over for the next",
         {named(device(3, kLeft, kTracker), "Gantrix"), device(8, kLeft, kTracker)},
         kLeft,
         8},
        {"unterminated name not excluded",
         {named(device(4, kLeft, kTracker), "Gantrix", true)},
         kLeft,
         4},
        {"no manufacturer right after Gantrix",
         {named(device(4, kLeft, kTracker), "Gantrix"),
          named(device(5, kLeft, kTracker), std::nullopt)},
         kLeft,
         5},
        {"extreme classes", {device(7, kRight, INT32_MIN)}, kRight, 7, kTracker, INT32_MIN},
        {"largest class", {device(7, kLeft, INT32_MAX)}, kLeft, 7, INT32_MAX},
        {"no device anywhere", {}, kLeft, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scan(row.devices, row.role, row.leftClass, row.rightClass), row.expected);
        vr::VR_Shutdown();
    }
}

TEST_F(ScanPass, CallsPerIndexInOrderAndStopsAtTheFind) {
    // Device 1 drops out at its name, device 2 has the other hand's role, device 3 qualifies, and
    // device 4 would qualify too but must not be reached.
    EXPECT_EQ(scan({named(device(1, kLeft, kTracker), "Gantrix"), device(2, kRight, kTracker),
                    device(3, kLeft, kTracker), device(4, kLeft, kTracker)},
                   kLeft),
              3u);
    // The size is the full buffer, 4096 bytes, and no error pointer is passed, so a failed read
    // shows only in the value that comes back.
    auto nameRead = [](uint32_t index) {
        return json{{"call", "GetStringTrackedDeviceProperty"},
                    {"index", index},
                    {"prop", vr::Prop_ManufacturerName_String},
                    {"size", 4096},
                    {"error_arg", false}};
    };
    auto classRead = [](uint32_t index) {
        return json{{"call", "GetInt32TrackedDeviceProperty"},
                    {"index", index},
                    {"prop", vr::Prop_DeviceClass_Int32},
                    {"error_arg", false}};
    };
    auto roleRead = [](uint32_t index) {
        return json{{"call", "GetControllerRoleForTrackedDeviceIndex"}, {"index", index}};
    };
    auto settingRead = [](const char* key) {
        return json{{"call", "GetInt32"},
                    {"section", "velmora_tracker_settings"},
                    {"key", key},
                    {"error_arg", false}};
    };
    // Index 1 has a single call, as exclusion ends its judgement. Index 2 still reads the right
    // hand's setting although the scan is for the left: the rule fetches the class for the
    // device's role before it compares that role with the hand. Nothing follows index 3, the find.
    const std::vector<json> expected = {
        nameRead(1),
        nameRead(2),
        classRead(2),
        roleRead(2),
        settingRead("right_tracker_class"),
        nameRead(3),
        classRead(3),
        roleRead(3),
        settingRead("left_tracker_class"),
    };
    EXPECT_EQ(callsSinceConnection(), expected);
}

TEST_F(ScanPass, RolesOfNeitherHandReadNoSetting) {
    for (const int32_t role : {0, 3, -1, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE("role " + std::to_string(role));
        // Device and setting both have class 0, so only the role can keep the device from being
        // taken.
        EXPECT_EQ(scan({device(5, role, 0)}, kLeft, 0, 0), std::nullopt);
        // Counts over the whole scan, so the indices without a device must not read a setting
        // either.
        EXPECT_EQ(settingsReads(), 0u);
        EXPECT_EQ(callsFor(5).size(), 3u) << "name, class and role are still read";
        vr::VR_Shutdown();
    }
}

TEST_F(ScanPass, MissingSettingReadsAsZero) {
    // No hand classes are configured. The settings interface exists and gives 0 for a missing key,
    // so the left device of class 0 qualifies, while the right one, with the generic tracker
    // class, does not.
    connect({{"devices", {device(4, kLeft, 0), device(5, kRight, kTracker)}}});
    EXPECT_EQ(findHandTracker(kLeft, nameBuffer_), 4u);
    EXPECT_EQ(findHandTracker(kRight, nameBuffer_), std::nullopt);
}

TEST_F(ScanPass, NoSystemInterfaceFindsNothing) {
    connect({{"devices", {device(4, kLeft, kTracker)}},
             {"timeline", {{{"at_ms", 0}, {"system_interface", false}}}}});
    EXPECT_EQ(findHandTracker(kLeft, nameBuffer_), std::nullopt);
    // The scan returns before it asks about index 1, so not even a name read is recorded.
    EXPECT_TRUE(callsSinceConnection().empty());
}

TEST_F(ScanPass, NoSettingsInterfaceTakesNoDevice) {
    // Offers the system interface only. The device has class 0, which would match a missing
    // setting read as 0; without a settings interface there is no wanted class, so it is refused.
    connect({{"interfaces", {vr::IVRSystem_Version}}, {"devices", {device(4, kLeft, 0)}}});
    EXPECT_EQ(findHandTracker(kLeft, nameBuffer_), std::nullopt);
}

struct NameCase {
    const char* name;
    std::string content;  // fills the buffer from its start; the rest stays as prepared
    // Fills every byte that content does not cover, which decides whether a NUL follows the
    // content.
    char rest;
    bool excluded;
};

TEST(ExcludedManufacturer, ComparesTheWholeNameWithinTheBuffer) {
    // Strings with a NUL inside give their length, since the constructor from a literal alone
    // would stop before it. In the exact row the x bytes after the NUL are ignored. Without any
    // NUL the name is all 4096 bytes, so starting with the excluded name is not enough.
    const std::vector<NameCase> rows = {
        {"exact", std::string("Gantrix\0", 8), 'x', true},
        {"prefix of a longer name", "Gantrix-", '\0', false},
        {"case differs", std::string("GANTRIX\0", 8), 'x', false},
        {"empty", std::string("\0", 1), 'x', false},
        {"no NUL anywhere", "Gantrix", 'x', false},
        {"no NUL, name at the very end", "", 'G', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ManufacturerNameBuffer buffer;
        buffer.fill(row.rest);
        // The content goes over the filled buffer, so the fill has to come first.
        std::copy(row.content.begin(), row.content.end(), buffer.begin());
        EXPECT_EQ(isExcludedManufacturer(buffer), row.excluded);
    }
    ManufacturerNameBuffer tail;
    tail.fill('x');
    const std::string name = "Gantrix";
    // Puts the name in the last seven bytes with x before it and no NUL. The comparison starts at
    // the first byte and must stop at the buffer's end, so the 4096-byte name differs.
    std::copy(name.begin(), name.end(), tail.end() - name.size());
    EXPECT_FALSE(isExcludedManufacturer(tail)) << "a name that ends at the buffer's last byte";
}

}  // namespace
