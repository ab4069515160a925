// Configure against SDK-shaped folders: only a header that declares exactly the interface
// versions the system speaks gets past configure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace e2e {
namespace {

struct SdkCase {
    const char* name;
    std::vector<std::string> declared;  // interface versions the header declares
    bool accepted;
    std::string found;  // what the refusal says the header declares
};

/// An SDK folder as the build looks for one: headers/openvr.h and a client library.
void makeSdk(const TempDir& dir, const std::vector<std::string>& declared) {
    std::filesystem::create_directories(dir.file("sdk/headers"));
    std::filesystem::create_directories(dir.file("sdk/lib/linux64"));
    std::string header = "#pragma once\nnamespace vr {\n";
    for (const std::string& version : declared) {
        const std::string interface = version.substr(0, version.rfind('_'));
        header += "static const char* const " + interface + "_Version = \"" + version + "\";\n";
    }
    header += "}\n";
    dir.write("sdk/headers/openvr.h", header);
    dir.write("sdk/lib/linux64/libopenvr_api.so", "");
}

TEST(SdkVersionGuard, ConfigureTakesOnlyTheInterfaceVersionsTheSystemSpeaks) {
    const std::vector<SdkCase> rows = {
        {"the versions built for", {"IVRSystem_022", "IVRSettings_003"}, true, ""},
        {"a newer system interface",
         {"IVRSystem_023", "IVRSettings_003"},
         false,
         "IVRSystem_023, IVRSettings_003"},
        {"an older settings interface",
         {"IVRSystem_022", "IVRSettings_002"},
         false,
         "IVRSystem_022, IVRSettings_002"},
        {"no settings interface",
         {"IVRSystem_022"},
         false,
         "IVRSystem_022, no IVRSettings version"},
        {"two system interfaces",
         {"IVRSystem_022", "IVRSystem_023", "IVRSettings_003"},
         false,
         "IVRSystem_022, IVRSystem_023, IVRSettings_003"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        makeSdk(dir, row.declared);
        ChildProcess configure(TRACKREF_CMAKE_COMMAND,
                               {"-S", TRACKREF_SOURCE_DIR, "-B", dir.file("build"),
                                "-DOPENVR_SDK_DIR=" + dir.file("sdk"), "-DTRACKREF_TESTS=OFF"},
                               {}, dir.path());
        ASSERT_TRUE(configure.waitForExit(std::chrono::seconds(60)));
        EXPECT_EQ(configure.exitCode() == 0, row.accepted) << configure.errors();
        if (!row.accepted) {
            // CMake wraps the message; the words may fall on either side of a line break.
            std::string message = configure.errors();
            for (auto& c : message) {
                c = c == '\n' ? ' ' : c;
            }
            std::string flat;
            for (char c : message) {
                if (!(c == ' ' && !flat.empty() && flat.back() == ' ')) {
                    flat += c;
                }
            }
            EXPECT_NE(flat.find("declares " + row.found + ";"), std::string::npos) << flat;
            EXPECT_NE(flat.find("IVRSystem_022 and IVRSettings_003"), std::string::npos) << flat;
            EXPECT_NE(flat.find("OpenVR SDK 1.14.15 to 2.7.1"), std::string::npos) << flat;
        }
    }
}

}  // namespace
}  // namespace e2e
