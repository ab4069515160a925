/*
 * Tests the string readers and steamvrAssignedHand without a runtime. FakeSystem and FakeSettings
 * take the place of its interfaces, answer as their fields tell them and note each buffer size
 * they are offered, so the tables can check the reads made as well as the result. The fakes change
 * as they are read; a row is therefore copied before use and that copy inspected afterwards.
 */
#include "doctor/survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/hand_roles.h"
#include "tests/null_interfaces.h"

namespace doctor {
namespace {

/// A system interface whose string properties misbehave as a test says; it records the buffer
/// size of every read.
class FakeSystem final : public testing_runtime::NullSystem {
  public:
    std::string value = "Acme";
    int32_t error = vr::TrackedProp_Success;
    /// Answers "too small" with this need, whatever the buffer.
    std::optional<uint32_t> alwaysTooSmallNeeding;
    /// Each answer needs twice the buffer it was given.
    bool growsEachRead = false;
    /// Fills the buffer with the value repeated and leaves no NUL.
    bool unterminated = false;
    /// Claims a length far beyond the buffer while saying success.
    bool claimsMoreThanWritten = false;

    std::vector<uint32_t> sizesAsked;

    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t, vr::ETrackedDeviceProperty,
                                            char* buffer, uint32_t size,
                                            vr::ETrackedPropertyError* out) override {
        sizesAsked.push_back(size);
        const auto needed = static_cast<uint32_t>(value.size() + 1);
        // The flags are tested in this order, and the first that applies answers: a too-small
        // answer hides an error, and an error hides the rest.
        if (alwaysTooSmallNeeding || growsEachRead) {
            setError(out, vr::TrackedProp_BufferTooSmall);
            // Needing twice the size just offered means that no buffer is ever enough: 256 brings
            // 512, then 1024.
            return alwaysTooSmallNeeding ? *alwaysTooSmallNeeding : size * 2;
        }
        if (error != vr::TrackedProp_Success) {
            setError(out, error);
            return 0;
        }
        if (unterminated) {
            // value must not be empty here, as its size is the divisor.
            for (uint32_t i = 0; i < size; ++i) {
                buffer[i] = value[i % value.size()];
            }
            setError(out, vr::TrackedProp_Success);
            return size;
        }
        if (size < needed) {
            setError(out, vr::TrackedProp_BufferTooSmall);
            return needed;
        }
        std::memcpy(buffer, value.c_str(), needed);
        setError(out, vr::TrackedProp_Success);
        // The claim is 1 GiB; a reader that went by it would run far past the buffer, so the text
        // has to end at its NUL.
        return claimsMoreThanWritten ? 1u << 30 : needed;
    }

  private:
    // The error is written as its bytes: the fake may hand back codes the enum does not name.
    static void setError(vr::ETrackedPropertyError* out, int32_t code) {
        if (out != nullptr) {
            std::memcpy(out, &code, sizeof code);
        }
    }
};

// One behaviour of the runtime and the read it should lead to; sizesAsked lists the expected
// buffer sizes in order, and its length is the number of attempts.
struct PropertyCase {
    const char* name;
    FakeSystem system;
    std::optional<std::string> value;
    int32_t error;
    bool tooLong;
    std::vector<uint32_t> sizesAsked;
};

// Builds the text that FakeSystem writes when unterminated: "Gantrix" over 256 characters is 36
// whole copies and "Gant". The text must not be empty unless the length is 0.
std::string repeated(const std::string& text, size_t length) {
    std::string out;
    while (out.size() < length) {
        out += text[out.size() % text.size()];
    }
    return out;
}

FakeSystem holding(std::string value) {
    FakeSystem system;
    system.value = std::move(value);
    return system;
}

TEST(RuntimeStrings, PropertyReadsAreBoundedAndRetriedWithTheSizeAsked) {
    FakeSystem unknown;
    unknown.error = vr::TrackedProp_UnknownProperty;
    FakeSystem invalidDevice;
    invalidDevice.error = vr::TrackedProp_InvalidDevice;
    FakeSystem strangeError;
    strangeError.error = 1000;
    FakeSystem huge;
    // One byte over the cap: the read stops after the first attempt with tooLong set, while
    // exactly the cap, below, is still tried.
    huge.alwaysTooSmallNeeding = kMaxRuntimeString + 1;
    FakeSystem atTheCap;
    atTheCap.alwaysTooSmallNeeding = kMaxRuntimeString;
    FakeSystem liar;
    // Following a need of 10 after a buffer of 256 would shrink the buffer; the expected sizes
    // double instead, for four attempts.
    liar.alwaysTooSmallNeeding = 10;
    FakeSystem growing;
    growing.growsEachRead = true;
    FakeSystem unterminated = holding("Gantrix");
    unterminated.unterminated = true;
    FakeSystem claims = holding("Acme");
    claims.claimsMoreThanWritten = true;

    const std::string long300(300, 'm');
    // With the NUL, 255 characters make exactly 256 bytes and are read at once, while 300 need a
    // second read of 301.
    const std::vector<PropertyCase> rows = {
        {"fits at once", holding("Acme"), "Acme", 0, false, {256}},
        {"empty", holding(""), "", 0, false, {256}},
        {"exactly fills the first buffer",
         holding(std::string(255, 'x')),
         std::string(255, 'x'),
         0,
         false,
         {256}},
        {"too small: read again with the size asked",
         holding(long300),
         long300,
         0,
         false,
         {256, 301}},
        {"unset property", unknown, std::nullopt, 4, false, {256}},
        {"no device", invalidDevice, std::nullopt, 5, false, {256}},
        {"a code the enum does not name", strangeError, std::nullopt, 1000, false, {256}},
        {"more than the cap is not read", huge, std::nullopt, 3, true, {256}},
        {"the cap itself is read",
         atTheCap,
         std::nullopt,
         3,
         false,
         {256, kMaxRuntimeString, kMaxRuntimeString, kMaxRuntimeString}},
        {"asks for less than it had: doubled",
         liar,
         std::nullopt,
         3,
         false,
         {256, 512, 1024, 2048}},
        {"keeps growing: gives up", growing, std::nullopt, 3, false, {256, 512, 1024, 2048}},
        {"no NUL: ends at the buffer's end",
         unterminated,
         repeated("Gantrix", 256),
         0,
         false,
         {256}},
        {"claims more than it wrote", claims, "Acme", 0, false, {256}},
    };
    // Copied, not referenced: the read adds to sizesAsked, and the rows are const.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        const PropertyString read = readStringProperty(row.system, 1, vr::Prop_ModelNumber_String);
        EXPECT_EQ(read.value, row.value);
        EXPECT_EQ(read.error, row.error);
        EXPECT_EQ(read.tooLong, row.tooLong);
        EXPECT_EQ(row.system.sizesAsked, row.sizesAsked);
    }
}

/// A settings interface with one string value; it records the buffer size of every read.
class FakeSettings final : public testing_runtime::NullSettings {
  public:
    // None means a key that is not stored; GetString then reports the unset error with an empty
    // text.
    std::optional<std::string> value;
    /// Leaves the buffer as it is, without a NUL.
    bool writesNothing = false;
    std::vector<uint32_t> sizesAsked;

    int32_t GetInt32(const char*, const char*, vr::EVRSettingsError*) override { return 0; }
    void GetString(const char*, const char*, char* buffer, uint32_t size,
                   vr::EVRSettingsError* error) override {
        sizesAsked.push_back(size);
        if (writesNothing) {
            std::memset(buffer, 'z', size);
            *error = vr::VRSettingsError_None;
            return;
        }
        const std::string text = value.value_or("");
        // Cuts to what fits beside the NUL, with no sign of the cut but a full buffer.
        const size_t length = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
        *error = value ? vr::VRSettingsError_None : vr::VRSettingsError_UnsetSettingHasNoDefault;
    }
};

// Here the number of reads is compared, not their sizes; only the last size is checked, against
// the cap.
struct SettingCase {
    const char* name;
    FakeSettings settings;
    std::optional<std::string> value;
    int32_t error;
    size_t reads;
};

FakeSettings storing(std::optional<std::string> value) {
    FakeSettings settings;
    settings.value = std::move(value);
    return settings;
}

TEST(RuntimeStrings, StringSettingsFillingTheBufferAreReadAgainLargerUpToTheCap) {
    FakeSettings unterminated;
    unterminated.writesNothing = true;
    const std::string role = "TrackerRole_Handed,TrackedControllerRole_LeftHand";
    // A value of 254 characters leaves a byte spare and is read once. One of 255 fills 256 bytes
    // with its NUL, which looks the same as a cut value, so it is read again. Doubling from 256 to
    // 65536 makes nine reads at the cap, where 65535 characters fit beside the NUL.
    const std::vector<SettingCase> rows = {
        {"short", storing(role), role, 0, 1},
        {"empty", storing(""), "", 0, 1},
        {"unset", storing(std::nullopt), std::nullopt, 5, 1},
        {"one short of the buffer", storing(std::string(254, 'r')), std::string(254, 'r'), 0, 1},
        {"fills the buffer: read again", storing(std::string(255, 'r')), std::string(255, 'r'), 0,
         2},
        {"longer than the cap: cut at it", storing(std::string(kMaxRuntimeString + 10, 'r')),
         std::string(kMaxRuntimeString - 1, 'r'), 0, 9},
        {"no NUL ever: ends at the cap's buffer", unterminated, std::string(kMaxRuntimeString, 'z'),
         0, 9},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        const SettingString read = readStringSetting(row.settings, "trackers", "/devices/x");
        EXPECT_EQ(read.value, row.value);
        EXPECT_EQ(read.error, row.error);
        EXPECT_EQ(row.settings.sizesAsked.size(), row.reads);
        EXPECT_LE(row.settings.sizesAsked.back(), kMaxRuntimeString);
    }
}

struct AssignmentCase {
    const char* trackerRole;
    std::optional<int32_t> hand;
};

TEST(SteamvrAssignment, NamesAHandOrNone) {
    // The "LeftHandle" row guards against matching by prefix, and the one ending in a comma checks
    // that an empty rest ends the search.
    const std::vector<AssignmentCase> rows = {
        {"TrackerRole_Handed,TrackedControllerRole_LeftHand", kLeft},
        {"TrackerRole_Handed,TrackedControllerRole_RightHand", kRight},
        {"TrackedControllerRole_LeftHand", kLeft},
        {"TrackerRole_Waist", std::nullopt},
        {"TrackerRole_Handed,TrackedControllerRole_LeftHandle", std::nullopt},
        {"TrackerRole_Handed,", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trackerRole);
        EXPECT_EQ(steamvrAssignedHand(row.trackerRole), row.hand);
    }
}

}  // namespace
}  // namespace doctor
