// Configure against SDK-shaped folders: only a header that declares exactly the interface
// versions the system speaks gets past configure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"

namespace e2e {
namespace {

struct SdkCase {
    const char* name;
    std::vector<std::string> declared;  // interface versions the header declares
    bool accepted;
    std::string found;  // what the refusal says the header declares
};

/// An SDK folder as the build looks for one: the build's own SDK (the client library's source
/// and the license notice) with a headers/openvr.h that declares `declared`.
void makeSdk(const TempDir& dir, const std::vector<std::string>& declared) {
    namespace fs = std::filesystem;
    const fs::path sdk = TRACKREF_OPENVR_SDK;
    fs::create_directories(dir.file("sdk/headers"));
    fs::create_directories(dir.file("sdk/src"));
    // File by file: the build's SDK may be read-only, and the copy must be removable.
    for (const auto& entry : fs::recursive_directory_iterator(sdk / "src")) {
        const fs::path copy = dir.file("sdk") / fs::relative(entry.path(), sdk);
        if (entry.is_directory()) {
            fs::create_directories(copy);
        } else {
            fs::copy_file(entry.path(), copy);
            fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        }
    }
    fs::copy_file(sdk / "LICENSE", dir.file("sdk/LICENSE"));
    std::string header = "#pragma once\nnamespace vr {\n";
    for (const std::string& version : declared) {
        const std::string interface = version.substr(0, version.rfind('_'));
        header += "static const char* const " + interface + "_Version = \"" + version + "\";\n";
    }
    header += "}\n";
    dir.write("sdk/headers/openvr.h", header);
}

TEST(SdkVersionGuard, ConfigureTakesOnlyTheInterfaceVersionsTheSystemSpeaks) {
    const std::vector<SdkCase> rows = {
        {"the versions built for",
         {"IVRSystem_022", "IVRSettings_003", "IVRApplications_007"},
         true,
         ""},
        {"a newer system interface",
         {"IVRSystem_023", "IVRSettings_003", "IVRApplications_007"},
         false,
         "IVRSystem_023, IVRSettings_003, IVRApplications_007"},
        {"an older settings interface",
         {"IVRSystem_022", "IVRSettings_002", "IVRApplications_007"},
         false,
         "IVRSystem_022, IVRSettings_002, IVRApplications_007"},
        {"no settings interface",
         {"IVRSystem_022", "IVRApplications_007"},
         false,
         "IVRSystem_022, no IVRSettings version, IVRApplications_007"},
        {"an older applications interface",
         {"IVRSystem_022", "IVRSettings_003", "IVRApplications_006"},
         false,
         "IVRSystem_022, IVRSettings_003, IVRApplications_006"},
        {"no applications interface",
         {"IVRSystem_022", "IVRSettings_003"},
         false,
         "IVRSystem_022, IVRSettings_003, no IVRApplications version"},
        {"two system interfaces",
         {"IVRSystem_022", "IVRSystem_023", "IVRSettings_003", "IVRApplications_007"},
         false,
         "IVRSystem_022, IVRSystem_023, IVRSettings_003, IVRApplications_007"},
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
            EXPECT_NE(flat.find("exactly IVRSystem_022, IVRSettings_003, IVRApplications_007,"),
                      std::string::npos)
                << flat;
            EXPECT_NE(flat.find("OpenVR SDK 1.14.15 to 2.7.1"), std::string::npos) << flat;
        }
    }
}

}  // namespace
}  // namespace e2e
