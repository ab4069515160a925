/*
 * Checks the one-line text of an init error and the hint that goes with it, each through a table
 * of codes and exact expected strings.
 */
#include "toolkit/init_error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/build_flavour.h"

namespace {

// Not connected, the client library answers from its own table.
TEST(InitErrorText, NameCodeAndTheLibrarysTextWithoutTheCodeRepeated) {
    struct Row {
        int32_t code;
        std::string expected;
    };
    // 999 and 9999 stand for codes without a name; 0 shows that success is written like the other
    // named codes.
    std::vector<Row> rows = {
        {108, "VRInitError_Init_HmdNotFound (108): Hmd Not Found"},
        {121,
         "VRInitError_Init_NoServerForBackgroundApp (121): Not starting vrserver for background "
         "app"},
        {0, "VRInitError_None (0): No Error"},
        {999, "an init error without a name (999)"},
        {9999, "an init error without a name (9999)"},
    };
    // The negative code is tried only in builds where this flag is false, because initErrorText
    // casts the number to the API's enum.
    if (!e2e::kEnumLoadsChecked) {
        rows.push_back({-7, "an init error without a name (-7)"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(initErrorText(row.code), row.expected);
    }
}

// trackref-register and trackref-doctor give the same hint for the same code.
TEST(InitErrorText, HintsForTheCodesAUserCanDoSomethingAbout) {
    // The leading blank belongs to the hint, which callers append straight after a full stop.
    const std::string notInstalled =
        " SteamVR does not seem to be installed for this user: install it and start it once, "
        "then run this again.";
    const std::vector<std::pair<int32_t, std::string>> rows = {
        {121, " SteamVR is not running: start it, then run this again."},
        {100, notInstalled},
        {110, notInstalled},
        {108, ""},
        {9999, ""},
    };
    for (const auto& [code, hint] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ(initErrorHint(code), hint);
    }
}

}  // namespace
