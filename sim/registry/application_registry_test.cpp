// The registry of applications: what a manifest registers, what the runtime refuses, its file.
#include "sim/registry/application_registry.h"

#include <sys/stat.h>

#include <openvr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "sim/registry/manifest_platform.h"
#include "tests/process.h"

namespace vrsim {
namespace {

using nlohmann::json;

// "source" stands beside the array that readManifest requires; the manifests built here are
// accepted with it, so the reader puts up with members it has no use for.
json manifestWith(const std::vector<json>& applications) {
    return json{{"source", "builtin"}, {"applications", applications}};
}

// The binary path goes under the member name that manifestBinaryPathMember() gives, so the same
// test data suits the platform it runs on. `overlay` defaults to true because setAutoLaunch takes
// only dashboard overlays. The name comes from the key: "one" is called "Name of one", which the
// tests rely on.
json application(const std::string& key, const std::string& binary, bool overlay = true) {
    return json{{"app_key", key},
                {"launch_type", "binary"},
                {manifestBinaryPathMember(), binary},
                {"is_dashboard_overlay", overlay},
                {"strings", {{"en_us", {{"name", "Name of " + key}, {"description", "d"}}}}}};
}

/// A registry and a folder to write manifests into.
class Registry : public ::testing::Test {
  protected:
    // Makes the parent folders first, so `name` can hold a folder, as in "a/app.vrmanifest";
    // folders already there are no error. Writing the same name again replaces the content, which
    // the tests use to change a manifest between two calls.
    std::string writeManifest(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
        return dir_.write(name, content);
    }
    // For content that is valid JSON. Text that is broken on purpose goes to the std::string
    // overload, which C++ prefers for a std::string although a json could also be built from one.
    std::string writeManifest(const std::string& name, const json& content) {
        return writeManifest(name, content.dump());
    }
    // The keys stand in the registry's own order, so comparing the result with a list checks the
    // positions as well as the keys.
    std::vector<std::string> keys() const {
        std::vector<std::string> found;
        for (const auto& registered : registry_.applications()) {
            found.push_back(registered.appKey);
        }
        return found;
    }

    // GoogleTest builds a new fixture object for each test, so each starts with its own folder and
    // an empty registry.
    e2e::TempDir dir_;
    ApplicationRegistry registry_;
};

// One manifest covers both kinds of binary path: "bin/one" is relative and is resolved against the
// manifest's folder, giving a/bin/one under the test folder, while "/opt/two" is absolute and
// stays as it is.
TEST_F(Registry, AddReadsEachApplicationOfTheManifest) {
    const std::string path = writeManifest(
        "a/app.vrmanifest",
        manifestWith({application("one", "bin/one"), application("two", "/opt/two", false)}));
    ASSERT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_None);
    EXPECT_EQ(keys(), (std::vector<std::string>{"one", "two"}));
    const RegisteredApplication* one = registry_.find("one");
    // ASSERT rather than EXPECT, because it leaves the test here on failure; the lines below
    // dereference the pointer.
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->manifest, path);
    EXPECT_EQ(one->binaryPath, dir_.file("a/bin/one"));
    EXPECT_EQ(one->name, "Name of one");
    EXPECT_TRUE(one->isDashboardOverlay);
    EXPECT_FALSE(one->autoLaunch);
    const RegisteredApplication* two = registry_.find("two");
    ASSERT_NE(two, nullptr);
    // Compared as paths, element by element, so that a difference in how separators are written
    // does not count.
    EXPECT_EQ(std::filesystem::u8path(two->binaryPath), std::filesystem::u8path("/opt/two"));
    EXPECT_FALSE(two->isDashboardOverlay);
    EXPECT_EQ(registry_.find("three"), nullptr);
}

// The content is raw text and not json, since some rows must not parse at all.
struct RefusedManifest {
    const char* name;
    std::string content;
};

// A good manifest is registered first, so that each refusal has something it could wrongly change.
// Refusal goes by the whole manifest: in the last row the entry "other" is good, yet it must not
// be registered because its neighbour has no app_key.
TEST_F(Registry, ManifestsTheRuntimeCannotReadAreRefusedWith107AndChangeNothing) {
    const std::string good = manifestWith({application("key", "prog")}).dump();
    const std::vector<RefusedManifest> rows = {
        {"byte-order mark", "\xEF\xBB\xBF" + good},
        {"not JSON", "{\"applications\": ["},
        {"empty file", ""},
        {"not an object", "[]"},
        {"no applications", R"({"source": "builtin"})"},
        {"applications not an array", R"({"applications": {"app_key": "key"}})"},
        {"an application not an object", R"({"applications": ["key"]})"},
        {"an application without app_key", R"({"applications": [{"binary_path_linux": "x"}]})"},
        {"app_key not a string", R"({"applications": [{"app_key": 7}]})"},
        {"one good, one without app_key",
         R"({"applications": [{"app_key": "other"}, {"launch_type": "binary"}]})"},
    };
    const std::string earlier = writeManifest("earlier.vrmanifest", good);
    ASSERT_EQ(registry_.addManifest(earlier, false), vr::VRApplicationError_None);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = writeManifest("refused.vrmanifest", row.content);
        EXPECT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_InvalidManifest);
        EXPECT_EQ(keys(), std::vector<std::string>{"key"});
        // The list of keys alone would not show that the byte-order mark row had been accepted: it
        // registers "key" too, so the list would look the same. Only the manifest path tells the
        // two apart.
        EXPECT_EQ(registry_.find("key")->manifest, earlier);
    }
    {
        SCOPED_TRACE("missing file");
        EXPECT_EQ(registry_.addManifest(dir_.file("nothing.vrmanifest"), false),
                  vr::VRApplicationError_InvalidManifest);
    }
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(dir_.file("fifo.vrmanifest").c_str(), 0600), 0);
    // /dev/zero has no end, so reading until the end of the file would never finish. The huge file
    // is a good manifest followed by 2 MiB of spaces, which JSON allows after the value, so its
    // size is the only ground for refusing it.
    for (const std::string& notAManifest :
         {dir_.file("fifo.vrmanifest"), std::string("/dev/zero"),
          writeManifest("huge.vrmanifest", good + std::string(2 * 1024 * 1024, ' '))}) {
        SCOPED_TRACE(notAManifest + ": never read, or never read whole");
        EXPECT_EQ(registry_.addManifest(notAManifest, false),
                  vr::VRApplicationError_InvalidManifest);
    }
    {
        SCOPED_TRACE("relative path of a readable file");
        const std::string relative =
            std::filesystem::relative(earlier, std::filesystem::current_path()).string();
        // Shows that the file can be reached by this path from the current folder, so the 107
        // below comes from the path being relative and not from a missing file.
        ASSERT_TRUE(std::filesystem::exists(relative));
        EXPECT_EQ(registry_.addManifest(relative, false), vr::VRApplicationError_InvalidManifest);
    }
    EXPECT_EQ(keys(), std::vector<std::string>{"key"});
}

// A key taken over by another manifest moves to the end. The registry holds key, side after the
// first add; the second drops the old "key" and puts the new one last, giving side, key. "side"
// stays, because only the manifest being added and the keys it names are affected.
TEST_F(Registry, KeyFromAnotherManifestIsReplacedAndKeepsItsAutoLaunch) {
    const std::string older =
        writeManifest("old/app.vrmanifest",
                      manifestWith({application("key", "prog"), application("side", "side")}));
    const std::string newer =
        writeManifest("new/app.vrmanifest", manifestWith({application("key", "prog")}));
    ASSERT_EQ(registry_.addManifest(older, false), vr::VRApplicationError_None);
    // Must come before the second add: the flag is not in the manifests, so the entry being
    // replaced is the only place it can come from.
    ASSERT_EQ(registry_.setAutoLaunch("key", true), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.addManifest(newer, false), vr::VRApplicationError_None);
    EXPECT_EQ(keys(), (std::vector<std::string>{"side", "key"}));
    EXPECT_EQ(registry_.find("key")->manifest, newer);
    EXPECT_EQ(registry_.find("key")->binaryPath, dir_.file("new/prog"));
    EXPECT_TRUE(registry_.find("key")->autoLaunch);
    EXPECT_EQ(registry_.find("side")->manifest, older);
}

// Within one manifest a repeated key keeps the place of its first entry and takes the content of
// the later one: key(first), side, key(second) becomes key(second), side. The flag set on the
// older registration has to last through both replacements.
TEST_F(Registry, KeyListedTwiceTakesTheLaterEntryWhereTheFirstStandsAndKeepsItsAutoLaunch) {
    const std::string older =
        writeManifest("old/app.vrmanifest", manifestWith({application("key", "prog")}));
    const std::string twice = writeManifest(
        "new/app.vrmanifest", manifestWith({application("key", "first"), application("side", "s"),
                                            application("key", "second")}));
    ASSERT_EQ(registry_.addManifest(older, false), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.setAutoLaunch("key", true), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.addManifest(twice, false), vr::VRApplicationError_None);
    EXPECT_EQ(keys(), (std::vector<std::string>{"key", "side"}));
    EXPECT_EQ(registry_.find("key")->binaryPath, dir_.file("new/second"));
    EXPECT_TRUE(registry_.find("key")->autoLaunch);
}

TEST_F(Registry, AddingAManifestAgainTakesWhatItNowSays) {
    const std::string path = writeManifest(
        "app.vrmanifest", manifestWith({application("stays", "a"), application("goes", "b")}));
    ASSERT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_None);
    // Same path, new content: "goes" is no longer listed, and "stays" has another binary and is no
    // overlay now. The registry takes this up at the next addManifest, which first drops whatever
    // this path registered before.
    writeManifest("app.vrmanifest", manifestWith({application("stays", "c", false)}));
    ASSERT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_None);
    EXPECT_EQ(keys(), std::vector<std::string>{"stays"});
    EXPECT_EQ(registry_.find("stays")->binaryPath, dir_.file("c"));
    EXPECT_FALSE(registry_.find("stays")->isDashboardOverlay);
}

TEST_F(Registry, RemoveForgetsWhatTheManifestRegistered) {
    const std::string path = writeManifest(
        "app.vrmanifest", manifestWith({application("one", "a"), application("two", "b")}));
    const std::string other =
        writeManifest("other.vrmanifest", manifestWith({application("three", "c")}));
    ASSERT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.addManifest(other, false), vr::VRApplicationError_None);
    // The path is spelled with "/./" yet names the same manifest, so removal must match paths in a
    // normalised form and not byte for byte.
    EXPECT_EQ(registry_.removeManifest(dir_.path() + "/./app.vrmanifest"),
              vr::VRApplicationError_None);
    EXPECT_EQ(keys(), std::vector<std::string>{"three"});
    // The first removal left nothing registered from this path, so a second one finds no
    // application. The manifest still exists on disk: the answer depends on what is registered,
    // not on the file.
    EXPECT_EQ(registry_.removeManifest(path), vr::VRApplicationError_UnknownApplication);
    EXPECT_EQ(registry_.removeManifest(dir_.file("never.vrmanifest")),
              vr::VRApplicationError_UnknownApplication);
    EXPECT_EQ(keys(), std::vector<std::string>{"three"});
}

TEST_F(Registry, AutoLaunchOnlyForKnownDashboardOverlays) {
    const std::string path = writeManifest(
        "app.vrmanifest",
        manifestWith({application("overlay", "a"), application("plain", "b", false)}));
    ASSERT_EQ(registry_.addManifest(path, false), vr::VRApplicationError_None);
    struct Row {
        const char* key;
        bool autoLaunch;
        int32_t expected;
    };
    // The rows run in order on one registry: the first switches "overlay" on and the second off
    // again, so both directions are real changes. "plain" is refused even for off, the value it
    // already has, because the kind of application is checked whatever the flag.
    for (const Row& row : std::vector<Row>{
             {"overlay", true, vr::VRApplicationError_None},
             {"overlay", false, vr::VRApplicationError_None},
             {"plain", true, vr::VRApplicationError_InvalidApplication},
             {"plain", false, vr::VRApplicationError_InvalidApplication},
             {"unknown", true, vr::VRApplicationError_UnknownApplication},
         }) {
        SCOPED_TRACE(std::string(row.key) + (row.autoLaunch ? " on" : " off"));
        EXPECT_EQ(registry_.setAutoLaunch(row.key, row.autoLaunch), row.expected);
        // Looked up only after success, since find returns null for the unknown key.
        if (row.expected == vr::VRApplicationError_None) {
            EXPECT_EQ(registry_.find(row.key)->autoLaunch, row.autoLaunch);
        }
    }
    EXPECT_FALSE(registry_.find("plain")->autoLaunch);
}

// The two manifests differ in the `temporary` argument alone, so that is what keeps "passing" out
// of the file.
TEST_F(Registry, FileKeepsWhatWasAddedButNotTheTemporary) {
    const std::string kept =
        writeManifest("kept.vrmanifest", manifestWith({application("kept", "prog")}));
    const std::string passing =
        writeManifest("passing.vrmanifest", manifestWith({application("passing", "prog")}));
    ASSERT_EQ(registry_.addManifest(kept, false), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.addManifest(passing, true), vr::VRApplicationError_None);
    ASSERT_EQ(registry_.setAutoLaunch("kept", true), vr::VRApplicationError_None);
    const std::string file = dir_.file("registry.json");
    saveRegistryFile(file, registry_);
    // Both sides are parsed, so spacing and the order of members do not matter. The paths are
    // pasted into the JSON text unescaped, which works as long as the test folder's path has no
    // quote or backslash.
    EXPECT_EQ(json::parse(e2e::readFile(file)),
              json::parse(R"({"applications": [{"app_key": "kept", "manifest": ")" + kept +
                          R"(", "binary_path": ")" + dir_.file("prog") +
                          R"(", "name": "Name of kept", "is_dashboard_overlay": true,
                              "auto_launch": true}]})"));
    const ApplicationRegistry loaded = loadRegistryFile(file);
    ASSERT_EQ(loaded.applications().size(), 1u);
    // registry_ still holds "passing" in memory, while the loaded registry has one entry; they
    // compare equal because toJson leaves temporary applications out.
    EXPECT_EQ(loaded.toJson(), registry_.toJson());
}

// `folder` is a string of raw bytes that becomes one folder name in the manifest's path.
struct PathBytes {
    const char* name;
    std::string folder;
    int32_t expected;
};

TEST_F(Registry, ManifestPathsThatAreNotUtf8AreRefusedWith203) {
    // Some literals are split before "b" because a hex escape takes in every hex digit that
    // follows: "\x80b" would be read as one escape. The accepted rows reach up to the refused
    // ones: ED 9F BF is the last character before the surrogates, which begin at ED A0 80.
    const std::vector<PathBytes> rows = {
        {"Latin-1", "Caf\xE9", vr::VRApplicationError_InvalidParameter},
        {"a lone continuation byte",
         "a\x80"
         "b",
         vr::VRApplicationError_InvalidParameter},
        {"a sequence cut short", "J\xC3", vr::VRApplicationError_InvalidParameter},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         vr::VRApplicationError_InvalidParameter},
        {"an overlong three-byte form", "\xE0\x80\xAF", vr::VRApplicationError_InvalidParameter},
        {"a surrogate", "\xED\xA0\x80", vr::VRApplicationError_InvalidParameter},
        {"above U+10FFFF", "\xF4\x90\x80\x80", vr::VRApplicationError_InvalidParameter},
        {"a byte UTF-8 never has", "\xFF", vr::VRApplicationError_InvalidParameter},
        {"two-byte UTF-8", "J\xC3\xBCrgen's VR", vr::VRApplicationError_None},
        {"three-byte UTF-8", "\xE2\x82\xAC and \xED\x9F\xBF", vr::VRApplicationError_None},
        {"four-byte UTF-8", "\xF0\x9F\x8E\xAE and \xF4\x8F\xBF\xBF", vr::VRApplicationError_None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The manifest is there and good: only its path can be refused.
        const std::string path = writeManifest(row.folder + "/app.vrmanifest",
                                               manifestWith({application("key", "prog")}));
        EXPECT_EQ(registry_.addManifest(path, false), row.expected);
        EXPECT_EQ(registry_.find("key") != nullptr, row.expected == vr::VRApplicationError_None);
        // removeManifest checks the path itself: a refused path gives 203 here too, not the 104 of
        // a path that was never registered. For an accepted path this also empties the registry,
        // so the next row's find is not answered by this row's "key".
        EXPECT_EQ(registry_.removeManifest(path), row.expected == vr::VRApplicationError_None
                                                      ? vr::VRApplicationError_None
                                                      : row.expected);
    }
}

// Saving has to put a new file in place of the old one. Each row sets up a second name through
// which a save that wrote into an existing file would change `other` as well.
TEST_F(Registry, SaveReplacesTheFileWithoutWritingIntoAnotherOne) {
    struct Row {
        const char* name;
        /// Links `other` (which holds the old registry) where it would be written through.
        void (*link)(const std::string& other, const std::string& file);
    };
    const std::vector<Row> rows = {
        {"the old file, linked elsewhere",
         [](const std::string& other, const std::string& file) {
             // `other` becomes a second name for the same file. Overwriting it in place would
             // change both, while replacing it leaves `other` with the old content.
             std::filesystem::create_hard_link(file, other);
         }},
        {"a link planted at the temporary file's name",
         [](const std::string& other, const std::string& file) {
             // `other` is a separate copy here, and the temporary name points to it. A save that
             // opened that name and followed the link would write the new registry into `other`.
             std::filesystem::copy_file(file, other);
             std::filesystem::create_symlink(other, file + ".tmp");
         }},
    };
    ASSERT_EQ(
        registry_.addManifest(
            writeManifest("app.vrmanifest", manifestWith({application("key", "prog")})), false),
        vr::VRApplicationError_None);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir_.write("registry.json", R"({"applications": []})");
        const std::string other = dir_.file("other-registry.json");
        // Creating a hard link and copying both fail when the target exists, so what the previous
        // row left must go first. Removing a file that is not there is no error.
        std::filesystem::remove(other);
        row.link(other, file);
        saveRegistryFile(file, registry_);
        EXPECT_EQ(loadRegistryFile(file).toJson(), registry_.toJson());
        EXPECT_EQ(e2e::readFile(other), R"({"applications": []})");
        // exists follows links, and `other` is there, so a link left at the temporary name would
        // be found as well.
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
        // Renaming the planted link onto the file would make the registry a link to `other`; the
        // test asks for a file of its own.
        EXPECT_FALSE(std::filesystem::is_symlink(file)) << "the link took the file's place";
    }
}

// The failures come at different points: one when the registry is turned into text, the other when
// the temporary file is made. Both must be reported as RegistryError, with the registry file still
// as it was.
TEST_F(Registry, SaveThatFailsLeavesTheOldBytes) {
    struct Row {
        const char* name;
        json registry;
        bool folderInTheWay;  // where the temporary file goes
    };
    // nlohmann::json checks for UTF-8 when it parses or dumps text, not when a string is stored in
    // a value. Such a registry can therefore be built in memory, but not read from a file.
    const json notUtf8 = {{"applications",
                           {{{"app_key", "caf\xE9"},
                             {"manifest", "/caf\xE9/app.vrmanifest"},
                             {"binary_path", "/caf\xE9/prog"}}}}};
    const std::vector<Row> rows = {
        {"a string that is not UTF-8", notUtf8, false},
        {"the temporary file cannot be made", R"({"applications": []})"_json, true},
    };
    const std::string old = R"({"applications": [{"app_key": "old", "manifest": "/m",
                                                  "binary_path": "/b"}]})";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir_.write("registry.json", old);
        if (row.folderInTheWay) {
            // A folder at this name cannot be opened for writing as a file.
            std::filesystem::create_directory(file + ".tmp");
        }
        EXPECT_THROW(saveRegistryFile(file, ApplicationRegistry::fromJson(row.registry)),
                     RegistryError);
        EXPECT_EQ(e2e::readFile(file), old);
        // Checks both ways: a failed save leaves no temporary file of its own, and it does not
        // remove the folder that stood in its way.
        EXPECT_EQ(std::filesystem::exists(file + ".tmp"), row.folderInTheWay);
        // Clears the folder, if there is one, so that it cannot affect another row.
        std::filesystem::remove(file + ".tmp");
    }
}

// One thread saves the file again and again while this one loads it. Each load must give one of
// the two registries whole: 0 applications or 400.
TEST_F(Registry, ReaderNeverSeesAPartOfTheFile) {
    // Large enough that writing it takes more than one write.
    std::vector<json> many;
    for (int i = 0; i < 400; ++i) {
        many.push_back(application("key" + std::to_string(i), "prog"));
    }
    ASSERT_EQ(registry_.addManifest(writeManifest("many.vrmanifest", manifestWith(many)), false),
              vr::VRApplicationError_None);
    const std::string file = dir_.file("registry.json");
    // The file is saved once before the thread starts, so the first loads already have a whole
    // registry to read.
    saveRegistryFile(file, registry_);
    const ApplicationRegistry empty;
    // Atomic because both threads use it at once. `unsaved` can be a plain int: only the writer
    // changes it, and it is read after join.
    std::atomic<bool> writing{true};
    int unsaved = 0;
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            try {
                // Even turns save the empty registry and odd ones the full one, so each save
                // changes the size a reader sees.
                saveRegistryFile(file, i % 2 == 0 ? empty : registry_);
            } catch (const RegistryError&) {
                // Caught and counted here because an exception that leaves a thread's function
                // ends the whole program.
                ++unsaved;
            }
        }
        writing = false;
    });
    int partial = 0;
    while (writing) {
        try {
            const size_t size = loadRegistryFile(file).applications().size();
            // Adds 1 when the comparison is true: 0 and 400 count as whole, while 123, say, would
            // be a part.
            partial += size != 0 && size != many.size();
        } catch (const RegistryError&) {
            // Text cut off in the middle is no longer JSON, so loading it throws; that counts as a
            // partial read too.
            ++partial;
        }
    }
    // Must come before `unsaved` is read, and before the locals the thread refers to go out of
    // scope.
    writer.join();
    EXPECT_EQ(unsaved, 0);
    EXPECT_EQ(partial, 0);
}

// A missing file is not an error, so a first run can start without one; a file that is there but
// malformed is refused, as the next test shows.
TEST_F(Registry, MissingFileIsAnEmptyRegistry) {
    EXPECT_TRUE(loadRegistryFile(dir_.file("none.json")).applications().empty());
}

struct BadRegistry {
    const char* name;
    std::string content;
    std::string message;  // the end of what the error says
};

// Messages say where the fault is, counting entries from 0: in the last row the second "k" is the
// one reported, as applications[1].app_key.
TEST_F(Registry, BadRegistryFilesAreRefusedNamingTheFault) {
    const std::vector<BadRegistry> rows = {
        {"not JSON", "{", ""},
        {"not an object", "[]", "registry: must be an object"},
        {"unknown member", R"({"apps": []})", "registry: unknown member \"apps\""},
        {"applications not an array", R"({"applications": {}})", "applications: must be an array"},
        {"entry not an object", R"({"applications": [1]})", "applications[0]: must be an object"},
        {"no app_key", R"({"applications": [{"manifest": "/m", "binary_path": "/b"}]})",
         "applications[0]: needs \"app_key\""},
        {"binary_path not a string",
         R"({"applications": [{"app_key": "k", "manifest": "/m", "binary_path": 3}]})",
         "applications[0].binary_path: must be a string"},
        {"auto_launch not a boolean",
         R"({"applications": [{"app_key": "k", "manifest": "/m", "binary_path": "/b",
                               "auto_launch": "yes"}]})",
         "applications[0].auto_launch: must be true or false"},
        {"a key twice",
         R"({"applications": [{"app_key": "k", "manifest": "/m", "binary_path": "/b"},
                              {"app_key": "k", "manifest": "/n", "binary_path": "/c"}]})",
         "applications[1].app_key: \"k\" is registered twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir_.write("registry.json", row.content);
        try {
            loadRegistryFile(file);
            // Reached only when loading did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& error) {
            const std::string what = error.what();
            // rfind with position 0 can match only at the very start, so this checks that the
            // message begins with the file's path and ": ".
            EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
            // Compares as many characters from the end as the row gives. For "not JSON" the row's
            // message is empty, so it matches whatever the parser says and only the path at the
            // front is checked.
            EXPECT_EQ(what.substr(what.size() - row.message.size()), row.message) << what;
        }
    }
}

}  // namespace
}  // namespace vrsim
