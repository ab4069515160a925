// Reading an application manifest, and what is said about one that cannot be read.
#include "register/app_manifest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/process.h"

namespace registrar {
namespace {

const char* const kMember = "binary_path_linux";

struct ReadRow {
    const char* name;
    std::string text;
    std::vector<std::string> keys;
    std::vector<std::optional<std::string>> binaries;
    std::vector<bool> overlays;
};

TEST(AppManifest, ReadsEachApplicationsKeyProgramAndOverlayFlag) {
    const std::vector<ReadRow> rows = {
        {"as the build writes it",
         R"({"source": "builtin", "applications": [{"app_key": "trackref.background",
             "launch_type": "binary", "binary_path_windows": "trackref.exe",
             "binary_path_linux": "trackref", "is_dashboard_overlay": true,
             "strings": {"en_us": {"name": "trackref", "description": "d"}}}]})",
         {"trackref.background"},
         {"trackref"},
         {true}},
        {"no applications", R"({"applications": []})", {}, {}, {}},
        {"two, the second without a program or a flag",
         R"({"applications": [{"app_key": "a", "binary_path_linux": "/opt/a",
             "is_dashboard_overlay": false}, {"app_key": "b"}]})",
         {"a", "b"},
         {"/opt/a", std::nullopt},
         {false, false}},
        {"program and flag of the wrong types",
         R"({"applications": [{"app_key": "a", "binary_path_linux": 5,
             "is_dashboard_overlay": "true"}]})",
         {"a"},
         {std::nullopt},
         {false}},
        {"only the other platform's program",
         R"({"applications": [{"app_key": "a", "binary_path_windows": "a.exe"}]})",
         {"a"},
         {std::nullopt},
         {false}},
        {"an empty program",
         R"({"applications": [{"app_key": "a", "binary_path_linux": ""}]})",
         {"a"},
         {std::nullopt},
         {false}},
        {"UTF-8 in the program's path",
         "{\"applications\": [{\"app_key\": \"a\", \"binary_path_linux\": \"J\xC3\xBCrgen/t\"}]}",
         {"a"},
         {"J\xC3\xBCrgen/t"},
         {false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ManifestReading reading = parseManifest(row.text, kMember);
        ASSERT_TRUE(reading.applications) << reading.fault;
        EXPECT_EQ(reading.fault, "");
        ASSERT_EQ(reading.applications->size(), row.keys.size());
        for (size_t i = 0; i < row.keys.size(); ++i) {
            const ManifestApplication& application = (*reading.applications)[i];
            EXPECT_EQ(application.appKey, row.keys[i]);
            EXPECT_EQ(application.binaryPath, row.binaries[i]);
            EXPECT_EQ(application.isDashboardOverlay, row.overlays[i]);
            EXPECT_EQ(reading.find(row.keys[i]), &application);
        }
        EXPECT_EQ(reading.find("other"), nullptr);
    }
}

struct FaultRow {
    const char* name;
    std::string text;
    std::string fault;
};

TEST(AppManifest, FaultsSayWhatIsWrong) {
    const std::string good = R"({"applications": [{"app_key": "a"}]})";
    const std::vector<FaultRow> rows = {
        {"byte-order mark", "\xEF\xBB\xBF" + good,
         "starts with a byte-order mark, and SteamVR reads a manifest only without one: save it "
         "as UTF-8 without a byte-order mark"},
        {"UTF-16, little end first", std::string("\xFF\xFE{\0", 4),
         "is saved as UTF-16: save it as UTF-8 without a byte-order mark"},
        {"UTF-16, big end first", std::string("\xFE\xFF\0{", 4),
         "is saved as UTF-16: save it as UTF-8 without a byte-order mark"},
        {"empty", "", "is not JSON (at byte 1)"},
        {"cut short", R"({"applications": [)", "is not JSON (at byte 19)"},
        {"trailing text", good + " x", "is not JSON (at byte 38)"},
        {"an array", "[]", "is not a JSON object"},
        {"no applications", R"({"source": "builtin"})", "has no \"applications\" array"},
        {"applications an object", R"({"applications": {"app_key": "a"}})",
         "has no \"applications\" array"},
        {"an entry not an object", R"({"applications": [{"app_key": "a"}, "b"]})",
         "has an entry applications[1] that is not an object"},
        {"an entry without app_key", R"({"applications": [{"binary_path_linux": "t"}]})",
         "has an entry applications[0] without a string \"app_key\""},
        {"app_key not a string", R"({"applications": [{"app_key": 1}]})",
         "has an entry applications[0] without a string \"app_key\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ManifestReading reading = parseManifest(row.text, kMember);
        EXPECT_FALSE(reading.applications);
        EXPECT_EQ(reading.fault, row.fault);
        EXPECT_EQ(reading.find("a"), nullptr);
    }
}

TEST(AppManifest, FilesThatAreNoManifest) {
    e2e::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.vrmanifest"));
    const std::string deep = std::string(kMaxManifestBytes / 2, '[');
    const std::string tooLarge = std::string(kMaxManifestBytes + 1, ' ');
    ASSERT_EQ(mkfifo(dir.file("fifo.vrmanifest").c_str(), 0600), 0);
    struct Row {
        const char* name;
        std::string path;
        std::string fault;
        bool notAManifest;
    };
    const std::vector<Row> rows = {
        {"missing", dir.file("none.vrmanifest"), "does not exist", false},
        {"a folder", dir.file("folder.vrmanifest"), "is not a file", true},
        // Opening one for reading would wait for a writer for ever.
        {"a FIFO", dir.file("fifo.vrmanifest"), "is not a file", true},
        // Read, it would never end.
        {"a device", "/dev/zero", "is not a file", true},
        {"one byte too large", dir.write("large.vrmanifest", tooLarge),
         "is larger than 64 KiB, which no manifest is", true},
        {"deeply nested, within the size", dir.write("deep.vrmanifest", deep),
         "is not JSON (at byte " + std::to_string(deep.size() + 1) + ")", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ManifestReading reading = readManifestFile(row.path, kMember);
        EXPECT_FALSE(reading.applications);
        EXPECT_EQ(reading.fault, row.fault);
        EXPECT_EQ(reading.notAManifest, row.notAManifest);
    }
    const std::string exact = std::string(R"({"applications": [{"app_key": "a"}]})") +
                              std::string(kMaxManifestBytes - 36, ' ');
    ASSERT_EQ(exact.size(), kMaxManifestBytes);
    const ManifestReading atTheLimit =
        readManifestFile(dir.write("exact.vrmanifest", exact), kMember);
    ASSERT_TRUE(atTheLimit.applications) << atTheLimit.fault;
    EXPECT_EQ(atTheLimit.applications->size(), 1u);
}

}  // namespace
}  // namespace registrar
