/*
 * Checks the text for settings errors with and without a name.
 */
#include "toolkit/settings_error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(SettingsErrorText, NamedCodesAndOthers) {
    // 6 is the highest code with a name here, so 7 tests just past the end and -1 just below the
    // start.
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

}  // namespace
