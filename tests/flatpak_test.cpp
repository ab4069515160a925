// trackref and its tools in a sandbox made the way Flatpak makes Flatpak Steam's (bubblewrap, as
// Flatpak itself uses): the home folder backed by the app's own folder, which is also seen at its
// real path; a /tmp and a /run/user of its own; a PID namespace of its own; the host's network.
// The simulated runtime stands in for Flatpak Steam's SteamVR, found through the path registry
// that Flatpak Steam's launcher has SteamVR write.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cmake/trackref_version.h"
#include "listen/loopback_service.h"
#include "register/register_build.h"
#include "tests/process.h"
#include "tests/scenario.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using nlohmann::json;
using testing_runtime::Scenario;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kFlatpakSteam = ".var/app/com.valvesoftware.Steam";

/// The path of `program` on the PATH; empty when there is none.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

json fromFile(const std::string& path) {
    try {
        return json::parse(readFile(path));
    } catch (const json::parse_error& error) {
        ADD_FAILURE() << path << ": " << error.what() << "\n" << readFile(path);
        return json();
    }
}

class FlatpakSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        E2E_SKIP_UNDER_LAUNCHER("Flatpak Steam is Linux's");
        bwrap_ = onPath("bwrap");
        if (bwrap_.empty()) {
            GTEST_SKIP() << "no bwrap (Debian's bubblewrap; scripts/setup installs it)";
        }
        fs::create_directories(app_ + "/.config/openvr");
        fs::create_directories(shared_);
        // Flatpak Steam's SteamVR writes its path registry where its launcher points
        // XDG_CONFIG_HOME.
        dir_.write("home/" + std::string(kFlatpakSteam) + "/.config/openvr/openvrpaths.vrpath",
                   pathRegistry(simulatedRuntimeDir(), app_ + "/.local/share/Steam").dump());
        // Unpacked where the sandbox sees it: under the home folder it has, the app's own.
        const std::string unpacked = app_ + "/Downloads/trackref";
        fs::create_directories(unpacked);
        for (const char* program : {"trackref", "trackref-register", "trackref-doctor"}) {
            copyBuiltProgram(program, unpacked);
        }
        fs::copy_file(fs::path(builtProgram("trackref")).parent_path() / kTrackrefManifestName,
                      fs::path(unpacked) / kTrackrefManifestName);
    }

    /// What every program here runs with: the simulated runtime's scenario, registry and settings
    /// in a folder both sides see, and the runtime found through the path registry alone.
    Environment environment() const {
        return {{"VR_OVERRIDE", ""},
                {"VR_CONFIG_PATH", ""},
                {"VR_LOG_PATH", ""},
                {"XDG_CONFIG_HOME", ""},
                {"HOME", home_},
                {"VRSIM_SCENARIO", shared_ + "/scenario.json"},
                {"VRSIM_APPS", shared_ + "/apps.json"},
                {"VRSIM_SETTINGS", shared_ + "/settings.json"}};
    }

    /// bwrap and its options: Flatpak Steam's sandbox, as its manifest asks (--persist=.,
    /// --share=network) and as Flatpak makes every sandbox.
    std::vector<std::string> sandbox() const {
        const std::string bin = fs::path(builtProgram("trackref")).parent_path().string();
        const std::string uid = std::to_string(getuid());
        return {bwrap_, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                // Private /tmp and /run, with a /run/user of its own.
                "--tmpfs", "/tmp", "--tmpfs", "/run", "--dir", "/run/user/" + uid,
                // What this test's build and runtime are, wherever they are (under /tmp, say).
                "--ro-bind", bin, bin, "--ro-bind", simulatedRuntimeDir(), simulatedRuntimeDir(),
                "--bind", shared_, shared_,
                // The home folder backed by the app's folder, which is seen at its real path too.
                "--bind", app_, home_, "--bind", app_, app_,
                // Its launcher's variables.
                "--setenv", "XDG_CONFIG_HOME", app_ + "/.config", "--setenv", "XDG_DATA_HOME",
                app_ + "/.local/share", "--setenv", "XDG_RUNTIME_DIR", "/run/user/" + uid,
                "--unshare-pid", "--die-with-parent"};
    }

    TempDir dir_;
    const std::string home_ = dir_.file("home");
    const std::string app_ = home_ + "/" + kFlatpakSteam;
    /// What the sandbox and this test both see: the runtime's files and what the steps wrote.
    const std::string shared_ = dir_.file("shared");
    std::string bwrap_;
};

// Inside the sandbox, as Flatpak Steam's user: install from the unpacked archive, set a hand's
// class, check. Outside it, on the host: the same trackref is seen running, and its reports
// arrive over the shared network.
TEST_F(FlatpakSandbox, InstallSetAHandAndCheckInsideWhileTheHostSeesTrackrefRun) {
    dir_.write("shared/scenario.json",
               Scenario().tracker(5, 1).tracker(6, 2).handClasses(3, nullptr).json().dump());
    const std::string installed = app_ + "/.local/share/trackref";
    // Each step's output and status into the shared folder; then the sandbox, and the trackref
    // started in it, stay until this test has looked from the host (at most 60 s).
    const std::string steps =
        "cd \"$HOME\"; "
        "step() { name=$1; shift; \"$@\" >\"" +
        shared_ + "/$name.out\" 2>&1; echo $? >\"" + shared_ +
        "/$name.status\"; }; "
        "step install Downloads/trackref/trackref-register install; "
        "step set-class " +
        installed +
        "/trackref-register set-class right 3; "
        "step doctor " +
        installed +
        "/trackref-doctor --json; "
        "touch \"" +
        shared_ +
        "/ready\"; "
        "i=0; while [ ! -e \"" +
        shared_ +
        "/done\" ] && [ $i -lt 600 ]; do sleep 0.1; "
        "i=$((i+1)); done";
    loopback::Service service(kLocalServicePort);
    ChildProcess inside("/bin/sh", {"-c", steps}, environment(), dir_.path(), StandardOutput::kFile,
                        sandbox());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(shared_ + "/ready"); }, 60s)) << inside.errors();

    const std::string registry = app_ + "/.config/openvr/openvrpaths.vrpath";
    EXPECT_EQ(readFile(shared_ + "/install.status"), "0\n") << readFile(shared_ + "/install.out");
    const std::string said = readFile(shared_ + "/install.out");
    EXPECT_EQ(said.rfind("Using Flatpak Steam's SteamVR (its path registry " + registry +
                             ").\nInstalled trackref " + kTrackrefVersion + " into " + installed +
                             " (4 files).\nRegistered trackref with SteamVR: " + installed +
                             "/trackref.vrmanifest\n",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("\nStarted trackref (process "), std::string::npos) << said;
    EXPECT_EQ(readFile(shared_ + "/set-class.status"), "0\n")
        << readFile(shared_ + "/set-class.out");

    const json checked = fromFile(shared_ + "/doctor.out");
    EXPECT_EQ(readFile(shared_ + "/doctor.status"), "0\n") << checked;
    EXPECT_EQ(checked["hands"]["left"]["index"], 5);
    EXPECT_EQ(checked["hands"]["right"]["index"], 6);
    EXPECT_EQ(checked["steamvr"]["steam"], "flatpak");
    EXPECT_EQ(checked["steamvr"]["settings_file"],
              app_ + "/.local/share/Steam/config/steamvr.vrsettings");
    EXPECT_EQ(checked["trackref"]["state"], "runs") << checked;
    EXPECT_TRUE(checked["trackref"]["process_id"].is_number_integer()) << checked;

    // The host: the registration points where the sandbox sees it, the trackref runs (the host
    // sees into the sandbox's PID namespace, so it has an id here too), and it reported both
    // hands over the host's network.
    ChildProcess outside("trackref-doctor", {"--json"}, environment(), dir_.path());
    ASSERT_TRUE(outside.waitForExit(20s));
    const json host = json::parse(outside.output());
    EXPECT_EQ(outside.exitCode(), 0) << outside.output();
    EXPECT_EQ(host["steamvr"]["steam"], "flatpak");
    EXPECT_EQ(host["trackref"]["state"], "runs");
    EXPECT_TRUE(host["trackref"]["process_id"].is_number_integer()) << host;
    ChildProcess status(installed + "/trackref-register", {"status"}, environment(), dir_.path());
    ASSERT_TRUE(status.waitForExit(20s));
    EXPECT_EQ(status.exitCode(), 0) << status.output();
    EXPECT_EQ(status.output(), "Using Flatpak Steam's SteamVR (its path registry " + registry +
                                   ").\ntrackref is registered with SteamVR: " + installed +
                                   "/trackref\nAuto-launch is on: SteamVR starts it each time it "
                                   "starts.\n");
    const auto reported = [&](int index, int role) {
        const json report = {{"openvr_class", 3}, {"openvr_id", index}, {"openvr_role", role}};
        for (const auto& request : service.requests()) {
            if (json::parse(request.body, nullptr, false) == report) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return reported(5, 1) && reported(6, 2); }, 20s));

    dir_.write("shared/done", "");
    EXPECT_TRUE(inside.waitForExit(20s));
}

}  // namespace
}  // namespace e2e
