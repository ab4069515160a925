#include <openvr.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

struct InitErrorCase {
    int32_t code;
    const char* symbol;
};

TEST(InitErrorText, NamedCodesGiveTheirSymbolAndADescriptionOfTheirOwn) {
    const std::vector<InitErrorCase> rows = {
        {0, "VRInitError_None"},
        {1, "VRInitError_Unknown"},
        {105, "VRInitError_Init_InterfaceNotFound"},
        {108, "VRInitError_Init_HmdNotFound"},
        {110, "VRInitError_Init_PathRegistryNotFound"},
        {121, "VRInitError_Init_NoServerForBackgroundApp"},
    };
    std::set<std::string> descriptions;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(vr::VR_GetVRInitErrorAsSymbol(static_cast<vr::EVRInitError>(row.code)),
                     row.symbol);
        const char* description =
            vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(row.code));
        ASSERT_NE(description, nullptr);
        EXPECT_GT(std::string(description).size(), 0u);
        descriptions.insert(description);
    }
    EXPECT_EQ(descriptions.size(), rows.size());
}

TEST(InitErrorText, CodesItDoesNotNameGiveAFixedText) {
    const std::string symbol = vr::VR_GetVRInitErrorAsSymbol(static_cast<vr::EVRInitError>(2));
    const std::string description =
        vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(2));
    EXPECT_EQ(symbol.rfind("VRInitError_", 0), std::string::npos)
        << "no name the API might have: " << symbol;
    for (const int32_t code : {104, 122, 300, -7, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(vr::VR_GetVRInitErrorAsSymbol(static_cast<vr::EVRInitError>(code)), symbol);
        EXPECT_EQ(vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(code)),
                  description);
    }
}

}  // namespace
