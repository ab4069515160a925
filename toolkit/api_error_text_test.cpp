/*
 * Checks the exact text for named codes and for codes outside the tables, with the numbers written
 * out instead of the API's enumerators, so that a changed value in the API's header shows as a
 * failure.
 */
#include "toolkit/api_error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(SettingsErrorText, NamedCodesAndOthers) {
    // 6 is the highest settings code with a name and 7 the first past it; -1 checks that a
    // negative code is neither matched nor loses its sign.
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {0, "VRSettingsError_None (0)"},
        {2, "VRSettingsError_WriteFailed (2)"},
        {5, "VRSettingsError_UnsetSettingHasNoDefault (5)"},
        {6, "VRSettingsError_AccessDenied (6)"},
        {7, "a settings error without a name (7)"},
        {-1, "a settings error without a name (-1)"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(settingsErrorText(code), text);
    }
}

TEST(ApplicationErrorText, NamedCodesAndOthers) {
    // 150 lies in the gap between the named codes 108 and 200, so a number inside the overall
    // range still has to be looked up.
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {0, "VRApplicationError_None (0)"},
        {100, "VRApplicationError_AppKeyAlreadyExists (100)"},
        {104, "VRApplicationError_UnknownApplication (104)"},
        {105, "VRApplicationError_IPCFailed (105)"},
        {107, "VRApplicationError_InvalidManifest (107)"},
        {108, "VRApplicationError_InvalidApplication (108)"},
        {200, "VRApplicationError_BufferTooSmall (200)"},
        {203, "VRApplicationError_InvalidParameter (203)"},
        {101, "VRApplicationError_NoManifest (101)"},
        {300, "VRApplicationError_NotImplemented (300)"},
        {150, "an application error without a name (150)"},
        {-1, "an application error without a name (-1)"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(applicationErrorText(code), text);
    }
}

}  // namespace
