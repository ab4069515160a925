// The init errors' names and descriptions.
#include <openvr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace {

struct NamedCode {
    int32_t code;
    const char* symbol;
};

TEST(InitErrorText, NamedCodesHaveTheirSymbolAndADescriptionOfTheirOwn) {
    // The codes are written as numbers, not enum names, so a changed enum value fails here.
    const std::vector<NamedCode> rows = {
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
        const auto error = static_cast<vr::EVRInitError>(row.code);
        EXPECT_STREQ(vr::VR_GetVRInitErrorAsSymbol(error), row.symbol);
        const std::string description = vr::VR_GetVRInitErrorAsEnglishDescription(error);
        EXPECT_FALSE(description.empty());
        descriptions.insert(description);
    }
    // The set drops duplicates, so two codes sharing a description would leave five entries for
    // six rows.
    EXPECT_EQ(descriptions.size(), rows.size());
}

TEST(InitErrorText, CodesWithoutANameGetOneDefinedTextThatNamesNoOtherCode) {
    // Code 2 has no name, so its texts serve as the reference for the other unnamed codes. Held as
    // strings, they make the comparisons below go by content, not by pointer.
    const std::string unnamedSymbol =
        vr::VR_GetVRInitErrorAsSymbol(static_cast<vr::EVRInitError>(2));
    const std::string unnamedDescription =
        vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(2));
    // Searching backwards from position 0 can match only at the start, so npos means the text does
    // not begin like a real symbol.
    EXPECT_EQ(unnamedSymbol.rfind("VRInitError_", 0), std::string::npos) << unnamedSymbol;
    EXPECT_FALSE(unnamedDescription.empty());
    // Takes neighbours of the named codes, such as 104 and 106 around 105, and both ends of the
    // 32-bit range.
    for (const int32_t code :
         {-1, 2, 104, 106, 109, 111, 120, 122, 1000, std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(code);
        const auto error = static_cast<vr::EVRInitError>(code);
        // Asserted first, because comparing a null pointer with a std::string is undefined.
        ASSERT_NE(vr::VR_GetVRInitErrorAsSymbol(error), nullptr);
        ASSERT_NE(vr::VR_GetVRInitErrorAsEnglishDescription(error), nullptr);
        EXPECT_EQ(vr::VR_GetVRInitErrorAsSymbol(error), unnamedSymbol);
        EXPECT_EQ(vr::VR_GetVRInitErrorAsEnglishDescription(error), unnamedDescription);
    }
}

}  // namespace
