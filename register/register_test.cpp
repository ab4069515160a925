// trackref-register end to end: the built program against the simulated runtime, whose registry
// of applications lives in a file (VRSIM_APPS) that every run reads and writes.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "cmake/trackref_version.h"
#include "register/register_build.h"
#include "tests/process.h"
#include "tests/trackref_run.h"

namespace e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// SteamVR runs, and asks its applications to quit a while after each connects: a trackref that
// trackref-register starts takes its lock, says so, and ends by itself.
const char* const kRunning = R"({"timeline": [{"at_ms": 3000, "events": [700]}]})";
// The line of an install that started trackref, its process id written as N.
const std::string kStarted =
    "Started trackref (process N): it reports from now on, until SteamVR quits.\n";
// Where a manifest names the program of the platform of the programs under test.
const char* const kBinaryPathMember =
    windowsPrograms() ? "binary_path_windows" : "binary_path_linux";
// What a run prints when its scenario is null. Tests compare the complete text, so a change to the
// wording of the connection failure has to be made here as well.
const std::string kNoRuntime =
    "trackref-register: cannot reach SteamVR: "
    "VRInitError_Init_NoServerForBackgroundApp (121): Not starting vrserver for background "
    "app. SteamVR is not running: start it, then run this again.\n";

/// `text` with every process id that it names written as N.
std::string withProcessIdsAsN(const std::string& text) {
    // Turns "process 4711" into "process N", so that expected texts can be compared whole although
    // the id differs from run to run. The pattern is static to be compiled once.
    static const std::regex processId("process [0-9]+");
    return std::regex_replace(text, processId, "process N");
}

// One run as the tests see it. The runtime's log is shared by trackref-register and the trackref
// it starts; Register::run divides it into `calls` and `trackrefCalls`. The exit code stays -1
// until the run has been read.
struct Outcome {
    int exitCode = -1;
    std::string output;
    std::string errors;
    /// What it printed, the process ids in it as they are.
    std::string rawOutput;
    /// What the program asked of the runtime, from its connection to its disconnection.
    std::vector<json> calls;
    /// What the trackref it started asked, after it.
    std::vector<json> trackrefCalls;

    /// The calls to the applications interface, each as its name and arguments.
    std::vector<json> applicationCalls() const {
        // Works on a copy of each call and drops the time and the thread, which differ between
        // runs. What is left can be compared as whole JSON values, while `calls` keeps the full
        // entries.
        std::vector<json> found;
        for (json call : calls) {
            if (call["call"] != "VR_Init" && call["call"] != "VR_Shutdown") {
                call.erase("t_ms");
                call.erase("thread");
                found.push_back(call);
            }
        }
        return found;
    }
    // Unlike applicationCalls, this keeps VR_Init and VR_Shutdown, so a test can check that a run
    // connected, and disconnected, without asking anything in between.
    std::vector<std::string> callNamesOnly() const { return callNames(calls); }
};

/// An application of another program, which no run of trackref-register may lose.
json otherApplication() {
    // Tests seed this next to trackref's entry and compare the registry as a whole afterwards, so
    // a run that altered a single member of it would fail them just as one that dropped it.
    return json{{"app_key", "other.app"},
                {"manifest", "/opt/other/other.vrmanifest"},
                {"binary_path", "/opt/other/other"},
                {"is_dashboard_overlay", true},
                {"auto_launch", true}};
}

/// A folder of trackref copies and the registry that SteamVR, simulated, keeps.
class Register : public ::testing::Test {
  protected:
    /// Lays out a copy of trackref in `folder`: the manifest as the build generated it and the
    /// program beside it. Returns the manifest's path.
    std::string copyOfTrackref(const std::string& folder) {
        // May be called again for a folder that exists: overwrite_existing then puts the generated
        // manifest back, where copy_file would otherwise throw. Files that a test added or
        // replaced by links are not cleared, which is why tests that spoil a copy remove the
        // folder first.
        fs::create_directories(dir_.file(folder));
        const std::string manifest = dir_.file(folder + "/" + kTrackrefManifestName);
        fs::copy_file(TRACKREF_MANIFEST_FILE, manifest, fs::copy_options::overwrite_existing);
        copyBuiltProgram("trackref", dir_.file(folder));
        return manifest;
    }
    /// The path of the copy's program as trackref-register and SteamVR name it.
    std::string programOf(const std::string& folder) const {
        // Only composes the path, without looking at the disk, so it also serves for copies that
        // do not exist, such as "gone" in the status rows.
        return printedPath(dir_.file(folder + "/" + programFileName("trackref")));
    }

    /// The environment of a run: SteamVR running on `scenario` (null: not running), its
    /// registry and settings in this test's folder, and a home folder of the test's own.
    Environment runtimeEnvironment(const char* scenario, const std::string& log) const {
        // The home folder lies inside the test's own folder. An install without --manifest puts
        // trackref's files under the home folder on Linux, so without this the tests would write
        // into the home of whoever runs them.
        fs::create_directories(homePath());
        Environment environment{{"VRSIM_APPS", registryPath()},
                                {"VRSIM_SETTINGS", settingsPath()},
                                {"VRSIM_CALL_LOG", log},
                                {"HOME", homePath()},
                                {"XDG_CONFIG_HOME", ""}};
        // The scenario reaches the simulated runtime as the path of a file, not as text. The file
        // name is fixed, so a later run of the same test replaces the scenario of the one before.
        environment.emplace_back("VRSIM_SCENARIO",
                                 scenario != nullptr ? dir_.write("scenario.json", scenario) : "");
        return environment;
    }

    /// Runs trackref-register (or the program at `program`) with SteamVR running on
    /// `scenario` (null: not running), and waits for the trackref it started, if any, to end
    /// with SteamVR's quit (unless `waitForTrackref` is false).
    Outcome run(const std::vector<std::string>& arguments, const char* scenario = kRunning,
                const std::string& program = "trackref-register",
                StandardOutput standardOutput = StandardOutput::kFile, bool waitForTrackref = true,
                const Environment& more = {}) {
        // A log of its own for each run, calls-0.jsonl, calls-1.jsonl and so on. A trackref left
        // running by an earlier run, when it was not waited for, thus cannot add its calls to a
        // later run's log.
        const std::string log = dir_.file("calls-" + std::to_string(runs_++) + ".jsonl");
        Environment environment = runtimeEnvironment(scenario, log);
        // Added behind the variables set above, such as those that lead the client library to
        // Flatpak Steam's path registry.
        environment.insert(environment.end(), more.begin(), more.end());
        ChildProcess child(program, arguments, environment, dir_.path(), standardOutput);
        Outcome done;
        // EXPECT and not ASSERT here, as a fatal assertion needs a function that returns void. A
        // run that hangs is reported after 40 seconds, and what follows still reads what there is.
        EXPECT_TRUE(child.waitForExit(std::chrono::seconds(40)));
        done.exitCode = child.exitCode();
        // Kept before the ids are replaced, because startedProcess has to read the real number.
        done.rawOutput = child.output();
        done.output = withProcessIdsAsN(done.rawOutput);
        done.errors = withProcessIdsAsN(child.errors());
        // The program's own connection ends before it starts trackref, whose connection ends at
        // SteamVR's quit.
        const auto split = [&](std::vector<json> calls) {
            // Cuts the log behind the first VR_Shutdown. From VR_Init, IsApplicationInstalled,
            // VR_Shutdown, VR_Init, VR_Shutdown the first three go to `calls` and the last two to
            // `trackrefCalls`. Without a VR_Shutdown, as after a failed VR_Init, all of them count
            // as the program's own.
            const auto end = std::find_if(calls.begin(), calls.end(), [](const json& call) {
                return call["call"] == "VR_Shutdown";
            });
            const auto after = end == calls.end() ? end : end + 1;
            done.calls.assign(calls.begin(), after);
            done.trackrefCalls.assign(after, calls.end());
        };
        // Reads the log anew at each call, since the started trackref goes on adding to it, and
        // fills both lists of `done` as a side effect. It holds once the last of trackref's calls
        // is its VR_Shutdown. A run that never reached the runtime may leave no log, which counts
        // as no calls.
        const auto trackrefEnded = [&] {
            split(fs::exists(log) ? readCallLog(log) : std::vector<json>());
            return !done.trackrefCalls.empty() &&
                   done.trackrefCalls.back()["call"] == "VR_Shutdown";
        };
        // Both streams are searched: when standard output cannot be written, an install says
        // "Started trackref" on standard error instead.
        const bool started =
            (done.output + done.errors).find("Started trackref") != std::string::npos;
        if (started && waitForTrackref) {
            EXPECT_TRUE(waitUntil(trackrefEnded, std::chrono::seconds(30)))
                << "the trackref it started did not end with SteamVR's quit";
        }
        // Called for its side effect. When no trackref was started, or it is not to be waited for,
        // nothing before this has filled the lists of calls.
        trackrefEnded();
        // Once connected, the program always disconnects: last, and nothing after it.
        if (done.calls.size() > 1) {
            // A single call is a VR_Init that failed, which is not followed by a shutdown, so this
            // starts at two calls. It stands in run() so that tests which go through here get the
            // check without asking for it.
            EXPECT_EQ(done.calls.back()["call"], "VR_Shutdown");
            for (const json& call : done.calls) {
                EXPECT_NE(call["call"], "violation") << call;
            }
        }
        return done;
    }

    std::string registryPath() const { return dir_.file("apps.json"); }
    std::string homePath() const { return dir_.file("home"); }
    std::string settingsPath() const { return dir_.file("settings.json"); }
    // Parsing throws when the file is missing or not JSON, which fails the test. Tests that expect
    // no file ask fs::exists instead.
    json settings() const { return json::parse(readFile(settingsPath())); }
    json registry() const { return json::parse(readFile(registryPath())); }
    // Replaces the whole file, so the rows of a table test start from the same state whatever the
    // row before them did.
    void seedRegistry(const json& registry) const { dir_.write("apps.json", registry.dump()); }

    // The complete entry the registry holds for trackref registered from `folder`. It is compared
    // member by member, so a new member in the simulated registry has to be added here. The copy
    // need not exist.
    json registered(const std::string& folder, bool autoLaunch) const {
        return json{{"app_key", kTrackrefAppKey},
                    {"manifest", printedPath(dir_.file(folder + "/" + kTrackrefManifestName))},
                    {"binary_path", programOf(folder)},
                    {"name", "trackref"},
                    {"is_dashboard_overlay", true},
                    {"auto_launch", autoLaunch}};
    }
    // JSON arrays compare in order, so the applications have to be given in the order in which the
    // registry holds them: the seeded ones first, then the one that an install added.
    json registryOf(const std::vector<json>& applications) const {
        return json{{"applications", applications}};
    }

    /// Installs the copy in `folder` and checks that it went well.
    void installCopy(const std::string& folder) {
        // A fatal assertion leaves only this helper, not the test that called it. The test goes on
        // after a failed install and may report follow-on failures; the first one is the one to
        // read.
        const Outcome installed = run({"install", "--manifest", copyOfTrackref(folder)});
        ASSERT_EQ(installed.exitCode, 0) << installed.errors;
    }

    TempDir dir_;
    // Counts the runs of one test; it only serves to name their logs.
    int runs_ = 0;
};

// Covers the path without --manifest from start to end: the files copied on Linux, the text, the
// registry, and the exact calls with their arguments.
TEST_F(Register, FreshInstallRegistersTheManifestBesideTheProgramAndTurnsAutoLaunchOn) {
    // A copy of the program itself, so that "beside the program" cannot mean the build folder
    // or the working folder; in a folder whose name is not ASCII and holds an apostrophe, as a
    // user may name it.
    const std::string folder = "J\u00fcrgen's VR tools";
    const std::string manifest = copyOfTrackref(folder);
    const std::string program = copyBuiltProgram("trackref-register", dir_.file(folder));

    // Run without --manifest, so the program has to find the manifest by its own location. The
    // three files it then reports on Linux are what the folder holds: the manifest, trackref and
    // trackref-register.
    const Outcome installed = run({"install"}, kRunning, program);
    EXPECT_EQ(installed.exitCode, 0) << installed.errors;
    EXPECT_EQ(installed.errors, "");
    // On Linux the copy's files go into the one folder where trackref is installed; on Windows
    // the installer puts the folder in place, and a copy registers where it is.
    const std::string installed_at = windowsPrograms() ? folder : "home/.local/share/trackref";
    const std::string copied = windowsPrograms()
                                   ? ""
                                   : "Installed trackref " + std::string(kTrackrefVersion) +
                                         " into " + dir_.file(installed_at) + " (3 files).\n";
    EXPECT_EQ(installed.output,
              copied + "Registered trackref with SteamVR: " +
                  printedPath(dir_.file(installed_at + "/" + kTrackrefManifestName)) +
                  "\nSteamVR will start " + programOf(installed_at) + " each time it starts.\n" +
                  kStarted);
    EXPECT_EQ(registry(), registryOf({registered(installed_at, true)}));
    // That trackref, started, connected as trackref does.
    ASSERT_FALSE(installed.trackrefCalls.empty());
    // The application type tells the two connections apart: trackref-register connects with 4, the
    // trackref it started with 3. Finding a 3 here shows that the split of the log put the right
    // calls on each side.
    EXPECT_EQ(installed.trackrefCalls.front()["app_type"], 3);
    ASSERT_FALSE(installed.calls.empty());
    EXPECT_EQ(installed.calls.front()["call"], "VR_Init");
    EXPECT_EQ(installed.calls.front()["app_type"], 4) << "not a utility application";
    // The order matters as much as the calls: ask whether trackref is known, add the manifest for
    // good and not temporarily, turn auto-launch on, then read back which program SteamVR would
    // start. The last result is the length of that path plus one for the terminating null, so a
    // path of 40 bytes gives 41.
    EXPECT_EQ(
        installed.applicationCalls(),
        (std::vector<json>{
            {{"call", "IsApplicationInstalled"}, {"app_key", kTrackrefAppKey}, {"result", false}},
            {{"call", "AddApplicationManifest"},
             {"path", printedPath(dir_.file(installed_at + "/" + kTrackrefManifestName))},
             {"temporary", false},
             {"result", 0}},
            {{"call", "SetApplicationAutoLaunch"},
             {"app_key", kTrackrefAppKey},
             {"auto_launch", true},
             {"result", 0}},
            {{"call", "GetApplicationPropertyString"},
             {"app_key", kTrackrefAppKey},
             {"prop", 13},
             {"size", 1024},
             {"error_arg", true},
             {"result", programOf(installed_at).size() + 1}},
        }));
}

// Guards that install can be repeated: the second run may ask SteamVR, but not change it.
TEST_F(Register, InstallTwiceChangesNothingTheSecondTime) {
    const std::string manifest = copyOfTrackref("trackref");
    // run() waits until the trackref started here has ended. That is why the second install starts
    // one again and prints kStarted, and does not report one that runs already.
    ASSERT_EQ(run({"install", "--manifest", manifest}).exitCode, 0);
    // Kept as text and not as JSON, so that a rewrite of the file with the same content in another
    // form would show as well.
    const std::string before = readFile(registryPath());

    const Outcome again = run({"install", "--manifest", manifest});
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(again.output, "trackref is already registered with SteamVR from " +
                                printedPath(manifest) + ", with auto-launch on: nothing to do.\n" +
                                kStarted);
    EXPECT_EQ(readFile(registryPath()), before);
    // Lists the calls that only read. A call under another name fails the test, so a new query in
    // install has to be added here.
    for (const json& call : again.applicationCalls()) {
        EXPECT_TRUE(call["call"] == "IsApplicationInstalled" ||
                    call["call"] == "GetApplicationPropertyString" ||
                    call["call"] == "GetApplicationAutoLaunch")
            << "the second install changed something: " << call;
    }
}

// The same copy is registered, but its auto-launch is off, as a user may have set it.
TEST_F(Register, InstallTurnsAutoLaunchBackOnForTheSameCopy) {
    const std::string manifest = copyOfTrackref("trackref");
    seedRegistry(registryOf({registered("trackref", false)}));
    const Outcome installed = run({"install", "--manifest", manifest});
    EXPECT_EQ(installed.exitCode, 0) << installed.errors;
    EXPECT_EQ(installed.output, "trackref was registered with SteamVR from " +
                                    printedPath(manifest) +
                                    ", with auto-launch off: turned it on.\nSteamVR will start " +
                                    programOf("trackref") + " each time it starts.\n" + kStarted);
    EXPECT_EQ(registry(), registryOf({registered("trackref", true)}));
    // No manifest is removed or added, as the registration is already right. The last call reads
    // back the program that SteamVR will start, which the output then names.
    EXPECT_EQ(callNames(installed.applicationCalls()),
              (std::vector<std::string>{"IsApplicationInstalled", "GetApplicationPropertyString",
                                        "GetApplicationAutoLaunch", "SetApplicationAutoLaunch",
                                        "GetApplicationPropertyString"}));
}

// One older registration: the folder its manifest came from, and what the runtime answers when
// install asks it to remove that manifest.
struct OlderCopy {
    const char* name;
    /// Where the older copy's manifest was registered from.
    std::string manifestFolder;
    int removeResult;
};

// Install looks for the older manifest beside the older program, whose path SteamVR reports. In
// the second row the manifest was registered from "elsewhere", so removing the one in "old" gives
// 104, an unknown application. Install has to go on all the same.
TEST_F(Register, InstallOverAnOlderCopyAtAnotherPathRemovesItsManifestFirst) {
    const std::vector<OlderCopy> rows = {
        {"its manifest beside its program", "old", 0},
        {"its manifest somewhere else", "elsewhere", 104},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        copyOfTrackref("old");
        json older = registered("old", true);
        // Only the manifest's path is changed; the program stays the one in "old". In the first
        // row this sets the path it had already.
        older["manifest"] =
            printedPath(dir_.file(row.manifestFolder + "/" + kTrackrefManifestName));
        seedRegistry(registryOf({older}));
        const std::string manifest = copyOfTrackref("new");

        const Outcome installed = run({"install", "--manifest", manifest});
        EXPECT_EQ(installed.exitCode, 0) << installed.errors;
        EXPECT_EQ(installed.output, "Registered trackref with SteamVR: " + printedPath(manifest) +
                                        " (in place of the copy at " + programOf("old") +
                                        ")\nSteamVR will start " + programOf("new") +
                                        " each time it starts.\n" + kStarted);
        // Only the new copy is left in both rows, also where the removal found nothing: adding the
        // new manifest takes over trackref's key.
        EXPECT_EQ(registry(), registryOf({registered("new", true)}));
        const auto calls = installed.applicationCalls();
        ASSERT_GE(calls.size(), 5u);
        // Index 3, because three queries come first: whether trackref is installed, its program
        // and its auto-launch. Both rows expect the same path, in "old", and differ only in the
        // result.
        EXPECT_EQ(
            calls[3],
            (json{{"call", "RemoveApplicationManifest"},
                  {"path", printedPath(dir_.file("old/" + std::string(kTrackrefManifestName)))},
                  {"result", row.removeResult}}));
        EXPECT_EQ(calls[4]["call"], "AddApplicationManifest");
        EXPECT_EQ(calls[4]["path"], printedPath(manifest));
    }
}

TEST_F(Register, UninstallTurnsAutoLaunchOffAndRemovesTheManifest) {
    installCopy("trackref");
    const std::string manifest = dir_.file("trackref/" + std::string(kTrackrefManifestName));
    const Outcome removed = run({"uninstall", "--manifest", manifest});
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(removed.output, "Removed trackref's registration from SteamVR (" +
                                  printedPath(manifest) + "); SteamVR no longer starts it.\n");
    EXPECT_EQ(registry(), registryOf({}));
    const auto calls = removed.applicationCalls();
    // Three queries as in install, then the two changes: auto-launch goes off while the
    // application is still registered, and the manifest is removed after that.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], (json{{"call", "SetApplicationAutoLaunch"},
                              {"app_key", kTrackrefAppKey},
                              {"auto_launch", false},
                              {"result", 0}}));
    EXPECT_EQ(calls[4], (json{{"call", "RemoveApplicationManifest"},
                              {"path", printedPath(manifest)},
                              {"result", 0}}));
}

// The program run is the one in "new", but the registered copy is the one in "old". The manifest
// to remove has to come from SteamVR's registration and not from the folder of the running
// program.
TEST_F(Register, UninstallFromAnotherCopyRemovesTheRegisteredOne) {
    installCopy("old");
    copyOfTrackref("new");
    // Without --manifest the program's own manifest is the one in "new", which must not end up in
    // the removal or in the output.
    const std::string program = copyBuiltProgram("trackref-register", dir_.file("new"));
    const Outcome removed = run({"uninstall"}, kRunning, program);
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(removed.output,
              "Removed trackref's registration from SteamVR (" +
                  printedPath(dir_.file("old/" + std::string(kTrackrefManifestName))) +
                  "); SteamVR no longer starts it.\n");
    EXPECT_EQ(registry(), registryOf({}));
}

TEST_F(Register, UninstallWhenNotInstalledSaysSoAndChangesNothing) {
    const json other = otherApplication();
    seedRegistry(registryOf({other}));
    const Outcome removed = run({"uninstall", "--manifest", copyOfTrackref("trackref")});
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(removed.output, "trackref is not registered with SteamVR: nothing to do.\n");
    // The first query already gives the answer, so nothing else is asked. The exit code is 0, as
    // the state the user wants is reached.
    EXPECT_EQ(callNames(removed.applicationCalls()),
              std::vector<std::string>{"IsApplicationInstalled"});
    EXPECT_EQ(registry(), registryOf({other}));
}

// The system takes a ".." after a link from the folder the link leads to; so does every command,
// and all of them judge the one manifest that the path names.
TEST_F(Register, ManifestPathIsTakenAsTheSystemResolvesIt) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "Windows takes a \"..\" before the links, in its own paths as here";
    }
    // h/link leads to real/inner: h/link/../trackref is real/trackref, not h/trackref, another
    // copy.
    const std::string manifest = copyOfTrackref("real/trackref");
    copyOfTrackref("h/trackref");
    fs::create_directories(dir_.file("real/inner"));
    fs::create_directory_symlink(dir_.file("real/inner"), dir_.file("h/link"));
    // Joined as text, so that the ".." reaches the program as it stands. A path taken apart and
    // normalised here would already have turned into h/trackref, the wrong copy.
    const std::string named = dir_.file("h/link/../trackref/") + kTrackrefManifestName;
    struct Step {
        const char* command;
        std::string output;
        std::vector<json> after;
    };
    // Names the resolved folder. The outputs below do so too, which shows that the path given on
    // the command line is not what gets registered.
    const json mine = registered("real/trackref", true);
    // The steps build on each other: status reads what install left, and uninstall removes it. The
    // registry is deliberately not seeded in between.
    const std::vector<Step> steps = {
        {"install",
         "Registered trackref with SteamVR: " + manifest + "\nSteamVR will start " +
             programOf("real/trackref") + " each time it starts.\n" + kStarted,
         {mine}},
        {"status",
         "trackref is registered with SteamVR: " + programOf("real/trackref") +
             "\nAuto-launch is on: SteamVR starts it each time it starts.\n",
         {mine}},
        {"uninstall",
         "Removed trackref's registration from SteamVR (" + manifest +
             "); SteamVR no longer starts it.\n",
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        const Outcome done = run({step.command, "--manifest", named});
        EXPECT_EQ(done.exitCode, 0) << done.errors;
        EXPECT_EQ(done.output, step.output);
        EXPECT_EQ(registry(), registryOf(step.after));
    }
}

// Each of these prints on standard output; when that cannot be written the run fails, and
// SteamVR's registry is left as the command made it, neither undone nor written into: what the
// command changed is said on standard error instead.
TEST_F(Register, OutputThatCannotBeWrittenIsAFailedExit) {
    E2E_SKIP_UNDER_LAUNCHER("it gives the programs a console of its own, not these descriptors");
    struct Output {
        const char* name;
        StandardOutput kind;
    };
    // One command with the registry before and after it. `after` is what the command itself
    // achieves, even though the run fails in the end.
    struct Row {
        std::vector<std::string> arguments;
        std::vector<json> before;
        std::vector<json> after;
        std::string changed;  // on standard error after the failure
    };
    const std::string manifest = copyOfTrackref("trackref");
    const json other = otherApplication();
    const json mine = registered("trackref", true);
    const std::vector<Row> rows = {
        {{"--help"}, {other}, {other}, ""},
        {{"--version"}, {other}, {other}, ""},
        {{"status", "--manifest", manifest}, {other, mine}, {other, mine}, ""},
        {{"status", "--manifest", manifest}, {other}, {other}, ""},  // otherwise 3
        {{"install", "--manifest", manifest},
         {other},
         {other, mine},
         "Registered trackref with SteamVR: " + printedPath(manifest) + "\nSteamVR will start " +
             programOf("trackref") + " each time it starts.\n" + kStarted},
        {{"uninstall", "--manifest", manifest},
         {other, mine},
         {other},
         "Removed trackref's registration from SteamVR (" + printedPath(manifest) +
             "); SteamVR no longer starts it.\n"},
    };
    // Three ways for standard output to fail, each met by all six rows. A write to a pipe without
    // a reader would by default end a process on Linux with a signal, so expecting exit code 1
    // also shows that the programs get past that.
    for (const Output output :
         {Output{"/dev/full", StandardOutput::kFull}, Output{"closed", StandardOutput::kClosed},
          Output{"a pipe with no reader", StandardOutput::kPipeWithNoReader}}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(output.name) + " " + testing::PrintToString(row.arguments));
            // The rows need their own starting state: the install row leaves trackref registered,
            // which the uninstall row expects, but the first row of the next kind does not.
            seedRegistry(registryOf(row.before));
            const Outcome done = run(row.arguments, kRunning, "trackref-register", output.kind);
            // Always 1, whatever the command would have returned: 0 for --help, 3 for status
            // without a registration.
            EXPECT_EQ(done.exitCode, 1);
            // The failure comes first and what was changed after it. For --help, --version and
            // status nothing follows, as they leave SteamVR as it was.
            EXPECT_EQ(done.errors,
                      "trackref-register: cannot write to standard output\n" + row.changed);
            EXPECT_EQ(registry(), registryOf(row.after));
        }
    }
}

// A registry and what status makes of it, as exit code and complete text.
struct StatusRow {
    const char* name;
    std::vector<json> registry;
    int exitCode;
    std::string output;
};

// The exit code answers whether SteamVR starts trackref: 0 when it does, even if that is another
// copy, and 3 when it does not, for whatever reason. Remarks about another copy are added to the
// text without changing the code.
TEST_F(Register, StatusInEachState) {
    const std::string manifest = copyOfTrackref("here");
    copyOfTrackref("there");
    std::vector<StatusRow> rows = {
        {"not registered",
         {},
         3,
         "trackref is not registered with SteamVR, so SteamVR does not start it: run "
         "\"trackref-register install\".\n"},
        {"registered, auto-launch on",
         {registered("here", true)},
         0,
         "trackref is registered with SteamVR: " + programOf("here") +
             "\nAuto-launch is on: SteamVR starts it each time it starts.\n"},
        {"registered, auto-launch off",
         {registered("here", false)},
         3,
         "trackref is registered with SteamVR: " + programOf("here") +
             "\nAuto-launch is off: SteamVR does not start it; run \"trackref-register "
             "install\" to turn it on.\n"},
        {"another copy registered",
         {registered("there", true)},
         0,
         "trackref is registered with SteamVR: " + programOf("there") +
             "\nAuto-launch is on: SteamVR starts it each time it starts.\nThat is not this "
             "copy (" +
             programOf("here") +
             "): run \"trackref-register install\" here to register this one instead.\n"},
        {"the registered program is gone",
         {registered("gone", true)},
         3,
         "trackref is registered with SteamVR: " + programOf("gone") +
             "\nThat file does not exist, so SteamVR does not start it: run \"trackref-register "
             "install\" from trackref's new folder.\nThat is not this copy (" +
             programOf("here") +
             "): run \"trackref-register install\" here to register this one instead.\n"},
    };
    if (!windowsPrograms()) {
        // As a distribution's package or `cmake --install` puts a program.
        json packaged = registered("here", true);
        // The program has to exist, or status would report a missing file before it came to the
        // container. /usr/bin/env is there on practically every Linux system.
        packaged["binary_path"] = "/usr/bin/env";
        rows.push_back(
            {"the registered program is where SteamVR's container cannot start it",
             {packaged},
             3,
             "trackref is registered with SteamVR: /usr/bin/env\nSteamVR cannot start it, which "
             "is under /usr: SteamVR on Linux runs it in a container that hides /usr, /bin, /sbin, "
             "/lib, /lib32, /lib64, /libx32 and /etc; put trackref's folder under your home, for "
             "example ~/.local/share/trackref, and run \"trackref-register install\" from "
             "there.\nThat is not this copy (" +
                 programOf("here") +
                 "): run \"trackref-register install\" here to register this one instead.\n"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Status may run on any state, so each row brings its own. The same registry is expected
        // again at the end, since status only reads.
        seedRegistry(registryOf(row.registry));
        const Outcome shown = run({"status", "--manifest", manifest});
        EXPECT_EQ(shown.exitCode, row.exitCode) << shown.errors;
        EXPECT_EQ(shown.output, row.output);
        EXPECT_EQ(shown.errors, "");
        EXPECT_EQ(registry(), registryOf(row.registry));
    }
}

// A way for the connection to fail; a null scenario means that SteamVR does not run.
struct Unreachable {
    const char* name;
    const char* scenario;
    std::string message;
};

// Three failures for three commands make nine runs. The message is the same for all commands, as
// they connect through one function.
TEST_F(Register, SteamVrNotReachableIsOneLineNamingTheErrorAndExitOne) {
    const std::vector<Unreachable> rows = {
        {"not running", nullptr, kNoRuntime},
        {"no headset", R"({"init_error": 108})",
         "trackref-register: cannot reach SteamVR: VRInitError_Init_HmdNotFound (108): Hmd Not "
         "Found.\n"},
        {"a code without a name", R"({"init_error": 999})",
         "trackref-register: cannot reach SteamVR: an init error without a name (999).\n"},
    };
    // A complete copy, so that the checks which install makes before connecting pass and the
    // failure comes from the connection itself.
    const std::string manifest = copyOfTrackref("trackref");
    for (const auto& row : rows) {
        for (const char* command : {"install", "uninstall", "status"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + command);
            const Outcome refused = run({command, "--manifest", manifest}, row.scenario);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.errors, row.message);
            EXPECT_EQ(refused.output, "");
            // VR_Init and nothing after it: a connection that was never made is not shut down
            // either. Nor may the registry file appear, as nothing was changed.
            EXPECT_EQ(refused.callNamesOnly(), std::vector<std::string>{"VR_Init"});
            EXPECT_FALSE(fs::exists(registryPath()));
        }
    }
}

TEST_F(Register, RegistryFileTheRuntimeCannotReadIsLeftAsItIs) {
    // JSON that stops inside the array, as after a write that was cut short.
    dir_.write("apps.json", "{\"applications\": [");
    const Outcome refused = run({"status"});
    EXPECT_EQ(refused.exitCode, 1);
    // rfind with position 0 matches only at the very start, so this is a test for a prefix. The
    // line comes from the simulated runtime and continues with the parser's own words, which are
    // not compared.
    EXPECT_EQ(refused.errors.rfind("vrsim: " + printedPath(registryPath()) + ": not JSON", 0), 0u)
        << refused.errors;
    // The runtime runs: nothing tells the user to start it.
    EXPECT_EQ(refused.errors.substr(refused.errors.find('\n') + 1),
              "trackref-register: cannot reach SteamVR: VRInitError_Init_AppInfoInitFailed (114): "
              "App info manager init failed.\n");
    // Compared as text: a command that wrote an empty but valid registry over the damaged one
    // would lose what a user could still rescue.
    EXPECT_EQ(readFile(registryPath()), "{\"applications\": [");
}

TEST_F(Register, InstallWhoseChangeCannotBeSavedFailsAndTheRegistryStays) {
    // Another program's application is in the registry, so the comparison at the end also shows
    // that a failed save does not lose it.
    seedRegistry(registryOf({otherApplication()}));
    const std::string before = readFile(registryPath());
    // A folder where the runtime writes the new registry before renaming it over the old one.
    fs::create_directory(registryPath() + ".tmp");
    const std::string manifest = copyOfTrackref("trackref");
    const Outcome refused = run({"install", "--manifest", manifest});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
    const std::string runtimeSays = "vrsim: cannot write " + printedPath(registryPath()) + ".tmp: ";
    EXPECT_EQ(refused.errors.rfind(runtimeSays, 0), 0u) << refused.errors;
    // Skips the first line, in which the runtime gives the system's reason for the failed write.
    // The rest is the program's own message with the error that SteamVR returned.
    EXPECT_EQ(refused.errors.substr(refused.errors.find('\n') + 1),
              "trackref-register: SteamVR refused to add the manifest " + printedPath(manifest) +
                  ": VRApplicationError_IPCFailed (105)\n");
    EXPECT_EQ(readFile(registryPath()), before);
}

// SteamVR takes UTF-8 paths only, so this has to be refused before connecting. The call list is
// empty and the registry keeps its bytes.
TEST_F(Register, InstallFromAFolderWhoseNameIsNotUtf8IsRefusedAndTheRegistryStays) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "Windows names files in UTF-16: no folder name there is not UTF-8";
    }
    seedRegistry(registryOf({otherApplication()}));
    const std::string before = readFile(registryPath());
    // The byte E9 is an e with an acute accent in Latin-1. In UTF-8 it would open a sequence of
    // three bytes, but a slash follows it in the path, so the path is not valid UTF-8. The message
    // shows the byte as \xE9 and does not pass it on.
    const std::string folder = "Caf\xE9";
    const std::string manifest = copyOfTrackref(folder);
    const std::string program = dir_.file(folder + "/trackref-register");
    fs::copy_file(builtProgram("trackref-register"), program);
    // Run without --manifest, so the bad name comes from the program's own location and not from
    // the command line.
    const Outcome refused = run({"install"}, kRunning, program);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors,
              "trackref-register: " + dir_.path() + "/Caf\\xE9/" + kTrackrefManifestName +
                  " is not a UTF-8 path, and SteamVR takes only those: rename the folder, or move "
                  "trackref to one, whose path is UTF-8, then run this again.\n");
    EXPECT_EQ(readFile(registryPath()), before);
    EXPECT_TRUE(refused.calls.empty()) << "asked SteamVR all the same";
}

// A folder's name may hold anything a file system allows: on its way to the terminal, nothing
// in it may steer the terminal or hide what is written.
TEST_F(Register, PathsArePrintedTerminalSafe) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "Windows allows no control character in a file's name";
    }
    // ESC ] 0 ; begins the sequence that sets a terminal's title and BEL ends it. The last three
    // bytes are U+202E in UTF-8, which turns the direction of the text: E2 80 AE gives the bits of
    // 2, 00 and 2E. Printed raw, this name would retitle the window and reverse what follows it.
    const std::string folder = "tr\x1b]0;owned\x07\xe2\x80\xae";
    // The same name as it has to appear: control characters as \x with two digits, the direction
    // mark by its code point, and the plain characters between them unchanged.
    const std::string shownFolder = dir_.path() + "/tr\\x1B]0;owned\\x07\\u202E";
    const std::string manifest = copyOfTrackref(folder);
    const Outcome installed = run({"install", "--manifest", manifest});
    EXPECT_EQ(installed.exitCode, 0) << installed.errors;
    EXPECT_EQ(installed.output, "Registered trackref with SteamVR: " + shownFolder + "/" +
                                    kTrackrefManifestName + "\nSteamVR will start " + shownFolder +
                                    "/trackref each time it starts.\n" + kStarted);

    // With the program gone, status names the registered path on its way to the message about the
    // missing file. This checks the printing of a path that comes back from SteamVR, where the
    // install above got its path from the command line.
    fs::remove_all(dir_.file(folder));
    const Outcome shown = run({"status", "--manifest", copyOfTrackref("here")});
    EXPECT_EQ(shown.exitCode, 3);
    EXPECT_EQ(shown.output.rfind("trackref is registered with SteamVR: " + shownFolder +
                                     "/trackref\nThat file does not exist",
                                 0),
              0u)
        << shown.output;
}

// SteamVR on Linux checks the program from inside its container, and skips one in a folder
// that the container hides.
TEST_F(Register, InstallRefusesAProgramSteamVrsContainerCannotStart) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "SteamVR on Windows starts a program wherever it is";
    }
    // `place` changes a fresh copy so that its program ends up under /usr. The two texts are the
    // parts of the refusal that differ between the rows.
    struct Row {
        const char* name;
        std::function<void(const std::string& folder)> place;
        std::string program;   // as the refusal names it
        std::string resolved;  // after "which is under /usr"
    };
    const std::vector<Row> rows = {
        {"the program a link into /usr",
         [&](const std::string& folder) {
             // The path looks harmless, as it lies in the test's folder, and only following the
             // link shows /usr/bin/env.
             fs::remove(dir_.file(folder + "/trackref"));
             fs::create_symlink("/usr/bin/env", dir_.file(folder + "/trackref"));
         },
         "linked/trackref", " (as /usr/bin/env)"},
        {"the folder a link into /usr",
         [&](const std::string& folder) {
             // Here the folder is the link and the program's name is not: bin/env below the copy
             // leads to /usr/bin/env. Checking the last part of the path alone would miss it.
             json content = json::parse(readFile(dir_.file(folder + "/" + kTrackrefManifestName)));
             fs::create_directory_symlink("/usr/bin", dir_.file(folder + "/bin"));
             content["applications"][0][kBinaryPathMember] = "bin/env";
             dir_.write(folder + "/" + kTrackrefManifestName, content.dump());
         },
         "linked/bin/env", " (as /usr/bin/env)"},
        {"the manifest naming a program under /usr",
         [&](const std::string& folder) {
             json content = json::parse(readFile(dir_.file(folder + "/" + kTrackrefManifestName)));
             // An absolute path that is under /usr as written. Nothing has to be resolved, so the
             // refusal has no "(as ...)" part and `resolved` is empty.
             content["applications"][0][kBinaryPathMember] = "/usr/bin/env";
             dir_.write(folder + "/" + kTrackrefManifestName, content.dump());
         },
         "", ""},
    };
    seedRegistry(registryOf({otherApplication()}));
    const std::string before = readFile(registryPath());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away the links of the row before; copying a program over a link left in place
        // could otherwise write to the link's target.
        fs::remove_all(dir_.file("linked"));
        const std::string manifest = copyOfTrackref("linked");
        row.place("linked");
        const Outcome refused = run({"install", "--manifest", manifest});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "");
        // An empty `program` marks the row whose manifest names the absolute path; the other rows
        // name a path below the test's folder.
        const std::string program = row.program.empty() ? "/usr/bin/env" : dir_.file(row.program);
        EXPECT_EQ(refused.errors,
                  "trackref-register: SteamVR cannot start " + program + ", which is under /usr" +
                      row.resolved +
                      ": SteamVR on Linux runs it in a container that hides /usr, /bin, /sbin, "
                      "/lib, /lib32, /lib64, /libx32 and /etc; put trackref's folder under your "
                      "home, for example ~/.local/share/trackref, and run \"trackref-register "
                      "install\" from there. Or run \"" +
                      builtProgram("trackref-register") +
                      " install\" without --manifest: it installs trackref where SteamVR starts "
                      "it, and registers it there.\n");
        EXPECT_TRUE(refused.calls.empty()) << "asked SteamVR all the same";
        EXPECT_EQ(readFile(registryPath()), before);
    }
}

// Two installs and repeated status runs share one registry file. Either install may win, but the
// file has to be whole at all times and in the end hold exactly one trackref.
TEST_F(Register, InstallsOfTwoCopiesAtOnceLeaveOneWholeRegistration) {
    const std::string manifests[] = {copyOfTrackref("one"), copyOfTrackref("two")};
    const Environment environment{{"VRSIM_APPS", registryPath()},
                                  {"VRSIM_SCENARIO", dir_.write("scenario.json", kRunning)},
                                  {"VRSIM_CALL_LOG", ""}};
    // A trackref runs throughout, as SteamVR's would: the installs start none of their own (what
    // trackrefs started at one instant do, the lock's rows show), and leave it running.
    TrackrefProcess running(dir_, "running", Scenario().quitAt(120000));
    ASSERT_TRUE(waitUntil([&] { return running.running(); }, std::chrono::seconds(20)))
        << running.described();
    // Starts the command and returns at once, unlike run(), which waits for the end. The processes
    // have to overlap for this test to mean anything.
    const auto start = [&](const std::string& command, const std::string& manifest) {
        return std::make_unique<ChildProcess>(
            "trackref-register", std::vector<std::string>{command, "--manifest", manifest},
            environment, dir_.path());
    };
    // How the two installs interleave depends on timing, so a single round could pass by luck.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        seedRegistry(registryOf({otherApplication()}));
        const std::unique_ptr<ChildProcess> installs[] = {start("install", manifests[0]),
                                                          start("install", manifests[1])};
        // Meanwhile status reads the registry over and over: never a part of it. (Between two of
        // its calls an install may take the registration away, which it reports.)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A wait of zero milliseconds only asks whether the process has ended. Status runs one
        // after another until both installs are done; the deadline keeps an install that hangs
        // from holding the loop for ever.
        while (!(installs[0]->waitForExit(std::chrono::milliseconds(0)) &&
                 installs[1]->waitForExit(std::chrono::milliseconds(0))) &&
               std::chrono::steady_clock::now() < deadline) {
            const auto reader = start("status", manifests[0]);
            ASSERT_TRUE(reader->waitForExit(std::chrono::seconds(20)));
            // No signal ended it: -1 is the value for a process that exited by itself. The exit
            // code is left open, since status may meet trackref registered or not.
            EXPECT_EQ(reader->exitSignal(), -1);
            // Lines that begin with "vrsim:" come from the simulated runtime, for example when the
            // registry it reads is not JSON. One of them here would mean that a half-written file
            // was seen.
            EXPECT_EQ(reader->errors().find("vrsim:"), std::string::npos) << reader->errors();
        }
        for (const auto& install : installs) {
            ASSERT_TRUE(install->waitForExit(std::chrono::seconds(20)));
            // One may find the registration it is making taken away by the other, and say so.
            EXPECT_TRUE(install->exitCode() == 0 || install->exitCode() == 1) << install->errors();
            EXPECT_EQ(install->errors().find("vrsim:"), std::string::npos) << install->errors();
        }
        const json held = registry();
        // Two entries: the other program's and one trackref. Three would mean that both installs
        // stayed, and one that an install lost something it did not own.
        ASSERT_EQ(held["applications"].size(), 2u) << held;
        EXPECT_EQ(held["applications"][0], otherApplication());
        const json& trackref = held["applications"][1];
        // Finds out which copy won, so that the right install is checked below. The entry has to
        // equal that of one copy as a whole: a mix, such as the manifest of one with the program
        // of the other, fits neither.
        const bool first = trackref == registered("one", true);
        EXPECT_TRUE(first || trackref == registered("two", true)) << trackref;
        EXPECT_EQ(installs[first ? 0 : 1]->exitCode(), 0) << "registered by a run that failed";
        for (const auto& install : installs) {
            // An install that failed stops before the step that looks for a running trackref, so
            // the text is only asked of those that succeeded.
            if (install->exitCode() == 0) {
                EXPECT_NE(install->output().find("trackref runs already"), std::string::npos)
                    << install->output();
            }
        }
    }
    EXPECT_FALSE(running.ended()) << running.described();
}

// Manifest content that SteamVR refuses, and how the program explains it after the manifest's
// path.
struct BadManifest {
    const char* name;
    std::string content;
    std::string fault;
};

// SteamVR's own answer is just a number, so the program adds a line on what is wrong with the
// file. Both lines are expected, in this order.
TEST_F(Register, ManifestSteamVrCannotReadIsRefusedWith107AndTheOlderRegistrationStays) {
    const std::string good = readFile(TRACKREF_MANIFEST_FILE);
    const std::vector<BadManifest> rows = {
        {"a byte-order mark", "\xEF\xBB\xBF" + good,
         "starts with a byte-order mark, and SteamVR reads a manifest only without one: save it "
         "as UTF-8 without a byte-order mark."},
        {"bad JSON", good.substr(0, 40), "is not JSON (at byte 41)."},
    };
    copyOfTrackref("old");
    const json older = registryOf({registered("old", true)});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Seeded again for each row, so that the comparison at the end speaks for that row alone.
        seedRegistry(older);
        fs::remove_all(dir_.file("new"));
        const std::string manifest = copyOfTrackref("new");
        dir_.write("new/" + std::string(kTrackrefManifestName), row.content);
        const Outcome refused = run({"install", "--manifest", manifest});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(refused.errors, "trackref-register: SteamVR refused to add the manifest " +
                                      printedPath(manifest) +
                                      ": VRApplicationError_InvalidManifest (107)\n"
                                      "trackref-register: " +
                                      printedPath(manifest) + " " + row.fault + "\n");
        // No RemoveApplicationManifest among them. With a good manifest the older copy is removed
        // before the new one is added; with one that cannot be read it stays, because nothing
        // could take its place.
        EXPECT_EQ(
            callNames(refused.applicationCalls()),
            (std::vector<std::string>{"IsApplicationInstalled", "GetApplicationPropertyString",
                                      "GetApplicationAutoLaunch", "AddApplicationManifest"}));
        EXPECT_EQ(registry(), older);
    }
}

// All or nothing: the registration that SteamVR took before it refused the auto-launch is taken
// back, and an older copy's is put back.
TEST_F(Register, ApplicationThatIsNoDashboardOverlayGetsNoAutoLaunchAndNoRegistration) {
    // Only the state before differs, since the state after has to be the same one.
    struct Row {
        const char* name;
        std::vector<json> before;
    };
    copyOfTrackref("old");
    // The second row is the harder one: by the time SteamVR refuses the auto-launch, the older
    // copy's registration has already given way to the new one.
    const std::vector<Row> rows = {
        {"nothing registered before", {}},
        {"an older copy registered before", {registered("old", true)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        seedRegistry(registryOf(row.before));
        fs::remove_all(dir_.file("trackref"));
        const std::string manifest = copyOfTrackref("trackref");
        json content = json::parse(readFile(manifest));
        // The manifest stays valid and is added without complaint; the refusal comes one step
        // later, at the auto-launch.
        content["applications"][0]["is_dashboard_overlay"] = false;
        dir_.write("trackref/" + std::string(kTrackrefManifestName), content.dump());
        const Outcome refused = run({"install", "--manifest", manifest});
        EXPECT_EQ(refused.exitCode, 1);
        // Three lines: what SteamVR refused, why, and that the registration was undone. The reason
        // is taken from the manifest, as the error 108 alone does not tell it.
        EXPECT_EQ(refused.errors,
                  "trackref-register: SteamVR refused to turn on the auto-launch of " +
                      std::string(kTrackrefAppKey) +
                      ": VRApplicationError_InvalidApplication (108)\n"
                      "trackref-register: SteamVR starts by itself only an application whose "
                      "manifest says \"is_dashboard_overlay\": true, and " +
                      printedPath(manifest) +
                      " does not.\n"
                      "trackref-register: undid the registration of " +
                      printedPath(manifest) + ": SteamVR is as it was.\n");
        // The older entry has to return in full, with its own manifest path and with auto-launch
        // on.
        EXPECT_EQ(registry(), registryOf(row.before));
    }
}

TEST_F(Register, InstallRefusesWhatIsNoManifestWithoutReadingIt) {
    // A manifest that names a program that is not there, padded past the size of any manifest.
    copyOfTrackref("large");
    // Without its program this manifest would be refused for that reason, if it were read. The
    // expected message speaks of the size instead, which shows that the size is judged first.
    fs::remove(dir_.file("large/" + programFileName("trackref")));
    json large = json::parse(readFile(dir_.file("large/" + std::string(kTrackrefManifestName))));
    // 100 KiB of blanks leave the file valid JSON but put it over the limit of 64 KiB, 102400
    // against 65536 bytes.
    large["padding"] = std::string(100 * 1024, ' ');
    const std::string largeManifest =
        dir_.write("large/" + std::string(kTrackrefManifestName), large.dump());
    struct Row {
        const char* name;
        std::string manifest;
        std::string fault;
    };
    std::vector<Row> rows = {
        {"larger than 64 KiB", largeManifest, "is larger than 64 KiB, which no manifest is."},
    };
    if (!windowsPrograms()) {
        const std::string fifo = dir_.file("fifo.vrmanifest");
        // Nobody writes to this FIFO, so opening it for reading in the usual way would block until
        // the run's time is up. It has to be recognised by its kind before it is opened. /dev/zero
        // in the next row would open, but never end.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        rows.push_back({"a FIFO", fifo, "is not a file."});
        rows.push_back({"a device", "/dev/zero", "is not a file."});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome refused = run({"install", "--manifest", row.manifest});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.errors,
                  "trackref-register: " + printedPath(row.manifest) + " " + row.fault + "\n");
        EXPECT_TRUE(refused.calls.empty()) << "asked SteamVR all the same";
    }
}

// Uninstall turns auto-launch off first. When the removal then fails, that step has to be taken
// back, or a failed uninstall would still have changed SteamVR.
TEST_F(Register, UninstallThatCannotRemoveLeavesAutoLaunchAsItWas) {
    // Without a program path SteamVR cannot tell where the older copy lies, so uninstall falls
    // back on the manifest named on the command line.
    json nameless = registered("trackref", true);
    nameless["binary_path"] = "";
    // The registration came from a third folder, so the named manifest is not the registered one
    // and its removal gives 104.
    nameless["manifest"] = dir_.file("gone/" + std::string(kTrackrefManifestName));
    seedRegistry(registryOf({nameless}));
    const Outcome refused = run({"uninstall", "--manifest", copyOfTrackref("trackref")});
    EXPECT_EQ(refused.exitCode, 1);
    const std::string manifest = dir_.file("trackref/" + std::string(kTrackrefManifestName));
    EXPECT_EQ(refused.errors,
              "trackref-register: SteamVR refused to remove the manifest " + printedPath(manifest) +
                  ": VRApplicationError_UnknownApplication (104)\n"
                  "trackref-register: SteamVR names no program for " +
                  std::string(kTrackrefAppKey) +
                  ": name the manifest it was registered from with --manifest PATH.\n"
                  "trackref-register: undid turning off the auto-launch of " +
                  std::string(kTrackrefAppKey) + ": SteamVR is as it was.\n");
    // Auto-launch is on again, as in the seeded entry.
    EXPECT_EQ(registry(), registryOf({nameless}));
}

// Removing a manifest takes away all applications it registers. The older copy's manifest may
// therefore go only when trackref is known to be the one application in it, and otherwise stays
// with a line that says why.
TEST_F(Register, OlderCopysManifestIsRemovedOnlyWhenItRegistersTrackrefAlone) {
    const std::string oldManifest = dir_.file("old/" + std::string(kTrackrefManifestName));
    // `removed` tells whether the older manifest is to be removed, and `said` is the line printed
    // when it is left.
    struct Row {
        const char* name;
        std::function<void()> shape;  // of the older copy's manifest, once registered
        bool removed;
        std::string said;
    };
    const std::vector<Row> rows = {
        {"trackref alone", [] {}, true, ""},
        {"other applications too",
         [&] {
             json content = json::parse(readFile(oldManifest));
             // A copy of trackref's own entry under another key, so it is a complete application
             // and the key alone sets it apart.
             json other = content["applications"][0];
             other["app_key"] = "other.app";
             content["applications"].push_back(other);
             // The temporary stream is closed at the end of the statement, so the content is on
             // disk before the program runs.
             std::ofstream(oldManifest) << content.dump();
         },
         false,
         "Left " + printedPath(oldManifest) +
             " registered with SteamVR: it registers other applications too (other.app).\n"},
        {"unreadable", [&] { std::ofstream(oldManifest) << "{ not json"; }, false,
         "Left " + printedPath(oldManifest) +
             " registered with SteamVR: it is not JSON (at byte 4), so which other applications "
             "it registers is not known.\n"},
        {"gone", [&] { fs::remove(oldManifest); }, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Also brings back the manifest that the row before changed or deleted; copyOfTrackref
        // then lays out a whole one for `shape` to work on.
        fs::remove_all(dir_.file("old"));
        seedRegistry(registryOf({registered("old", true)}));
        copyOfTrackref("old");
        row.shape();
        const std::string manifest = copyOfTrackref("new");
        const Outcome installed = run({"install", "--manifest", manifest});
        EXPECT_EQ(installed.exitCode, 0) << installed.errors;
        EXPECT_EQ(installed.output,
                  row.said + "Registered trackref with SteamVR: " + printedPath(manifest) +
                      " (in place of the copy at " + programOf("old") + ")\nSteamVR will start " +
                      programOf("new") + " each time it starts.\n" + kStarted);
        // The fourth call is the first that changes something, after the three queries. It is the
        // removal where the older manifest goes, and the adding of the new one where it stays.
        EXPECT_EQ(callNames(installed.applicationCalls())[3],
                  row.removed ? "RemoveApplicationManifest" : "AddApplicationManifest");
        // Holds in all rows: even where the older manifest was left, trackref's key now belongs to
        // the new copy.
        EXPECT_EQ(registry(), registryOf({registered("new", true)}));
    }
}

// These faults can be seen in the manifest and its folder, so install refuses before it connects.
TEST_F(Register, InstallRefusesAManifestItCannotStandForWithoutAskingSteamVr) {
    struct Row {
        const char* name;
        std::function<void(const std::string& manifest)> spoil;
        std::string message;  // after the manifest's path
    };
    const std::vector<Row> rows = {
        {"another application's manifest",
         [&](const std::string& manifest) {
             json content = json::parse(readFile(manifest));
             // Valid in every other way, so the key alone is the reason. Without this check
             // install would register somebody else's application and then ask for an auto-launch
             // of trackref.
             content["applications"][0]["app_key"] = "other.app";
             std::ofstream(manifest) << content.dump();
         },
         std::string(" registers no application \"") + kTrackrefAppKey +
             "\": it is not trackref's manifest.\n"},
        {"the program is not beside it",
         [&](const std::string& manifest) {
             // Only the program goes and the manifest stays, as when a user copies the manifest
             // alone to another place.
             fs::remove(fs::path(manifest).parent_path() / programFileName("trackref"));
         },
         " names the program " + programOf("trackref") +
             ", which does not exist, and SteamVR drops an application whose program is gone: "
             "keep the manifest in trackref's folder.\n"},
        {"no program for this platform",
         [&](const std::string& manifest) {
             json content = json::parse(readFile(manifest));
             // Removes the member for the platform under test and leaves the other platform's in
             // place, so the message has to name the one that is missing here.
             content["applications"][0].erase(kBinaryPathMember);
             std::ofstream(manifest) << content.dump();
         },
         std::string(" names no program for this platform (\"") + kBinaryPathMember + "\").\n"},
        {"no manifest at all", [&](const std::string& manifest) { fs::remove(manifest); },
         " does not exist: name trackref's manifest with --manifest PATH.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row spoils its copy in another way, so the folder is made anew to keep the faults
        // apart.
        fs::remove_all(dir_.file("trackref"));
        const std::string manifest = copyOfTrackref("trackref");
        row.spoil(manifest);
        const Outcome refused = run({"install", "--manifest", manifest});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.errors, "trackref-register: " + printedPath(manifest) + row.message);
        EXPECT_TRUE(refused.calls.empty()) << "asked SteamVR all the same";
    }
}

// trackref-register copied away from trackref's folder finds no manifest beside itself.
TEST_F(Register, InstallWithNoManifestBesideTheProgramSaysSoWithoutAskingSteamVr) {
    // The folder holds nothing but the program. It is run without --manifest, and the advice
    // differs from that for a manifest named on the command line: it explains where the program
    // looks.
    fs::create_directories(dir_.file("lonely"));
    const std::string program = copyBuiltProgram("trackref-register", dir_.file("lonely"));
    const Outcome refused = run({"install"}, kRunning, program);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors,
              "trackref-register: " +
                  printedPath(dir_.file("lonely/" + std::string(kTrackrefManifestName))) +
                  " does not exist: this program registers the manifest beside itself; run the "
                  "trackref-register in trackref's folder, or name the manifest with --manifest "
                  "PATH.\n");
    EXPECT_TRUE(refused.calls.empty()) << "asked SteamVR all the same";
    EXPECT_FALSE(fs::exists(registryPath()));
}

// SteamVR runs and takes the connection, but lacks the interface, as an older SteamVR may.
TEST_F(Register, SteamVrWithoutTheApplicationsInterfaceIsReportedAndDisconnected) {
    const Outcome refused =
        run({"status"}, R"({"interfaces": ["IVRSystem_022", "IVRSettings_003"]})");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors,
              "trackref-register: SteamVR does not offer IVRApplications_007, which this program "
              "needs: update SteamVR, then run this again.\n");
    // The early return still disconnects, because the connection's scope closes on that path too.
    // Nothing else was asked of the runtime.
    EXPECT_EQ(refused.callNamesOnly(), (std::vector<std::string>{"VR_Init", "VR_Shutdown"}));
}

// A tracker of each hand, each with its own class, so that a hand's key given the other hand's
// class shows.
const char* const kTwoTrackers = R"({"devices": [
    {"index": 4, "manufacturer": "Acme", "class": 3, "role": 1},
    {"index": 6, "manufacturer": "Acme", "class": 5, "role": 2}]})";

// A set-class command, the key and value it has to write, and the complete text it prints.
struct ClassSet {
    std::vector<std::string> arguments;
    std::string key;
    int value;
    std::string output;
};

// The rows run in order on one settings file. The third finds the 3 that the first wrote for the
// left hand and says so, while the first two find their key not set.
TEST_F(Register, SetClassWritesTheHandsKeyThroughSteamVrsSettingsAndReadsItBack) {
    const std::string thatRole = "; a trackref that runs takes it within a second.\n";
    const std::vector<ClassSet> rows = {
        {{"set-class", "left", "3"},
         "left_tracker_class",
         3,
         "\"left_tracker_class\" is now 3 (generic tracker) in SteamVR's settings "
         "(\"velmora_tracker_settings\"); it was not set.\ntrackref takes for the left hand the "
         "device of class 3 that has the role 1 (left hand)" +
             thatRole},
        {{"set-class", "right", "--from-device", "6"},
         "right_tracker_class",
         5,
         "\"right_tracker_class\" is now 5 (display redirect), the class of index 6, in "
         "SteamVR's settings (\"velmora_tracker_settings\"); it was not set.\ntrackref takes for "
         "the right hand the device of class 5 that has the role 2 (right hand)" +
             thatRole},
        {{"set-class", "left", "--from-device", "6"},
         "left_tracker_class",
         5,
         "\"left_tracker_class\" is now 5 (display redirect), the class of index 6, in "
         "SteamVR's settings (\"velmora_tracker_settings\"); it was 3 (generic tracker).\n"
         "trackref takes for the left hand the device of class 5 that has the role 1 (left hand)" +
             thatRole +
             "Index 6 has the role 2 (right hand) now, not 1 (left hand): trackref takes it for "
             "the left hand only while it has that role.\n"},
    };
    // Grows with the rows like the settings file itself. After the third row it holds 5 for the
    // left hand and still 5 for the right, so a row that touched the other hand's key would show.
    json expected = json::object();
    for (const ClassSet& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        // With --from-device 6 the class is looked up: index 6 has the class 5, so 5 is written.
        // It has the role 2, which fits the right hand; for the left hand, role 1, the third row
        // expects an extra remark.
        const Outcome set = run(row.arguments, kTwoTrackers);
        EXPECT_EQ(set.exitCode, 0) << set.errors;
        EXPECT_EQ(set.errors, "");
        EXPECT_EQ(set.output, row.output);
        // Kept where a later connection reads it, under the hand's own key only.
        expected["velmora_tracker_settings"][row.key] = row.value;
        EXPECT_EQ(settings(), expected);
        // A single write for each command. The value is checked in the call as well as in the
        // file, so a correct file reached by way of a wrong write would not pass.
        const std::vector<json> writes = callsNamed(set.calls, "SetInt32");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0]["section"], "velmora_tracker_settings");
        EXPECT_EQ(writes[0]["key"], row.key);
        EXPECT_EQ(writes[0]["value"], row.value);
    }
}

// Four failures in a row: a device that is not there, a write that is refused, SteamVR not
// running, and settings that cannot be read. None may leave a new value behind.
TEST_F(Register, SetClassThatSteamVrRefusesOrCannotTellSaysWhyAndChangesNothing) {
    const Outcome noDevice = run({"set-class", "left", "--from-device", "9"}, kTwoTrackers);
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_EQ(noDevice.errors,
              "trackref-register: SteamVR has no device at index 9: trackref-doctor lists the "
              "devices it has.\n");
    // Without the device there is no class to write, so the command has to stop before the write.
    EXPECT_TRUE(callsNamed(noDevice.calls, "SetInt32").empty());

    // A folder where the runtime writes the new settings before renaming them over the old.
    fs::create_directory(settingsPath() + ".tmp");
    const Outcome refused = run({"set-class", "right", "3"}, kTwoTrackers);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
    // The runtime's own line about the failed write comes first and is skipped. The message ends
    // with the state that remains, here that the key is still not set.
    EXPECT_EQ(refused.errors.substr(refused.errors.find('\n') + 1),
              "trackref-register: SteamVR refused to write \"right_tracker_class\" in "
              "\"velmora_tracker_settings\": VRSettingsError_WriteFailed (2); it stays not set.\n");
    EXPECT_FALSE(fs::exists(settingsPath()));

    // The folder in the way is still there, but plays no part: without SteamVR the connection
    // fails before the settings are touched.
    const Outcome notRunning = run({"set-class", "right", "3"}, nullptr);
    EXPECT_EQ(notRunning.exitCode, 1);
    EXPECT_EQ(notRunning.errors, kNoRuntime);

    // A settings file that SteamVR cannot read: it runs, but takes no connection.
    fs::remove(settingsPath() + ".tmp");
    // A folder under the settings file's own name cannot be read as a file, so the runtime refuses
    // the connection with 118.
    fs::create_directory(settingsPath());
    const Outcome unreadable = run({"set-class", "right", "3"}, kTwoTrackers);
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.errors.find("trackref-register: cannot reach SteamVR: "
                                     "VRInitError_Init_SettingsInitFailed (118)"),
              std::string::npos)
        << unreadable.errors;
}

/// The process id after "Started trackref (process " in what a run printed; 0 when none.
pid_t startedProcess(const std::string& printed) {
    // Needs the raw output of a run. In the output prepared for comparison the id has become N,
    // which the pattern does not match, and the result would be 0.
    std::smatch found;
    static const std::regex started("Started trackref \\(process ([0-9]+)\\)");
    return std::regex_search(printed, found, started) ? std::stoi(found[1]) : 0;
}

bool processRuns(pid_t process) {
    // Signal 0 delivers nothing and only tells whether the process can be signalled. The test for
    // more than 0 comes first because kill with 0 addresses the caller's whole process group and
    // would succeed, so "none started" would read as running.
    return process > 0 && kill(process, 0) == 0;
}

/// An archive as a user unpacks it: the programs, the manifest; its trackref with `tail` added,
/// so that two such folders hold two versions of it.
class OnePlace : public Register {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the tests of this class need no
        // platform check of their own.
        if (windowsPrograms()) {
            GTEST_SKIP() << "on Windows the installer puts trackref's folder in place";
        }
    }
    std::string unpacked(const std::string& folder, const std::string& tail) {
        const std::string manifest = copyOfTrackref(folder);
        // Bytes behind the end of a Linux program are not loaded, so the copy runs as before but
        // differs as a file. An empty tail leaves it equal to the built one.
        std::ofstream(dir_.file(folder + "/trackref"), std::ios::app | std::ios::binary) << tail;
        copyBuiltProgram("trackref-doctor", dir_.file(folder));
        // Returns the program to run and not the manifest, as copyOfTrackref does. With
        // trackref-doctor the folder now holds four files, the number that an install from it
        // reports.
        return copyBuiltProgram("trackref-register", dir_.file(folder));
    }
    /// Flatpak Steam's path registry, and none of the host's: the runtime found through it
    /// alone, as by a user of Flatpak Steam.
    Environment flatpakSteamOnly() {
        const std::string steam = homePath() + "/.var/app/com.valvesoftware.Steam";
        // Lays out the folders that Flatpak Steam would have in the home folder, and in them a
        // path registry that leads to the simulated runtime.
        fs::create_directories(steam + "/.config/openvr");
        dir_.write("home/.var/app/com.valvesoftware.Steam/.config/openvr/openvrpaths.vrpath",
                   pathRegistry(simulatedRuntimeDir(), steam + "/.local/share/Steam").dump());
        // The caller has to pass these to run() as `more`; writing the path registry alone does
        // not select it.
        return {{"VR_OVERRIDE", ""}, {"VR_CONFIG_PATH", ""}, {"VR_LOG_PATH", ""}};
    }
    // The same file that flatpakSteamOnly writes, as an absolute path for the expected texts.
    std::string flatpakRegistry() const {
        return homePath() + "/.var/app/com.valvesoftware.Steam/.config/openvr/openvrpaths.vrpath";
    }
    // Where an install without --manifest puts trackref on Linux, unless the SteamVR in use is
    // Flatpak Steam's.
    std::string installedAt() const { return homePath() + "/.local/share/trackref"; }
};

// SteamVR asks trackref to quit long after the steps: the one started first is replaced.
const char* const kRunsLong = R"({"timeline": [{"at_ms": 30000, "events": [700]}]})";

// The life of one installation: put in place, repeated, upgraded, removed. Each step relies on the
// files, the registration and the running trackref of the one before.
TEST_F(OnePlace, InstallFromAnArchiveThenANewerOneOverItThenUninstall) {
    // The two differ in the program trackref alone, which is what lets the upgrade below report a
    // single file.
    const std::string older = unpacked("trackref-old", "older");
    const std::string newer = unpacked("trackref-new", "");
    const std::string at = installedAt();
    const std::string registration = "Registered trackref with SteamVR: " + at + "/" +
                                     kTrackrefManifestName + "\nSteamVR will start " + at +
                                     "/trackref each time it starts.\n";
    // Both the repeated install and the upgrade print this: the path of the installed folder does
    // not change, so the registration stays right even when the files are new.
    const std::string unchanged = "trackref is already registered with SteamVR from " + at + "/" +
                                  kTrackrefManifestName + ", with auto-launch on: nothing to do.\n";
    const std::string version = std::string("Installed trackref ") + kTrackrefVersion + " into ";

    // Not waited for, as the trackref started here has to be running when the next steps meet it.
    const Outcome first = run({"install"}, kRunsLong, older, StandardOutput::kFile, false);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(first.output, version + at + " (4 files).\n" + registration + kStarted);
    const pid_t olderTrackref = startedProcess(first.rawOutput);
    EXPECT_TRUE(processRuns(olderTrackref));

    // The same files again: nothing is copied, and the trackref that runs is left alone because it
    // is already the right one.
    const Outcome again = run({"install"}, kRunsLong, older, StandardOutput::kFile, false);
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(again.output, version + at + " (its files there were these already).\n" + unchanged +
                                "trackref runs already (process N): it goes on "
                                "reporting.\n");

    // One file differs, and it is the program that runs. It is replaced on disk, and the running
    // trackref gives way to a new one; otherwise the old version would go on until SteamVR quits.
    const Outcome upgrade = run({"install"}, kRunsLong, newer, StandardOutput::kFile, false);
    EXPECT_EQ(upgrade.exitCode, 0) << upgrade.errors;
    EXPECT_EQ(upgrade.output, version + at + " (1 file).\n" + unchanged +
                                  "Started trackref (process N), in place of the one that ran: "
                                  "it reports from now on, until SteamVR quits.\n");
    const pid_t newerTrackref = startedProcess(upgrade.rawOutput);
    EXPECT_NE(newerTrackref, olderTrackref);
    // Waits, since the end of a process may show a little later than the command that caused it.
    EXPECT_TRUE(waitUntil([&] { return !processRuns(olderTrackref); }, std::chrono::seconds(20)))
        << "the older trackref runs on";
    // The newer archive's trackref had nothing added, so it equals the built one. A leftover of
    // the older tail would show here.
    EXPECT_EQ(readFile(at + "/trackref"), readFile(builtProgram("trackref")));
    EXPECT_EQ(registry(), registryOf({registered("home/.local/share/trackref", true)}));

    // Run from the installed folder, so the program removes its own file while it runs. Linux
    // allows that: the file's content stays until the process ends.
    const Outcome removed = run({"uninstall"}, kRunsLong, at + "/trackref-register");
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(removed.output,
              "Removed trackref's registration from SteamVR (" + at + "/" + kTrackrefManifestName +
                  "); SteamVR no longer starts it.\nRemoved trackref's files from " + at +
                  ".\nThe trackref that runs (process N) goes on until "
                  "SteamVR quits.\n");
    EXPECT_FALSE(fs::exists(at));
    EXPECT_EQ(registry(), registryOf({}));
    // Uninstall leaves the running trackref alone, so the test ends it itself and waits for that,
    // to leave no process behind.
    kill(newerTrackref, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !processRuns(newerTrackref); }, std::chrono::seconds(20)));
}

// A complete archive, so that only the missing SteamVR can stop the install. The files are copied
// after the connection is made, not before, which the missing folder shows.
TEST_F(OnePlace, InstallWithoutSteamVrRunningChangesNothing) {
    const Outcome refused = run({"install"}, nullptr, unpacked("trackref-1", ""));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors, kNoRuntime);
    EXPECT_FALSE(fs::exists(installedAt()));
}

// Flatpak Steam's SteamVR sees of the home folder only Flatpak Steam's own folder: trackref goes
// there, and the trackref started finds the same SteamVR.
TEST_F(OnePlace, FlatpakSteamsSteamVrIsFoundAndTrackrefInstalledWhereItSeesIt) {
    // The variables are needed in both runs below, while the folders they rely on are made once.
    const Environment flatpak = flatpakSteamOnly();
    const std::string at = homePath() + "/.var/app/com.valvesoftware.Steam/.local/share/trackref";
    const Outcome installed = run({"install"}, kRunning, unpacked("trackref-1", ""),
                                  StandardOutput::kFile, true, flatpak);
    EXPECT_EQ(installed.exitCode, 0) << installed.errors;
    // The first line comes from connecting: it says which Steam's SteamVR was found, as this one
    // is not in the usual place. The target folder follows from that.
    EXPECT_EQ(installed.output, "Using Flatpak Steam's SteamVR (its path registry " +
                                    flatpakRegistry() + ").\n" + "Installed trackref " +
                                    kTrackrefVersion + " into " + at +
                                    " (4 files).\nRegistered trackref with SteamVR: " + at + "/" +
                                    kTrackrefManifestName + "\nSteamVR will start " + at +
                                    "/trackref each time it starts.\n" + kStarted);
    // The started trackref takes over the environment and has to find the runtime in the same way.
    // Calls in the log show that it did.
    ASSERT_FALSE(installed.trackrefCalls.empty()) << "the trackref started found no SteamVR";
    EXPECT_EQ(installed.trackrefCalls.front()["app_type"], 3);

    // A copy registered where it is, outside the sandbox's sight: refused, with what to do.
    const std::string manifest = copyOfTrackref("elsewhere");
    // The registry now holds the good registration from above, which the refused install must
    // leave in place.
    const std::string before = readFile(registryPath());
    const Outcome refused = run({"install", "--manifest", manifest}, kRunning, "trackref-register",
                                StandardOutput::kFile, true, flatpak);
    EXPECT_EQ(refused.exitCode, 1);
    // That the folder is out of sight depends on which Steam is in use, and this is known only
    // after connecting. Unlike the refusals for /usr, this one is therefore not checked for an
    // empty list of calls.
    EXPECT_EQ(refused.errors,
              "trackref-register: SteamVR cannot start " + programOf("elsewhere") +
                  ", which Flatpak Steam does not see: its sandbox shows it of your home only "
                  "~/.var/app/com.valvesoftware.Steam; put trackref's folder there, for example "
                  "~/.var/app/com.valvesoftware.Steam/.local/share/trackref, and run "
                  "\"trackref-register install\" from there. Or run \"" +
                  builtProgram("trackref-register") +
                  " install\" without --manifest: it installs trackref where SteamVR starts it, "
                  "and registers it there.\n");
    EXPECT_EQ(readFile(registryPath()), before);
}

TEST_F(OnePlace, OfTwoSteamsItSaysWhichItUsesAndAMissingRegistryNamesFlatpaksOwn) {
    Environment environment = flatpakSteamOnly();
    fs::create_directories(homePath() + "/.config/openvr");
    // The same content in the place of a Steam installed on the system. Both files lead to one
    // simulated runtime, so just the text can tell which of them was used.
    fs::copy_file(flatpakRegistry(), homePath() + "/.config/openvr/openvrpaths.vrpath");
    const Outcome both =
        run({"status"}, kRunning, "trackref-register", StandardOutput::kFile, true, environment);
    // Nothing is registered, so status ends with 3; the connection itself went well.
    EXPECT_EQ(both.exitCode, 3);
    // Only the first line is of interest here. What follows is the usual text of status.
    EXPECT_EQ(both.output.substr(0, both.output.find('\n')),
              "Using the SteamVR of Steam on this system (its path registry " + homePath() +
                  "/.config/openvr/openvrpaths.vrpath); Flatpak Steam's SteamVR has one too, " +
                  flatpakRegistry() + " (VR_PATHREG_OVERRIDE=FILE names the one to use).");

    // Names a file that does not exist, and so turns the search away from both registries.
    environment.emplace_back("VR_PATHREG_OVERRIDE", dir_.file("no-such.vrpath"));
    const Outcome missing =
        run({"status"}, kRunning, "trackref-register", StandardOutput::kFile, true, environment);
    EXPECT_EQ(missing.exitCode, 1);
    // Only two parts of the message are compared, the error and the advice. The path in the advice
    // is the complete one, so that a user can copy it as it stands.
    EXPECT_NE(missing.errors.find("cannot reach SteamVR: VRInitError_Init_PathRegistryNotFound "
                                  "(110): "),
              std::string::npos)
        << missing.errors;
    EXPECT_NE(missing.errors.find(". The client library found no path registry where it looked, "
                                  "but Flatpak Steam has one, " +
                                  flatpakRegistry() + ": run this with VR_PATHREG_OVERRIDE=" +
                                  flatpakRegistry() + " to use its SteamVR.\n"),
              std::string::npos)
        << missing.errors;
}

// Mistakes in the arguments give exit code 2, apart from the 1 of a command that failed.
TEST_F(Register, CommandLineProblemsPrintTheUsageAndExitTwo) {
    struct Row {
        std::vector<std::string> arguments;
        std::string error;
    };
    // One row for each kind of mistake: no command, an unknown one, an unknown option, a bad value
    // and a missing one.
    for (const auto& row : std::vector<Row>{
             {{}, "no command given"},
             {{"instal"}, "unknown command 'instal'"},
             {{"status", "--all"}, "unknown option '--all'"},
             {{"set-class", "both", "3"}, "set-class takes the hand left or right, not 'both'"},
             {{"install", "--manifest"}, "--manifest needs a path"}}) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Outcome refused = run(row.arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.output, "");
        // Checks the beginning only: the message, a blank line and the start of the usage. The
        // usage itself may change without touching this test.
        EXPECT_EQ(refused.errors.rfind("trackref-register: " + row.error + "\n\nUsage: ", 0), 0u)
            << refused.errors;
        EXPECT_TRUE(refused.calls.empty());
    }
    // Asked for, the usage goes to standard output with exit code 0; after a mistake it goes to
    // standard error. Neither this nor --version may connect to SteamVR.
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("Usage: trackref-register ", 0), 0u) << help.output;
    EXPECT_EQ(help.errors, "");
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("trackref-register ") + kTrackrefVersion + "\n");
    EXPECT_TRUE(help.calls.empty());
    EXPECT_TRUE(version.calls.empty());
}

TEST(GeneratedManifest, IsJsonWithoutAByteOrderMarkWhoseProgramIsBesideIt) {
    // The one beside the programs under test.
    const fs::path generated =
        fs::path(builtProgram("trackref")).parent_path() / kTrackrefManifestName;
    // Read as raw text first, because the byte-order mark has to be looked for before a parser
    // sees it.
    const std::string text = readFile(generated.string());
    ASSERT_FALSE(text.empty()) << generated;
    // rfind with position 0 gives 0 only when the text begins with the mark, and npos otherwise.
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << "starts with a byte-order mark";
    EXPECT_EQ(fs::path(TRACKREF_MANIFEST_FILE).filename(), kTrackrefManifestName);
    const json manifest = json::parse(text);
    EXPECT_EQ(manifest["source"], "builtin");
    // Exactly one application: uninstall and upgrade may remove a manifest only when it registers
    // trackref alone.
    ASSERT_EQ(manifest["applications"].size(), 1u);
    const json& application = manifest["applications"][0];
    EXPECT_EQ(application["app_key"], kTrackrefAppKey);
    EXPECT_EQ(application["launch_type"], "binary");
    // Both platforms' programs are named in one manifest, whichever platform it was built on.
    EXPECT_EQ(application["binary_path_windows"], "trackref.exe");
    EXPECT_EQ(application["binary_path_linux"], "trackref");
    // SteamVR refuses auto-launch to an application without this, and install would then fail.
    EXPECT_EQ(application["is_dashboard_overlay"], true);
    EXPECT_FALSE(application["strings"]["en_us"]["name"].get<std::string>().empty());
    EXPECT_FALSE(application["strings"]["en_us"]["description"].get<std::string>().empty());
    // The path in the manifest is relative to the manifest's own folder, so the two have to be
    // joined before the file can be looked for.
    const fs::path program =
        generated.parent_path() / application[kBinaryPathMember].get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    // Asks whether both paths lead to the same file on disk, which comparing their names would not
    // show.
    EXPECT_TRUE(fs::equivalent(program, builtProgram("trackref")));
}

}  // namespace
}  // namespace e2e
