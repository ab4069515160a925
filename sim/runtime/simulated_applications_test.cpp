// The applications interface of the simulated runtime: its answers, its call log, its file.
#include <openvr.h>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "sim/registry/manifest_platform.h"
#include "sim/registry/registry_file_lock.h"
#include "sim/registry/shared_file.h"
#include "sim/runtime/simulated_runtime.h"
#include "tests/fifo_releaser.h"
#include "tests/process.h"

namespace vrsim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

/// A runtime connected as a program would be, its registry kept in `file` when there is one.
std::unique_ptr<SimulatedRuntime> connectedRuntime(
    const std::optional<std::string>& file,
    std::chrono::milliseconds lockWait = kRegistryLockWait) {
    // The log is told to keep its calls before the connection is made, so the connection's own
    // entry is in it too; calls() leaves that one out. The registry file also has to be named
    // before connect().
    auto runtime = std::make_unique<SimulatedRuntime>(Scenario{});
    runtime->callLog().keepInMemory();
    if (file) {
        runtime->keepApplicationsIn(*file, lockWait);
    }
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function that returns a
    // pointer cannot do.
    EXPECT_EQ(runtime->connect(vr::VRApplication_Utility), vr::VRInitError_None);
    return runtime;
}

vr::IVRApplications& applicationsOf(SimulatedRuntime& runtime) {
    return *static_cast<vr::IVRApplications*>(runtime.findInterface(vr::IVRApplications_Version));
}

/// Tells whether a file is still the one it was: the same bytes in the same file, not a copy
/// renamed over it. An empty folder in its place must stay one; a FIFO, the same FIFO.
class Untouched {
  public:
    // The witness is a hard link, a second name for the same file. When something is renamed over
    // file_, the witness still leads to the old one and the two no longer match. The counter gives
    // each object a witness of its own, so several can watch files in one folder at the same time.
    explicit Untouched(std::string file, const e2e::TempDir& dir)
        : file_(std::move(file)), witness_(dir.file("witness-" + std::to_string(next_++))) {
        // A folder can have no hard link, so it gets no witness, and holds() takes the missing
        // witness as the sign that it was a folder.
        if (!fs::is_directory(file_)) {
            // A FIFO is not read: with no writer, opening it would block. Its identity alone is
            // compared.
            if (fs::is_regular_file(file_)) {
                bytes_ = e2e::readFile(file_);
            }
            fs::create_hard_link(file_, witness_);
        }
    }
    // For a folder there is no witness to remove, and fs::remove then just returns false.
    ~Untouched() { fs::remove(witness_); }
    bool holds() const {
        if (!fs::exists(witness_)) {
            return fs::is_directory(file_) && fs::is_empty(file_);
        }
        // The identity shows a replaced file, the bytes show one written in place; neither check
        // alone would catch both.
        return sameFile(file_, witness_) &&
               (!fs::is_regular_file(file_) || e2e::readFile(file_) == bytes_);
    }

  private:
    // Not fs::equivalent, which takes no FIFO.
    static bool sameFile(const std::string& one, const std::string& other) {
        // Two names are the same file when device and inode both match; an inode number alone is
        // unique only within its device. A name that cannot be looked up counts as not the same.
        struct stat first {};
        struct stat second {};
        return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
               first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    static inline int next_ = 0;
    std::string file_;
    std::string witness_;
    std::string bytes_;
};

/// Tells whether anything opened a file (what a link leads to) while it watched.
class OpenWatch {
  public:
    // Without IN_NONBLOCK, the read in opened() would wait for an event, and in a passing test
    // none comes.
    explicit OpenWatch(const std::string& path) : events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(events_, path.c_str(), IN_OPEN), 0) << path;
    }
    // A copy would close the same descriptor a second time.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    ~OpenWatch() { ::close(events_); }
    bool opened() const {
        alignas(inotify_event) char buffer[4096];
        // Reading takes the events out of the queue, so a second call would tell only of what was
        // opened since the first. With no event waiting, read gives -1 and the answer is false.
        return ::read(events_, buffer, sizeof buffer) > 0;
    }

  private:
    int events_;
};

/// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    // A set, because a folder is listed in no fixed order and two listings are to be compared.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

/// Holds a registry's lock as another program would, until it is destroyed but for at most
/// `limit`: a call that waits for the lock without end ends all the same, and its row fails
/// instead of hanging the test.
class LockHolder {
  public:
    // Returns only after the thread has reported whether it got the lock, so a call made after the
    // constructor surely meets a lock that is already taken.
    LockHolder(const std::string& registry, std::chrono::milliseconds limit) {
        std::promise<bool> held;
        std::future<bool> taken = held.get_future();
        // The registry and the limit are copied into the thread, which outlives the constructor's
        // parameters. The promise is moved in, after its future was taken, and the lambda is
        // mutable because set_value changes it.
        thread_ = std::thread([this, registry, limit, held = std::move(held)]() mutable {
            // The lock is that of the file a link leads to, the same one that the runtime asks
            // for. It is a local of the thread, so it is let go when the thread's function ends.
            const RegistryFileLock lock(sharedFileTarget(registry));
            held.set_value(lock.held());
            std::unique_lock<std::mutex> guard(mutex_);
            // The condition is checked before waiting as well as after each wake-up, so a release
            // that comes before the thread waits is not missed, and a spurious wake-up does not
            // let the lock go.
            released_.wait_for(guard, limit, [this] { return release_; });
        });
        EXPECT_TRUE(taken.get()) << "the lock of " << registry;
    }
    // The thread uses this object's members through its address, so the object must be neither
    // copied nor moved.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    // Once this returns the lock is free: the join waits for the end of the thread's function,
    // where the lock is destroyed. A test can therefore go on at once with calls that need it.
    ~LockHolder() {
        {
            // The flag is set under the mutex that the waiting thread checks it with; set without
            // it, the change could fall between that check and the wait, and the wake-up would be
            // lost. The inner block ends before the notification, so the woken thread finds the
            // mutex free.
            std::lock_guard<std::mutex> guard(mutex_);
            release_ = true;
        }
        released_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::thread thread_;
};

/// A connected runtime with a folder that holds one manifest: "app.key", a dashboard overlay
/// whose program is "prog" beside it, and "plain.key", which is not an overlay.
class Applications : public ::testing::Test {
  protected:
    // Writes the manifest but does not connect, which leaves a test time to set keepIn_ and
    // lockWait_ first; connect() reads them once.
    void SetUp() override {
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

    // May be called again within a test, for a next run over the same file or for a new file. The
    // former runtime is then destroyed, and pointers taken from it are no longer valid;
    // applications_ is set anew here.
    void connect() {
        runtime_ = connectedRuntime(keepIn_, lockWait_);
        applications_ = &applicationsOf(*runtime_);
        ASSERT_NE(applications_, nullptr);
    }

    /// Writes a manifest of one dashboard overlay, `key`, whose program is beside it.
    std::string writeManifest(const std::string& name, const std::string& key) {
        // The name may lie in a subfolder, which the test makes first. The key is part of the
        // program's name, so "kept.key" gives "prog-kept.key", and a binary path read back tells
        // which manifest it came from.
        return dir_.write(name, json{{"applications",
                                      {{{"app_key", key},
                                        {manifestBinaryPathMember(), "prog-" + key},
                                        {"is_dashboard_overlay", true}}}}}
                                    .dump());
    }

    // Reads the file from the disk at each call, past the runtime, so a test sees what is really
    // saved. keepIn_ must be set, and a text that is not JSON throws.
    json file() const { return json::parse(e2e::readFile(*keepIn_)); }
    /// The keys the registry file holds, in order.
    std::vector<std::string> keysInFile() const {
        std::vector<std::string> keys;
        // Kept in a variable for the length of the loop: a loop over file()["applications"] would
        // walk through a temporary that is already destroyed.
        const json registry = file();
        for (const json& entry : registry["applications"]) {
            keys.push_back(entry["app_key"]);
        }
        return keys;
    }
    // The buffer starts empty and a refused read leaves it alone, so an unknown application gives
    // an empty string here and not an error.
    std::string binaryPathOf(vr::IVRApplications& applications, const char* key) {
        char buffer[1024] = "";
        applications.GetApplicationPropertyString(key, vr::VRApplicationProperty_BinaryPath_String,
                                                  buffer, sizeof buffer);
        return buffer;
    }

    void connectWithManifestAdded() {
        connect();
        // A failed ASSERT in this helper ends the helper and not the test that called it; the test
        // is marked as failed but runs on.
        ASSERT_EQ(applications_->AddApplicationManifest(manifest_.c_str()),
                  vr::VRApplicationError_None);
    }

    /// The calls after the connection, without time or thread.
    std::vector<json> calls() const {
        std::vector<json> found;
        // Taken by value: the fields are erased from a copy, and the runtime's log stays whole.
        // Time and thread differ from run to run and would make an exact comparison impossible.
        for (json call : runtime_->callLog().calls()) {
            call.erase("t_ms");
            call.erase("thread");
            if (call["call"] != "VR_Init") {
                found.push_back(call);
            }
        }
        return found;
    }

    // Declared before the runtime and so destroyed after it: the folder is still there while the
    // runtime is taken down.
    e2e::TempDir dir_;
    std::string manifest_;
    // Empty, the runtime is given no registry file at all; a test that wants one sets it before
    // connect().
    std::optional<std::string> keepIn_;
    std::chrono::milliseconds lockWait_ = kRegistryLockWait;
    std::unique_ptr<SimulatedRuntime> runtime_;
    vr::IVRApplications* applications_ = nullptr;
};

// One read of a string property and what it must leave behind. The property is a plain number so
// that a row can use one the enum does not name, and a bufferSize of 0 stands for a null buffer.
struct StringRead {
    const char* name;
    const char* appKey;
    int32_t prop;
    uint32_t bufferSize;
    uint32_t expectedResult;
    vr::EVRApplicationError expectedError;
    std::string expectedBuffer;  // what the buffer holds afterwards, from a fill of '#'
};

TEST_F(Applications, StringPropertyReads) {
    connectWithManifestAdded();
    const std::string binary = dir_.file("prog");
    // The sizes of the interface count the terminating zero, hence the 1 added to the length.
    const auto binarySize = static_cast<uint32_t>(binary.size() + 1);
    // "App" needs 4 bytes with its zero. In a buffer of 6 the last two '#' must survive, as
    // nothing is written past the zero; a buffer of 4 is just enough; with 3, the call still
    // returns 4, the size needed, and writes nothing. An application without a name gives an empty
    // text of size 1 and no error. The expected texts are built with a length because a literal
    // with a zero in it would otherwise be cut there.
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
        // Starts as a code that no row expects, so a call that leaves the error unset fails its
        // row.
        vr::EVRApplicationError error = vr::VRApplicationError_IPCFailed;
        EXPECT_EQ(applications_->GetApplicationPropertyString(
                      row.appKey, static_cast<vr::EVRApplicationProperty>(row.prop),
                      row.bufferSize > 0 ? buffer.data() : nullptr, row.bufferSize, &error),
                  row.expectedResult);
        EXPECT_EQ(error, row.expectedError);
        // Built from the whole range and not from the pointer, which would stop at the first zero
        // and hide what follows it.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.expectedBuffer);
    }
}

TEST_F(Applications, BooleanPropertyAndStateReads) {
    connectWithManifestAdded();
    vr::EVRApplicationError error = vr::VRApplicationError_IPCFailed;
    EXPECT_TRUE(applications_->GetApplicationPropertyBool(
        "app.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_None);
    // False is the answer here and in the two reads below, but for different reasons: a property
    // that is not set, an application that is unknown, a property that is no boolean. The error
    // code is what tells them apart.
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "plain.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_None);
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "other.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
    EXPECT_EQ(error, vr::VRApplicationError_UnknownApplication);
    EXPECT_FALSE(applications_->GetApplicationPropertyBool(
        "app.key", vr::VRApplicationProperty_Name_String, &error));
    EXPECT_EQ(error, vr::VRApplicationError_InvalidParameter);
    EXPECT_TRUE(applications_->IsApplicationInstalled("plain.key"));
    EXPECT_FALSE(applications_->IsApplicationInstalled("other.key"));
    // A null key is answered like an unknown one.
    EXPECT_FALSE(applications_->IsApplicationInstalled(nullptr));
}

TEST_F(Applications, EveryCallIsLoggedWithItsArgumentsByNameAndItsResult) {
    connect();
    const char* path = manifest_.c_str();
    applications_->AddApplicationManifest(path, true);
    applications_->IsApplicationInstalled("app.key");
    applications_->SetApplicationAutoLaunch("app.key", true);
    // "plain.key" is no overlay, so this call is refused; the log has to show refused calls with
    // their code as well as the successful ones.
    applications_->SetApplicationAutoLaunch("plain.key", true);
    applications_->GetApplicationAutoLaunch("app.key");
    char buffer[64];
    applications_->GetApplicationPropertyString("app.key", vr::VRApplicationProperty_Name_String,
                                                buffer, sizeof buffer);
    applications_->GetApplicationPropertyBool("app.key",
                                              vr::VRApplicationProperty_IsDashboardOverlay_Bool);
    applications_->RemoveApplicationManifest(path);
    // The second removal finds nothing left to remove, which gives the log a failed call next to
    // the same call when it worked.
    applications_->RemoveApplicationManifest(path);
    // The whole log is compared, so an entry too many, a missing one or a changed order fails too.
    // The codes are plain numbers: 108 is InvalidApplication, for auto-launch of something that is
    // no overlay, and 104 is UnknownApplication, for the second removal. The string read gives 4,
    // "App" with its zero, for a buffer of 64. error_arg is false because these calls leave out
    // the error pointer.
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

TEST_F(Applications, RegistryFileHoldsEachChangeAsItIsMade) {
    keepIn_ = dir_.file("apps.json");
    connectWithManifestAdded();
    ASSERT_TRUE(fs::exists(*keepIn_)) << "not written at the call";
    EXPECT_EQ(keysInFile(), (std::vector<std::string>{"app.key", "plain.key"}));
    EXPECT_EQ(file()["applications"][0]["auto_launch"], false);
    ASSERT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_None);
    const json written = file();
    // What the runtime holds and what it saved must be the same, in all fields and not just in the
    // one that was changed.
    EXPECT_EQ(written, runtime_->applicationRegistry().toJson());
    ASSERT_EQ(written["applications"].size(), 2u);
    EXPECT_EQ(written["applications"][0]["auto_launch"], true);
    EXPECT_FALSE(fs::exists(*keepIn_ + ".tmp"));
    // Taken after the last change and before the disconnect, so whatever differs afterwards was
    // written by the shutdown. Changes are saved at their own call, and nothing may be left over
    // for the end.
    const Untouched atShutdown(*keepIn_, dir_);
    runtime_->disconnect();
    EXPECT_TRUE(atShutdown.holds()) << "written at the shutdown";

    // The next run's runtime sees what this one registered.
    connect();
    EXPECT_TRUE(applications_->IsApplicationInstalled("plain.key"));
    EXPECT_TRUE(applications_->GetApplicationAutoLaunch("app.key"));
    // Removing the manifest takes out both of its applications, so the file is left with an empty
    // list and is not deleted.
    EXPECT_EQ(applications_->RemoveApplicationManifest(manifest_.c_str()),
              vr::VRApplicationError_None);
    EXPECT_EQ(file(), json::parse(R"({"applications": []})"));
}

TEST_F(Applications, EachCallSeesWhatAnotherProgramChangedInTheFile) {
    keepIn_ = dir_.file("apps.json");
    // Two runtimes in one process that share nothing but the file stand for two programs.
    const auto first = connectedRuntime(keepIn_);
    const auto second = connectedRuntime(keepIn_);
    vr::IVRApplications& one = applicationsOf(*first);
    vr::IVRApplications& other = applicationsOf(*second);
    // Asked before the change on purpose: a runtime that kept its first reading would answer false
    // again below, where true is expected.
    EXPECT_FALSE(other.IsApplicationInstalled("app.key"));
    ASSERT_EQ(one.AddApplicationManifest(manifest_.c_str()), vr::VRApplicationError_None);
    EXPECT_TRUE(other.IsApplicationInstalled("app.key"));
    EXPECT_EQ(binaryPathOf(other, "app.key"), dir_.file("prog"));
    ASSERT_EQ(other.SetApplicationAutoLaunch("app.key", true), vr::VRApplicationError_None);
    EXPECT_TRUE(one.GetApplicationAutoLaunch("app.key"));
    ASSERT_EQ(other.RemoveApplicationManifest(manifest_.c_str()), vr::VRApplicationError_None);
    EXPECT_FALSE(one.IsApplicationInstalled("app.key"));
    // The change is judged by the file as it now is. Based on what this runtime knew before, it
    // would bring back an application that the other one removed.
    EXPECT_EQ(one.SetApplicationAutoLaunch("app.key", false),
              vr::VRApplicationError_UnknownApplication);
}

TEST_F(Applications, CallsThatChangeNothingLeaveTheFileAsItIs) {
    keepIn_ = dir_.file("apps.json");
    connectWithManifestAdded();
    // Added after the first manifest: adding that one again reorders what is held, and
    // changes nothing.
    const std::string other = writeManifest("other.vrmanifest", "other.key");
    ASSERT_EQ(applications_->AddApplicationManifest(other.c_str()), vr::VRApplicationError_None);
    ASSERT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_None);
    const std::string temporary = writeManifest("temporary.vrmanifest", "temporary.key");
    // An opening brace alone is not JSON, so adding it must fail before anything is saved.
    const std::string refused = dir_.write("refused.vrmanifest", "{");
    struct Row {
        const char* name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    vr::IVRApplications& apps = *applications_;
    char buffer[256];
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    // The rows run in this order and build on each other. The temporary manifest is removed once
    // before it was added, which must be refused, then added, changed and removed again. The
    // shutdown has to be last, since the calls need the connection. At the start auto-launch is on
    // for "app.key" and off for "other.key", which makes the two rows that set it changes of
    // nothing.
    const std::vector<Row> rows = {
        {"installed?", [&] { return apps.IsApplicationInstalled("app.key") ? 1 : 0; }, 1},
        {"auto-launch?", [&] { return apps.GetApplicationAutoLaunch("app.key") ? 1 : 0; }, 1},
        {"a string property",
         [&] {
             // The call returns a size; the row gives the error code instead, so that all rows can
             // be compared as one kind of number.
             apps.GetApplicationPropertyString("app.key",
                                               vr::VRApplicationProperty_BinaryPath_String, buffer,
                                               sizeof buffer, &error);
             return static_cast<int32_t>(error);
         },
         vr::VRApplicationError_None},
        {"a boolean property",
         [&] {
             apps.GetApplicationPropertyBool(
                 "app.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error);
             return static_cast<int32_t>(error);
         },
         vr::VRApplicationError_None},
        {"the same manifest again, unchanged",
         [&] { return apps.AddApplicationManifest(manifest_.c_str()); },
         vr::VRApplicationError_None},
        {"auto-launch on, when on", [&] { return apps.SetApplicationAutoLaunch("app.key", true); },
         vr::VRApplicationError_None},
        {"auto-launch off, when off",
         [&] { return apps.SetApplicationAutoLaunch("other.key", false); },
         vr::VRApplicationError_None},
        {"a manifest refused", [&] { return apps.AddApplicationManifest(refused.c_str()); },
         vr::VRApplicationError_InvalidManifest},
        {"a manifest never added removed",
         [&] { return apps.RemoveApplicationManifest(temporary.c_str()); },
         vr::VRApplicationError_UnknownApplication},
        {"auto-launch of an application that is no overlay",
         [&] { return apps.SetApplicationAutoLaunch("plain.key", true); },
         vr::VRApplicationError_InvalidApplication},
        {"a temporary manifest",
         [&] { return apps.AddApplicationManifest(temporary.c_str(), true); },
         vr::VRApplicationError_None},
        {"auto-launch of a temporary application",
         [&] { return apps.SetApplicationAutoLaunch("temporary.key", true); },
         vr::VRApplicationError_None},
        {"a temporary manifest removed",
         [&] { return apps.RemoveApplicationManifest(temporary.c_str()); },
         vr::VRApplicationError_None},
        {"the shutdown",
         [&] {
             runtime_->disconnect();
             return 0;
         },
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new witness for each row, so a write is blamed on the call that made it and not on the
        // rows that follow.
        const Untouched registry(*keepIn_, dir_);
        EXPECT_EQ(row.call(), row.expected);
        EXPECT_TRUE(registry.holds()) << "the file was written";
    }
}

TEST_F(Applications, TemporaryManifestsStayThisConnectionsOwn) {
    keepIn_ = dir_.file("apps.json");
    const auto owner = connectedRuntime(keepIn_);
    const auto other = connectedRuntime(keepIn_);
    vr::IVRApplications& mine = applicationsOf(*owner);
    vr::IVRApplications& theirs = applicationsOf(*other);
    // Added by the other connection, so the file has content that this one did not write, and the
    // later checks show that it is kept.
    ASSERT_EQ(theirs.AddApplicationManifest(manifest_.c_str()), vr::VRApplicationError_None);

    const std::string temporary = writeManifest("temporary.vrmanifest", "temporary.key");
    ASSERT_EQ(mine.AddApplicationManifest(temporary.c_str(), true), vr::VRApplicationError_None);
    // One connection sees its own temporary application and the file's applications together; the
    // other sees the file's alone.
    EXPECT_TRUE(mine.IsApplicationInstalled("temporary.key"));
    EXPECT_TRUE(mine.IsApplicationInstalled("app.key"));
    EXPECT_FALSE(theirs.IsApplicationInstalled("temporary.key"));
    // A change of the file from the same connection keeps the temporary out of it.
    const std::string kept = writeManifest("kept.vrmanifest", "kept.key");
    ASSERT_EQ(mine.AddApplicationManifest(kept.c_str()), vr::VRApplicationError_None);
    // The saved change was made by the connection that holds the temporary application, yet
    // "temporary.key" is missing: what is written is the file's part and not all that this
    // connection sees.
    EXPECT_EQ(keysInFile(), (std::vector<std::string>{"app.key", "plain.key", "kept.key"}));
    EXPECT_TRUE(mine.IsApplicationInstalled("temporary.key"));

    // A temporary application of a key in the file hides it from this connection only, and
    // takes its auto-launch.
    ASSERT_EQ(theirs.SetApplicationAutoLaunch("app.key", true), vr::VRApplicationError_None);
    // The second manifest uses the key "app.key" again, so it needs a folder of its own to have
    // another path. Its program is then "shadow/prog-app.key", while the file's is "prog", and the
    // binary path tells which of the two answers.
    fs::create_directory(dir_.file("shadow"));
    const std::string shadow = writeManifest("shadow/app.vrmanifest", "app.key");
    ASSERT_EQ(mine.AddApplicationManifest(shadow.c_str(), true), vr::VRApplicationError_None);
    EXPECT_EQ(binaryPathOf(mine, "app.key"), dir_.file("shadow/prog-app.key"));
    // True although the temporary manifest says nothing of auto-launch: it was taken over from the
    // file's application of the same key.
    EXPECT_TRUE(mine.GetApplicationAutoLaunch("app.key"));
    // Turns off the temporary application alone. The other connection still reads true below, and
    // so does this one once the temporary manifest is removed and the file's application shows
    // again.
    EXPECT_EQ(mine.SetApplicationAutoLaunch("app.key", false), vr::VRApplicationError_None);
    EXPECT_EQ(binaryPathOf(theirs, "app.key"), dir_.file("prog"));
    EXPECT_TRUE(theirs.GetApplicationAutoLaunch("app.key"));
    EXPECT_EQ(file()["applications"][0]["manifest"], manifest_);
    ASSERT_EQ(mine.RemoveApplicationManifest(shadow.c_str()), vr::VRApplicationError_None);
    EXPECT_EQ(binaryPathOf(mine, "app.key"), dir_.file("prog"));
    EXPECT_TRUE(mine.GetApplicationAutoLaunch("app.key"));
}

TEST_F(Applications, ChangeThatCannotBeSavedIsRefusedAndChangesNothing) {
    // Something put where the runtime would make a file of its own, so that a save cannot go
    // through.
    struct Spoil {
        const char* name;
        std::string inTheWay;  // where the runtime would make a file
        bool link;             // a link that leads nowhere yet; otherwise a folder
    };
    keepIn_ = dir_.file("apps.json");
    // Must not exist beforehand: the link to it leads nowhere, and a runtime that opened the lock
    // file through the link would create it.
    const std::string linkedTo = dir_.file("made-through-the-link");
    // The first row blocks the new text from being written, the other two block the lock. A change
    // needs both, so each row must fail it.
    const std::vector<Spoil> spoils = {
        {"the temporary file cannot be made", *keepIn_ + ".tmp", false},
        {"the lock file cannot be made", *keepIn_ + ".lock", false},
        {"a link planted at the lock file's name", *keepIn_ + ".lock", true},
    };
    connectWithManifestAdded();
    ASSERT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_None);
    const std::string other = writeManifest("other.vrmanifest", "other.key");
    struct Change {
        const char* name;
        std::function<int32_t()> call;
    };
    const std::vector<Change> changes = {
        {"add", [&] { return applications_->AddApplicationManifest(other.c_str()); }},
        {"auto-launch off",
         [&] { return applications_->SetApplicationAutoLaunch("app.key", false); }},
        {"remove", [&] { return applications_->RemoveApplicationManifest(manifest_.c_str()); }},
    };
    for (const auto& spoil : spoils) {
        // The changes made above may have left a real file of that name, and neither a link nor a
        // folder can be made over it.
        fs::remove(spoil.inTheWay);
        if (spoil.link) {
            fs::create_symlink(linkedTo, spoil.inTheWay);
        } else {
            fs::create_directory(spoil.inTheWay);
        }
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(spoil.name) + ", " + change.name);
            const Untouched registry(*keepIn_, dir_);
            EXPECT_EQ(change.call(), vr::VRApplicationError_IPCFailed);
            // The log has to show the refusal too, and not the result the change would have had.
            EXPECT_EQ(calls().back()["result"], vr::VRApplicationError_IPCFailed);
            EXPECT_TRUE(registry.holds());
            EXPECT_FALSE(fs::exists(linkedTo)) << "made through the link";
            // What the runtime answers afterwards is what the file holds.
            EXPECT_TRUE(applications_->IsApplicationInstalled("app.key"));
            // Reads still work with these things in the way, even where no lock can be had. All
            // three changes are refused, so "app.key" stays installed with its auto-launch on and
            // "other.key" stays out.
            EXPECT_TRUE(applications_->GetApplicationAutoLaunch("app.key"));
            EXPECT_FALSE(applications_->IsApplicationInstalled("other.key"));
        }
        fs::remove(spoil.inTheWay);
    }
    // The same call that was refused above succeeds once the way is clear. This shows that the
    // refusals came from what was put there, and that a failed save leaves nothing behind that
    // blocks the next one.
    EXPECT_EQ(applications_->AddApplicationManifest(other.c_str()), vr::VRApplicationError_None);
    EXPECT_TRUE(applications_->IsApplicationInstalled("other.key"));
}

TEST_F(Applications, ManifestPathThatIsNotUtf8IsRefusedAndTheFileKeepsTheOthers) {
    keepIn_ = dir_.file("apps.json");
    connectWithManifestAdded();
    // The byte E9 starts a sequence of three bytes in UTF-8, but here a slash follows it, so the
    // path is not valid UTF-8. The file system takes such a name all the same, and the manifest in
    // it does exist: the refusal is about the path and not about a missing file.
    fs::create_directory(dir_.file("caf\xE9"));
    const std::string notUtf8 = writeManifest("caf\xE9/app.vrmanifest", "cafe.key");
    const Untouched registry(*keepIn_, dir_);
    EXPECT_EQ(applications_->AddApplicationManifest(notUtf8.c_str()),
              vr::VRApplicationError_InvalidParameter);
    // Refused as a temporary manifest as well, though that one would not be saved in the file.
    EXPECT_EQ(applications_->AddApplicationManifest(notUtf8.c_str(), true),
              vr::VRApplicationError_InvalidParameter);
    EXPECT_EQ(applications_->RemoveApplicationManifest(notUtf8.c_str()),
              vr::VRApplicationError_InvalidParameter);
    EXPECT_FALSE(applications_->IsApplicationInstalled("cafe.key"));
    EXPECT_FALSE(applications_->IsApplicationInstalled("caf\xE9"));
    EXPECT_TRUE(registry.holds());
    EXPECT_EQ(keysInFile(), (std::vector<std::string>{"app.key", "plain.key"}));
    const auto log = calls();
    ASSERT_GE(log.size(), 3u);
    // Entry 0 is the manifest added while connecting, so entry 1 is the first refused call: the
    // log can hold a call even when its path is not UTF-8.
    EXPECT_EQ(log[1]["call"], "AddApplicationManifest");
    EXPECT_EQ(log[1]["result"], vr::VRApplicationError_InvalidParameter);
}

// Each row spoils a registry of its own that worked until then, checks that every call fails
// without touching what is there, and then mends it.
TEST_F(Applications, FileSpoiledWhileConnectedFailsTheCallsAndIsLeftAsItIs) {
    struct Spoil {
        const char* name;
        std::function<void(const std::string& file)> spoil;
    };
    // Each call waits this long for a lock that another program holds, and no longer.
    lockWait_ = std::chrono::milliseconds(100);
    // Declared outside the loop, so the lock is still held after the row's spoil function has
    // returned; the mending step lets it go.
    std::unique_ptr<LockHolder> holder;
    const std::vector<Spoil> spoils = {
        {"not JSON", [&](const std::string& file) { dir_.write(file, "{\"applications\": ["); }},
        {"not a registry", [&](const std::string& file) { dir_.write(file, R"({"apps": []})"); }},
        {"a folder",
         [&](const std::string& file) {
             // The parameter is the bare name that dir_.write takes, so the rows that do not write
             // a text put the folder in front of it themselves.
             fs::remove(dir_.file(file));
             fs::create_directory(dir_.file(file));
         }},
        {"a FIFO",
         [&](const std::string& file) {
             fs::remove(dir_.file(file));
             e2e::makeFifo(dir_.file(file));
         }},
        {"its lock held by another program",
         [&](const std::string& file) {
             holder = std::make_unique<LockHolder>(dir_.file(file), std::chrono::seconds(10));
         }},
    };
    for (const auto& row : spoils) {
        SCOPED_TRACE(row.name);
        // A new file for each row, and a new connection with it, so nothing is carried over from
        // the row before.
        keepIn_ = dir_.file(std::string("apps-") + row.name);
        connectWithManifestAdded();
        ASSERT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
                  vr::VRApplicationError_None);
        // The text from before the spoiling, put back at the end of the row; it has auto-launch
        // on.
        const std::string healthy = e2e::readFile(*keepIn_);
        row.spoil(fs::path(*keepIn_).filename().string());
        // Made after the spoiling, since it is the spoiled state that must be left alone: a folder
        // has to stay empty, a FIFO the same FIFO, a broken text unchanged.
        const Untouched spoiled(*keepIn_, dir_);
        // Guards against a call that opens the FIFO and would block there without end. The check
        // of released() below requires that no call got that far.
        const e2e::FifoReleaser releaser(*keepIn_, std::chrono::seconds(5));

        EXPECT_EQ(applications_->AddApplicationManifest(manifest_.c_str()),
                  vr::VRApplicationError_IPCFailed);
        EXPECT_EQ(applications_->SetApplicationAutoLaunch("app.key", false),
                  vr::VRApplicationError_IPCFailed);
        EXPECT_EQ(applications_->RemoveApplicationManifest(manifest_.c_str()),
                  vr::VRApplicationError_IPCFailed);
        // These two calls have no error code to give, so false is all that a caller learns of a
        // registry that cannot be read.
        EXPECT_FALSE(applications_->IsApplicationInstalled("app.key"));
        EXPECT_FALSE(applications_->GetApplicationAutoLaunch("app.key"));
        vr::EVRApplicationError error = vr::VRApplicationError_None;
        char buffer[64] = "";
        EXPECT_EQ(
            applications_->GetApplicationPropertyString(
                "app.key", vr::VRApplicationProperty_Name_String, buffer, sizeof buffer, &error),
            0u);
        EXPECT_EQ(error, vr::VRApplicationError_IPCFailed);
        // Set back first: the variable still holds IPCFailed from the read before, and the next
        // check would pass even if the call set nothing.
        error = vr::VRApplicationError_None;
        EXPECT_FALSE(applications_->GetApplicationPropertyBool(
            "app.key", vr::VRApplicationProperty_IsDashboardOverlay_Bool, &error));
        EXPECT_EQ(error, vr::VRApplicationError_IPCFailed);
        EXPECT_TRUE(spoiled.holds());
        EXPECT_FALSE(releaser.released()) << "a call waited on it";

        // Mended, it is read again at the next call.
        holder.reset();
        // The lock is released before this, or the next read would meet it still held. remove_all
        // takes away a file, a FIFO or a folder alike, so the text can be written whatever the row
        // had made.
        fs::remove_all(*keepIn_);
        dir_.write(fs::path(*keepIn_).filename().string(), healthy);
        // True comes from the mended file: the connection was not given up by the failures, and
        // the refused changes, among them auto-launch off, left no trace in it.
        EXPECT_TRUE(applications_->GetApplicationAutoLaunch("app.key"));
    }
}

/// A listening socket at `path`, closed at the end of the scope; the file stays.
class SocketFile {
  public:
    explicit SocketFile(const std::string& path) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Less than and not equal: one byte of sun_path has to stay free for the terminating zero.
        EXPECT_LT(path.size(), sizeof address.sun_path);
        // copy() adds no zero of its own. The address was filled with zeros, and at most all bytes
        // but the last are written, so the text is terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // It is bind that makes the file at the path. Closing the socket does not remove it, so
        // the file is left for the folder's clean-up.
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // A copy would close the same descriptor twice.
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    ~SocketFile() { ::close(socket_); }

  private:
    int socket_;
};

// Read, a folder gave an empty text ("not JSON") and a FIFO held the connection for ever; the
// connection fails as for a registry that is not JSON, with a line that names what is there.
TEST_F(Applications, RegistryThatIsNotARegularFileIsRefusedAtConnectionByName) {
    struct Row {
        const char* name;
        std::function<std::string()> make;  // makes it, gives the registry's path
        std::string is;
    };
    std::unique_ptr<SocketFile> socketFile;
    // The rows run in order: the link in the last one leads to the folder that the first one made.
    const std::vector<Row> rows = {
        {"a folder",
         [&] {
             fs::create_directory(dir_.file("folder"));
             return dir_.file("folder");
         },
         " is a folder, not a regular file"},
        {"a FIFO",
         [&] {
             e2e::makeFifo(dir_.file("fifo"));
             return dir_.file("fifo");
         },
         " is a FIFO, not a regular file"},
        {"a socket",
         [&] {
             socketFile = std::make_unique<SocketFile>(dir_.file("socket"));
             return dir_.file("socket");
         },
         " is a socket, not a regular file"},
        {"a character device", [] { return std::string("/dev/null"); },
         " is a character device, not a regular file"},
        {"a link to a folder",
         [&] {
             fs::create_directory_symlink(dir_.file("folder"), dir_.file("link-to-folder"));
             return dir_.file("link-to-folder");
         },
         " is a folder, not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.make();
        const e2e::FifoReleaser releaser(path, std::chrono::seconds(5));
        // Every program on the machine opens /dev/null: what is opened is watched in this folder.
        const bool ours = path.rfind(dir_.path(), 0) == 0;
        const auto watch = ours ? std::make_unique<OpenWatch>(path) : nullptr;
        // Listed after the row has made its file and before the runtime sees the path, so a lock
        // file or a temporary file made by the runtime would show as a new name.
        const std::set<std::string> names = namesIn(dir_.path());
        SimulatedRuntime runtime(Scenario{});
        try {
            runtime.keepApplicationsIn(path);
            ADD_FAILURE() << "taken as a registry";
        } catch (const RegistryError& error) {
            // The message has the path as it was given, even for the link: it says that the link's
            // path is a folder and does not name the folder behind it.
            EXPECT_EQ(error.what(), path + row.is);
        }
        EXPECT_FALSE(releaser.released()) << "the connection waited on it";
        // The watch is null for /dev/null, so it is tested first. For the others, what is there
        // must be recognised without opening it, since opening a FIFO can already block.
        EXPECT_FALSE(watch && watch->opened()) << "opened";
        EXPECT_EQ(namesIn(dir_.path()), names) << "something made beside it";
    }
}

TEST_F(Applications, RegistryLargerThanAnyRegistryIsRefusedUnread) {
    const std::string path = dir_.file("apps.json");
    { std::ofstream{path}; }
    // 300 MiB is 314572800 bytes, above the limit of 268435456 bytes (256 MiB) that the message
    // names.
    fs::resize_file(path, 300 * 1024 * 1024);  // sparse: no disk, and nothing to read
    SimulatedRuntime runtime(Scenario{});
    try {
        runtime.keepApplicationsIn(path);
        ADD_FAILURE() << "taken as a registry";
    } catch (const RegistryError& error) {
        // The size is what is reported and not the content. Parsed, a text of nothing but zero
        // bytes would have failed as JSON with another message.
        EXPECT_EQ(error.what(), path + " is larger than 268435456 bytes");
    }
}

TEST_F(Applications, RegistryBehindASymbolicLinkIsChangedWhereTheLinkLeadsAndStaysALink) {
    struct Row {
        const char* name;
        std::string link;
        std::string leadsTo;  // as the link holds it
        std::string target;   // the file that holds the registry
    };
    fs::create_directories(dir_.file("real"));
    dir_.write("real/existing.json", R"({"applications": []})");
    // The rows build on each other: the third link leads to the first one and through it to the
    // same registry. Each row removes at its end what it added, so that registry is empty again
    // and the count of 1 below holds for the third row too.
    const std::vector<Row> rows = {
        {"to a registry that exists, by a relative path", dir_.file("relative.json"),
         "real/existing.json", dir_.file("real/existing.json")},
        {"to a registry not made yet, by an absolute path", dir_.file("absolute.json"),
         dir_.file("real/new.json"), dir_.file("real/new.json")},
        {"to another link", dir_.file("chained.json"), "relative.json",
         dir_.file("real/existing.json")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A relative target counts from the link's own folder and not from the working directory,
        // so "real/existing.json" is found beside the link.
        fs::create_symlink(row.leadsTo, row.link);
        keepIn_ = row.link;
        connect();
        const std::string other = writeManifest("other.vrmanifest", "other.key");
        ASSERT_EQ(applications_->AddApplicationManifest(other.c_str()),
                  vr::VRApplicationError_None);
        ASSERT_EQ(applications_->SetApplicationAutoLaunch("other.key", true),
                  vr::VRApplicationError_None);
        EXPECT_TRUE(fs::is_symlink(row.link)) << "replaced by a file";
        // Compared as the link holds it: a link made anew with the resolved path would lead to the
        // same file but fail here.
        EXPECT_EQ(fs::read_symlink(row.link), row.leadsTo);
        // symlink_status does not follow links, so the target has to be a real file itself.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(row.target)));
        EXPECT_EQ(json::parse(e2e::readFile(row.target))["applications"].size(), 1u);
        EXPECT_FALSE(fs::exists(row.target + ".tmp"));
        // Asked of the name itself, because exists() on the path would follow a link and miss one
        // that leads nowhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(row.link + ".tmp")));
        // With the lock at the target, programs that reach one registry by different links, or
        // directly, wait for each other. A lock beside each link would let them write at the same
        // time.
        EXPECT_TRUE(fs::exists(row.target + ".lock")) << "the lock is the target's";
        ASSERT_EQ(applications_->RemoveApplicationManifest(other.c_str()),
                  vr::VRApplicationError_None);
        EXPECT_TRUE(fs::is_symlink(row.link));
    }
}

TEST_F(Applications, TwoProgramsChangingTheFileAtOnceLoseNothing) {
    keepIn_ = dir_.file("apps.json");
    // Each thread counts its failures in a Program of its own, so the counters need no lock; they
    // are read after both threads are joined.
    struct Program {
        std::string manifest;
        std::string key;
        int failures = 0;
    };
    // Both manifests are written before a thread starts, so the threads share no work but that on
    // the registry file.
    Program programs[] = {{writeManifest("one.vrmanifest", "one.key"), "one.key"},
                          {writeManifest("two.vrmanifest", "two.key"), "two.key"}};
    const auto work = [&](Program& program) {
        // Each thread has its own runtime, as a separate program would, so the lock of the file is
        // all that keeps their changes apart.
        const auto runtime = connectedRuntime(keepIn_);
        vr::IVRApplications& apps = applicationsOf(*runtime);
        const char* key = program.key.c_str();
        // 100 rounds of three changes, then two more after the loop: 302 changes for each program,
        // 604 in all, which gives the two many chances to meet.
        for (int round = 0; round < 100; ++round) {
            // Each call writes the file; a change based on what the other program had not yet
            // written would take back the other's.
            program.failures += apps.AddApplicationManifest(program.manifest.c_str()) != 0;
            program.failures += !apps.IsApplicationInstalled(key);
            program.failures += apps.SetApplicationAutoLaunch(key, true) != 0;
            program.failures += !apps.GetApplicationAutoLaunch(key);
            program.failures += apps.RemoveApplicationManifest(program.manifest.c_str()) != 0;
        }
        // The last round ended with a removal, so the manifest is added once more. Both programs
        // must then be in the file, however their last calls were interleaved.
        program.failures += apps.AddApplicationManifest(program.manifest.c_str()) != 0;
        program.failures += apps.SetApplicationAutoLaunch(key, true) != 0;
        runtime->disconnect();
    };
    // std::thread copies its arguments; std::ref makes the lambda work on the array's own element,
    // whose count is checked afterwards.
    std::thread first(work, std::ref(programs[0]));
    std::thread second(work, std::ref(programs[1]));
    first.join();
    second.join();
    EXPECT_EQ(programs[0].failures, 0);
    EXPECT_EQ(programs[1].failures, 0);
    const json written = file();
    // One application for each program. A lost change would leave a key missing, or one with its
    // auto-launch still off.
    ASSERT_EQ(written["applications"].size(), 2u) << written;
    for (const json& entry : written["applications"]) {
        EXPECT_EQ(entry["auto_launch"], true) << entry;
    }
    EXPECT_FALSE(fs::exists(*keepIn_ + ".tmp"));
}

TEST_F(Applications, CallsWithoutAConnectionAreViolationsAndFailAsIpc) {
    connectWithManifestAdded();
    // Disconnects but keeps the runtime object, so applications_ still points to a live interface
    // and the calls below are answered instead of crashing.
    runtime_->disconnect();
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    EXPECT_EQ(applications_->AddApplicationManifest(manifest_.c_str()),
              vr::VRApplicationError_IPCFailed);
    EXPECT_EQ(applications_->SetApplicationAutoLaunch("app.key", true),
              vr::VRApplicationError_IPCFailed);
    EXPECT_FALSE(applications_->IsApplicationInstalled("app.key"));
    // A null buffer of size 0 is the usual size query, whose answer would be BufferTooSmall with a
    // connection; without one, IPCFailed comes first.
    EXPECT_EQ(applications_->GetApplicationPropertyString(
                  "app.key", vr::VRApplicationProperty_Name_String, nullptr, 0, &error),
              0u);
    EXPECT_EQ(error, vr::VRApplicationError_IPCFailed);
    const auto log = calls();
    // Six entries: the manifest added while connected, one for the disconnect, and one for each of
    // the four calls after it.
    ASSERT_EQ(log.size(), 6u);
    // Starts at 2 to pass over the two entries from before the calls without a connection.
    for (size_t i = 2; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["call"], "violation") << log[i];
    }
}

}  // namespace
}  // namespace vrsim
