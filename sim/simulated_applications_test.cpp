// The applications interface of the simulated runtime: its answers, its call log, its file.
#include <openvr.h>

#include <gtest/gtest.h>

#include <memory>

#include "manifest_platform.h"
#include "process.h"
#include "simulated_runtime.h"

namespace vrsim {
namespace {

using nlohmann::json;

/// A connected runtime with a folder that holds one manifest: "app.key", a dashboard overlay
/// whose program is "prog" beside it, and "plain.key", which is not an overlay.
class Applications : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the manifest is written, neither of the programs, so the tests rely on a manifest
        // being accepted without them. Its relative "prog" is expected back as the full path
        // beside the manifest. A brace list of pairs that start with a string becomes a JSON
        // object, other lists become arrays.
        manifest_ =
            dir_.write("app.vrmanifest",
                       json{{"applications",
                             {{{"app_key", "app.key"},
                               {manifestBinaryPathMember(), "prog"},
                               {"is_dashboard_overlay", true},
                               {"strings", {{"en_us", {{"name", "App"}}}}}},
                              {{"app_key", "plain.key"}, {manifestBinaryPathMember(), "plain"}}}}}
                           .dump());
    }

    void connect() {
        // Assigning a new runtime destroys the previous one, so a second call in a test starts a
        // fresh run; applications_ is invalid from here until it is set again below.
        runtime_ = std::make_unique<SimulatedRuntime>(Scenario{});
        // The log and the registry's file are set up before connecting, so that the connection and
        // the calls after it find them in place.
        runtime_->callLog().keepInMemory();
        if (keepIn_) {
            runtime_->keepApplicationsIn(*keepIn_);
        }
        ASSERT_EQ(runtime_->connect(vr::VRApplication_Utility), vr::VRInitError_None);
        applications_ =
            static_cast<vr::IVRApplications*>(runtime_->findInterface(vr::IVRApplications_Version));
        ASSERT_NE(applications_, nullptr);
    }

    // Leaves one AddApplicationManifest entry in the log, which tests that count entries must
    // allow for.
    void connectWithManifestAdded() {
        connect();
        ASSERT_EQ(applications_->AddApplicationManifest(manifest_.c_str()),
                  vr::VRApplicationError_None);
    }

    /// The calls after the connection, without time or thread.
    std::vector<json> calls() const {
        std::vector<json> found;
        // Time and thread differ from run to run, so they are taken out to let entries be compared
        // whole. Each entry is a copy, so the log keeps its own.
        for (json call : runtime_->callLog().calls()) {
            call.erase("t_ms");
            call.erase("thread");
            if (call["call"] != "VR_Init") {
                found.push_back(call);
            }
        }
        return found;
    }

    // Declared before runtime_ and so destroyed after it: the registry's file may lie in this
    // folder.
    e2e::TempDir dir_;
    std::string manifest_;
    // Set before connect() to keep the registry in this file; without a value connect() names no
    // file.
    std::optional<std::string> keepIn_;
    std::unique_ptr<SimulatedRuntime> runtime_;
    // Belongs to runtime_ and stays usable after a disconnect, until the runtime is replaced.
    vr::IVRApplications* applications_ = nullptr;
};

struct StringRead {
    const char* name;
    const char* appKey;
    int32_t prop;
    uint32_t bufferSize;
    // Counts the terminator, and is the needed size also when the buffer is too small; 0 for the
    // other errors.
    uint32_t expectedResult;
    vr::EVRApplicationError expectedError;
    std::string expectedBuffer;  // what the buffer holds afterwards, from a fill of '#'
};

TEST_F(Applications, StringPropertyReads) {
    connectWithManifestAdded();
    const std::string binary = dir_.file("prog");
    const auto binarySize = static_cast<uint32_t>(binary.size() + 1);
    // The expected buffers that hold a zero byte are built so that it counts towards their length.
    // In the first row "App" and its terminator take 4 of 6 bytes, and the two '#' left show that
    // nothing is written past them. In the failing rows the fill has to survive whole.
    const std::vector<StringRead> rows = {
        {"name", "app.key", vr::VRApplicationProperty_Name_String, 6, 4,
         vr::VRApplicationError_None, std::string("App\0##", 6)},
        {"name exactly fits", "app.key", vr::VRApplicationProperty_Name_String, 4, 4,
         vr::VRApplicationError_None, std::string("App\0", 4)},
        {"no name in the manifest", "plain.key", vr::VRApplicationProperty_Name_String, 2, 1,
         vr::VRApplicationError_None, std::string("\0#", 2)},
        {"buffer too small", "app.key", vr::VRApplicationProperty_Name_String, 3, 4,
         vr::VRApplicationError_BufferTooSmall, "###"},
        {"size query", "app.key", vr::VRApplicationProperty_BinaryPath_String, 0, binarySize,
         vr::VRApplicationError_BufferTooSmall, ""},
        {"binary path", "app.key", vr::VRApplicationProperty_BinaryPath_String, binarySize,
         binarySize, vr::VRApplicationError_None, binary + std::string(1, '\0')},
        {"working directory", "app.key", vr::VRApplicationProperty_WorkingDirectory_String,
         static_cast<uint32_t>(dir_.path().size() + 1),
         static_cast<uint32_t>(dir_.path().size() + 1), vr::VRApplicationError_None,
         dir_.path() + std::string(1, '\0')},
        {"unknown application", "other.key", vr::VRApplicationProperty_Name_String, 4, 0,
         vr::VRApplicationError_UnknownApplication, "####"},
        {"a boolean property", "app.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, 4, 0,
         vr::VRApplicationError_InvalidParameter, "####"},
        {"an unnamed property", "app.key", 5, 4, 0, vr::VRApplicationError_InvalidParameter,
         "####"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char> buffer(row.bufferSize, '#');
        // Starts with a code that no row expects, so a call that leaves it unset is caught.
        vr::EVRApplicationError error = vr::VRApplicationError_IPCFailed;
        EXPECT_EQ(applications_->GetApplicationPropertyString(
                      row.appKey, static_cast<vr::EVRApplicationProperty>(row.prop),
                      row.bufferSize > 0 ? buffer.data() : nullptr, row.bufferSize, &error),
                  row.expectedResult);
        EXPECT_EQ(error, row.expectedError);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.expectedBuffer);
    }
}

TEST_F(Applications, BooleanPropertyAndStateReads) {
    connectWithManifestAdded();
    vr::EVRApplicationError error = vr::VRApplicationError_IPCFailed;
    EXPECT_TRUE(applications_->GetApplicationPropertyBool(
        "app.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_None);
    // plain.key's manifest entry has no is_dashboard_overlay, which reads as false with no error
    // rather than as a missing property.
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "plain.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_None);
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "other.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_UnknownApplication);
    // A string property asked for through the boolean call is refused, though the application
    // exists and has it.
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "app.key", vr::VRApplicationProperty_Name_String, &error));
    EXPECT_EQ(error, vr::VRApplicationError_InvalidParameter);
    EXPECT_TRUE(applications_->IsApplicationInstalled("plain.key"));
    EXPECT_FALSE(applications_->IsApplicationInstalled("other.key"));
    // A null key has to be answered like an unknown one instead of crashing.
    EXPECT_FALSE(applications_->IsApplicationInstalled(nullptr));
}

TEST_F(Applications, EveryCallIsLoggedWithItsArgumentsByNameAndItsResult) {
    connect();
    const char* path = manifest_.c_str();
    applications_->AddApplicationManifest(path, true);
    applications_->IsApplicationInstalled("app.key");
    applications_->SetApplicationAutoLaunch("app.key", true);
    // A refused call is logged as well, with its non-zero result.
    applications_->SetApplicationAutoLaunch("plain.key", true);
    applications_->GetApplicationAutoLaunch("app.key");
    char buffer[64];
    // The error argument is left out here and in the next call, which the log shows as error_arg
    // false.
    applications_->GetApplicationPropertyString("app.key", vr::VRApplicationProperty_Name_String,
                                                buffer, sizeof buffer);
    applications_->GetApplicationPropertyBool("app.key",
                                              vr::VRApplicationProperty_IsDashboardOverlay_Bool);
    applications_->RemoveApplicationManifest(path);
    // The first removal has already taken the manifest out, so this one's result differs from 0.
    applications_->RemoveApplicationManifest(path);
    // Entries are compared whole: the order of members does not matter, the order of calls does,
    // and a member added to the log fails the test. The ids 0 and 60 are the two properties asked
    // for above, 64 is sizeof buffer, and 4 is "App" with its terminator.
    EXPECT_EQ(calls(),
              (std::vector<json>{
                  {{"call", "AddApplicationManifest"},
                   {"path", manifest_},
                   {"temporary", true},
                   {"result", 0}},
                  {{"call", "IsApplicationInstalled"}, {"app_key", "app.key"}, {"result", true}},
                  {{"call", "SetApplicationAutoLaunch"},
                   {"app_key", "app.key"},
                   {"auto_launch", true},
                   {"result", 0}},
                  {{"call", "SetApplicationAutoLaunch"},
                   {"app_key", "plain.key"},
                   {"auto_launch", true},
                   {"result", 108}},
                  {{"call", "GetApplicationAutoLaunch"}, {"app_key", "app.key"}, {"result", true}},
                  {{"call", "GetApplicationPropertyString"},
                   {"app_key", "app.key"},
                   {"prop", 0},
                   {"size", 64},
                   {"error_arg", false},
                   {"result", 4}},
                  {{"call", "GetApplicationPropertyBool"},
                   {"app_key", "app.key"},
                   {"prop", 60},
                   {"error_arg", false},
                   {"result", true}},
                  {{"call", "RemoveApplicationManifest"}, {"path", manifest_}, {"result", 0}},
                  {{"call", "RemoveApplicationManifest"}, {"path", manifest_}, {"result", 104}},
              }));
}

TEST_F(Applications, RegistryFileIsReadWhenKeptAndWrittenBackAtShutdown) {
    keepIn_ = dir_.file("apps.json");
    connectWithManifestAdded();
    ASSERT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_None);
    EXPECT_FALSE(std::filesystem::exists(*keepIn_)) << "written before the shutdown";
    runtime_->disconnect();
    // Parsed rather than compared as text, so layout and member order do not matter.
    const json written = json::parse(e2e::readFile(*keepIn_));
    EXPECT_EQ(written, runtime_->applicationRegistry().toJson());
    ASSERT_EQ(written["applications"].size(), 2u);
    // The manifest's order is kept, so the first entry is app.key, the one switched on above.
    EXPECT_EQ(written["applications"][0]["auto_launch"], true);

    // The next run's runtime sees what this one registered.
    connect();
    EXPECT_TRUE(applications_->IsApplicationInstalled("plain.key"));
    EXPECT_TRUE(applications_->GetApplicationAutoLaunch("app.key"));
    EXPECT_EQ(applications_->RemoveApplicationManifest(manifest_.c_str()),
              vr::VRApplicationError_None);
    runtime_->disconnect();
    // Removing the manifest takes both of its applications with it and leaves an empty array in
    // the file.
    EXPECT_EQ(json::parse(e2e::readFile(*keepIn_)), json::parse(R"({"applications": []})"));
}

TEST_F(Applications, CallsWithoutAConnectionAreViolationsAndFailAsIpc) {
    connectWithManifestAdded();
    // The runtime object lives on, so applications_ may still be called; just the connection is
    // gone.
    runtime_->disconnect();
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    EXPECT_EQ(applications_->AddApplicationManifest(manifest_.c_str()),
              vr::VRApplicationError_IPCFailed);
    EXPECT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_IPCFailed);
    EXPECT_FALSE(applications_->IsApplicationInstalled("app.key"));
    // Connected, this size query would return 4; now it returns 0 and the error tells why.
    EXPECT_EQ(applications_->GetApplicationPropertyString(
                  "app.key", vr::VRApplicationProperty_Name_String, nullptr, 0, &error),
              0u);
    EXPECT_EQ(error, vr::VRApplicationError_IPCFailed);
    const auto log = calls();
    // One entry from adding the manifest, one from the disconnect and one for each of the four
    // calls after it make 6, so the violations start at index 2.
    ASSERT_EQ(log.size(), 6u);
    for (size_t i = 2; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["call"], "violation") << log[i];
    }
}

}  // namespace
}  // namespace vrsim
