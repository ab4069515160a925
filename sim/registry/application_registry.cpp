/*
 * Keeps the list of registered applications, filled from manifests and from a JSON registry file.
 * A manifest is read completely by readManifest before add merges it, so a refused one changes
 * nothing. No key appears twice: add, put and fromJson each see to that. Temporary applications
 * exist in memory only, as toJson and keepsTheSameAs pass over them. Requests that come with a
 * manifest or a key are answered with the API's error codes, while a registry file that cannot be
 * read, understood or written raises RegistryError.
 */
#include "sim/registry/application_registry.h"

#include <openvr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "sim/files/regular_file.h"
#include "sim/registry/manifest_platform.h"
#include "sim/registry/shared_file.h"

namespace vrsim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Paths are UTF-8 strings, as the API passes them, on every platform.
fs::path pathOf(const std::string& text) {
    return fs::u8path(text);
}

/// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate,
/// nothing above U+10FFFF.
bool isUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence, and the range of its second byte, which rules out the
        // overlong forms, the surrogates and what lies above U+10FFFF.
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start an overlong form. They end in
        // the last branch, as does a continuation byte where a lead is due.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // 0xE0 0x80 would spell a value below U+0800, which two bytes can hold, and 0xED 0xA0
            // would start the surrogates at U+D800.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // 0xF0 0x8F would stay below U+10000, and 0xF4 0x90 would start at U+110000.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The text ends inside the sequence: with 0xE2 0x82 as its last bytes, 2 are left where 3
        // are needed. The subtraction cannot wrap, since i is below the size.
        if (text.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Compares the paths as text, without looking at the disk: "/opt/x/../app.vrmanifest" equals
// "/opt/app.vrmanifest", but a link and its target differ. So it also works for a manifest that
// has been deleted.
bool samePath(const std::string& a, const std::string& b) {
    return pathOf(a).lexically_normal() == pathOf(b).lexically_normal();
}

// Far more than any manifest holds.
constexpr std::uintmax_t kMaxManifestBytes = 1024 * 1024;
// Far more than any registry holds: 200,000 applications take some 20 MB.
constexpr std::uintmax_t kMaxRegistryBytes = 256 * 1024 * 1024;

// A member of the wrong type counts as absent. Manifests are read this leniently; the registry
// file goes through requiredString and optionalBool, which throw.
std::optional<std::string> stringMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw RegistryError(where + ": " + what);
}

// A misspelt member is thus reported, not silently ignored, e.g. applications[2]: unknown member
// "autolaunch".
void rejectUnknownMembers(const json& object, const std::string& where,
                          std::initializer_list<const char*> known) {
    for (const auto& member : object.items()) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const char* name) { return member.key() == name; })) {
            fail(where, "unknown member \"" + member.key() + "\"");
        }
    }
}

std::string requiredString(const json& object, const char* name, const std::string& where) {
    const auto found = object.find(name);
    if (found == object.end()) {
        fail(where, std::string("needs \"") + name + "\"");
    }
    if (!found->is_string()) {
        fail(where + "." + name, "must be a string");
    }
    return found->get<std::string>();
}

// Only an absent member means false; null, 0 or "true" in quotes is an error.
bool optionalBool(const json& object, const char* name, const std::string& where) {
    const auto found = object.find(name);
    if (found == object.end()) {
        return false;
    }
    if (!found->is_boolean()) {
        fail(where + "." + name, "must be true or false");
    }
    return found->get<bool>();
}

}  // namespace

// All or nothing: one entry without a string "app_key" refuses the whole manifest, and the entries
// read before it are dropped. Other members that are missing or of the wrong type do not refuse
// it.
ManifestReading ApplicationRegistry::readManifest(const std::string& path) {
    // Every path the registry keeps is UTF-8: its file could hold no other.
    if (!isUtf8(path)) {
        return ManifestReading{vr::VRApplicationError_InvalidParameter, {}};
    }
    const ManifestReading refused{vr::VRApplicationError_InvalidManifest, {}};
    const fs::path manifestPath = pathOf(path);
    if (!manifestPath.is_absolute()) {
        return refused;
    }
    // A FIFO or a device would hold the runtime for ever, or fill its memory: only a regular
    // file of a manifest's size is read.
    const FileReading file = readRegularFile(path, kMaxManifestBytes);
    // Searching backwards from position 0 makes this a test of how the text starts. The byte order
    // mark has to be refused here, because the JSON parser would skip it.
    if (file.outcome != FileReading::Outcome::kRead || file.text.rfind("\xEF\xBB\xBF", 0) == 0) {
        return refused;
    }
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception; that is no object, so the next test refuses it.
    const json document = json::parse(file.text, nullptr, false);
    if (!document.is_object() || !document.contains("applications") ||
        !document["applications"].is_array()) {
        return refused;
    }
    ManifestReading read;
    for (const json& entry : document["applications"]) {
        if (!entry.is_object() || !stringMember(entry, "app_key")) {
            return refused;
        }
        RegisteredApplication application;
        application.appKey = entry["app_key"].get<std::string>();
        application.manifest = path;
        if (const auto binary = stringMember(entry, manifestBinaryPathMember())) {
            // Relative to the manifest's folder: "bin/../run" in /opt/app/app.vrmanifest becomes
            // /opt/app/run. An absolute path takes the place of the folder.
            application.binaryPath =
                (manifestPath.parent_path() / pathOf(*binary)).lexically_normal().u8string();
        }
        if (entry.contains("strings") && entry["strings"].is_object() &&
            entry["strings"].contains("en_us") && entry["strings"]["en_us"].is_object()) {
            application.name = stringMember(entry["strings"]["en_us"], "name");
        }
        const auto overlay = entry.find("is_dashboard_overlay");
        application.isDashboardOverlay =
            overlay != entry.end() && overlay->is_boolean() && overlay->get<bool>();
        read.applications.push_back(std::move(application));
    }
    return read;
}

int32_t ApplicationRegistry::addManifest(const std::string& path, bool temporary) {
    ManifestReading read = readManifest(path);
    if (read.error == vr::VRApplicationError_None) {
        add(std::move(read.applications), path, temporary);
    }
    return read.error;
}

// Makes the manifest's present content replace what it registered before. If the registry holds A
// and B from this manifest and C from another, and the manifest now lists B and D, the result is
// C, B, D: A is dropped, and B moves to the end with its auto-launch setting kept. A key that
// another manifest registered passes to this one.
void ApplicationRegistry::add(std::vector<RegisteredApplication> read, const std::string& path,
                              bool temporary) {
    // By key, both sides: a large manifest added to a large registry is no product of the two.
    // A manifest that lists a key twice: the later entry counts.
    std::unordered_map<std::string, size_t> readByKey;
    for (size_t i = 0; i < read.size(); ++i) {
        // Keys x, y, x at 0, 1, 2 leave x at 2 and y at 1.
        readByKey[read[i].appKey] = i;
    }
    const fs::path manifest = pathOf(path).lexically_normal();
    std::vector<RegisteredApplication> kept;
    kept.reserve(applications_.size() + readByKey.size());
    for (RegisteredApplication& application : applications_) {
        const auto replacement = readByKey.find(application.appKey);
        if (replacement != readByKey.end()) {
            // Auto-launch is the user's setting and not part of a manifest, so it is carried over
            // to the entry that counts. The old application is then not kept, which keeps the key
            // unique.
            read[replacement->second].autoLaunch = application.autoLaunch;
        } else if (pathOf(application.manifest).lexically_normal() != manifest) {
            // Moved out, so applications_ holds emptied entries from here until the new list
            // replaces it at the end.
            kept.push_back(std::move(application));
        }
    }
    // Each key where it is first listed.
    std::vector<size_t> placed;
    std::unordered_set<std::string> seen;
    // For x, y, x this places 2, then 1. Nothing is moved out of `read` yet: taking entry 2 at the
    // first x would leave its key unusable when the loop gets there.
    for (const RegisteredApplication& added : read) {
        if (seen.insert(added.appKey).second) {
            placed.push_back(readByKey.at(added.appKey));
        }
    }
    for (const size_t i : placed) {
        read[i].temporary = temporary;
        kept.push_back(std::move(read[i]));
    }
    applications_ = std::move(kept);
}

// Takes out every application registered from this manifest and keeps the order of the rest. The
// manifest itself is not read, so it may already be gone.
int32_t ApplicationRegistry::removeManifest(const std::string& path) {
    if (!isUtf8(path)) {
        return vr::VRApplicationError_InvalidParameter;
    }
    const auto removed = std::remove_if(applications_.begin(), applications_.end(),
                                        [&](const RegisteredApplication& application) {
                                            return samePath(application.manifest, path);
                                        });
    // No application came from this path, so nothing was shifted and the list is unchanged.
    if (removed == applications_.end()) {
        return vr::VRApplicationError_UnknownApplication;
    }
    applications_.erase(removed, applications_.end());
    return vr::VRApplicationError_None;
}

int32_t ApplicationRegistry::setAutoLaunch(const std::string& appKey, bool autoLaunch) {
    const auto found = std::find_if(
        applications_.begin(), applications_.end(),
        [&](const RegisteredApplication& application) { return application.appKey == appKey; });
    if (found == applications_.end()) {
        return vr::VRApplicationError_UnknownApplication;
    }
    // Refused whichever value is asked for, so switching auto-launch off fails as well for what is
    // no dashboard overlay.
    if (!found->isDashboardOverlay) {
        return vr::VRApplicationError_InvalidApplication;
    }
    found->autoLaunch = autoLaunch;
    return vr::VRApplicationError_None;
}

// The pointer leads into the list and holds only until the next change to it: add replaces the
// list, and put may make it grow. Null when the key is not registered.
const RegisteredApplication* ApplicationRegistry::find(const std::string& appKey) const {
    const auto found = std::find_if(
        applications_.begin(), applications_.end(),
        [&](const RegisteredApplication& application) { return application.appKey == appKey; });
    return found != applications_.end() ? &*found : nullptr;
}

// Replaces an application in its place in the list. Unlike add, it takes the auto-launch and
// temporary settings from the argument and keeps nothing of the old entry.
void ApplicationRegistry::put(RegisteredApplication application) {
    const auto sameKey = std::find_if(applications_.begin(), applications_.end(),
                                      [&](const RegisteredApplication& registered) {
                                          return registered.appKey == application.appKey;
                                      });
    if (sameKey != applications_.end()) {
        *sameKey = std::move(application);
    } else {
        applications_.push_back(std::move(application));
    }
}

// The order of registration does not count, nor do temporary applications: two registries that
// differ only in these are the same.
bool ApplicationRegistry::keepsTheSameAs(const ApplicationRegistry& other) const {
    // What the file holds of each, by key; compared as they stand, not as JSON built for it.
    const auto kept = [](const ApplicationRegistry& registry) {
        std::vector<const RegisteredApplication*> entries;
        entries.reserve(registry.applications_.size());
        for (const RegisteredApplication& application : registry.applications_) {
            if (!application.temporary) {
                entries.push_back(&application);
            }
        }
        // As no key appears twice, this gives both sides one definite order, and equal registries
        // line up pair by pair.
        std::sort(entries.begin(), entries.end(),
                  [](const RegisteredApplication* one, const RegisteredApplication* another) {
                      return one->appKey < another->appKey;
                  });
        return entries;
    };
    // Has to cover each member that toJson writes; one left out here would make a change to it
    // look like no change.
    const auto written = [](const RegisteredApplication* one,
                            const RegisteredApplication* another) {
        return one->appKey == another->appKey && one->manifest == another->manifest &&
               one->binaryPath == another->binaryPath && one->name == another->name &&
               one->isDashboardOverlay == another->isDashboardOverlay &&
               one->autoLaunch == another->autoLaunch;
    };
    const auto mine = kept(*this);
    const auto theirs = kept(other);
    // Given both ends, std::equal also compares the lengths, so a registry with one application
    // more is different and is not read past its end.
    return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(), written);
}

// The members written here must be among those that fromJson knows, or a saved file would be
// refused when it is next loaded.
json ApplicationRegistry::toJson() const {
    json entries = json::array();
    for (const RegisteredApplication& application : applications_) {
        if (application.temporary) {
            continue;
        }
        json entry = {{"app_key", application.appKey},
                      {"manifest", application.manifest},
                      {"binary_path", application.binaryPath},
                      {"is_dashboard_overlay", application.isDashboardOverlay},
                      {"auto_launch", application.autoLaunch}};
        // Left out when there is none, which fromJson reads back as no name; an empty name is
        // written and stays an empty one.
        if (application.name) {
            entry["name"] = *application.name;
        }
        entries.push_back(std::move(entry));
    }
    return json{{"applications", std::move(entries)}};
}

// Strict where readManifest is lenient: the first thing out of place throws, with the place in the
// message, and no partial registry is returned.
ApplicationRegistry ApplicationRegistry::fromJson(const json& document) {
    if (!document.is_object()) {
        fail("registry", "must be an object");
    }
    rejectUnknownMembers(document, "registry", {"applications"});
    ApplicationRegistry registry;
    // An empty object is an empty registry, not an error.
    if (!document.contains("applications")) {
        return registry;
    }
    const json& entries = document["applications"];
    if (!entries.is_array()) {
        fail("applications", "must be an array");
    }
    // Every call reads the whole file: each entry's check must not look through the others.
    std::unordered_set<std::string> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string where = "applications[" + std::to_string(i) + "]";
        const json& entry = entries[i];
        if (!entry.is_object()) {
            fail(where, "must be an object");
        }
        rejectUnknownMembers(
            entry, where,
            {"app_key", "manifest", "binary_path", "name", "is_dashboard_overlay", "auto_launch"});
        RegisteredApplication application;
        application.appKey = requiredString(entry, "app_key", where);
        // One hash lookup both tests and records the key. For a key seen before, insert reports
        // false.
        if (!keys.insert(application.appKey).second) {
            fail(where + ".app_key", "\"" + application.appKey + "\" is registered twice");
        }
        application.manifest = requiredString(entry, "manifest", where);
        application.binaryPath = requiredString(entry, "binary_path", where);
        if (entry.contains("name")) {
            application.name = requiredString(entry, "name", where);
        }
        application.isDashboardOverlay = optionalBool(entry, "is_dashboard_overlay", where);
        application.autoLaunch = optionalBool(entry, "auto_launch", where);
        registry.applications_.push_back(std::move(application));
    }
    return registry;
}

// No file yet means an empty registry, but an empty file is an error, since an empty text is not
// JSON. Each message starts with the path: a refused reading already has it, and the others get it
// here, as in "/tmp/apps.json: applications[3].app_key: must be a string".
ApplicationRegistry loadRegistryFile(const std::string& path) {
    // A folder or a FIFO in its place is named as such: read, it would make an empty text, or
    // never return.
    const FileReading file = readRegularFile(path, kMaxRegistryBytes);
    if (file.outcome == FileReading::Outcome::kMissing) {
        return ApplicationRegistry();
    }
    if (file.outcome == FileReading::Outcome::kRefused) {
        throw RegistryError(file.failure);
    }
    try {
        return ApplicationRegistry::fromJson(json::parse(file.text));
    } catch (const json::parse_error& parseError) {
        throw RegistryError(path + ": not JSON: " + parseError.what());
    } catch (const RegistryError& registryError) {
        throw RegistryError(path + ": " + registryError.what());
    }
}

void saveRegistryFile(const std::string& path, const ApplicationRegistry& registry) {
    // Serialised before any file is touched: what cannot be written leaves the file as it was.
    std::string text;
    try {
        // dump throws on a string that is not UTF-8, which put, for one, does not check for.
        text = registry.toJson().dump(2) + "\n";
    } catch (const json::exception& error) {
        throw RegistryError("cannot write " + path + ": " + error.what());
    }
    // An empty text means that the file was written; otherwise it is the whole message.
    if (const std::string failure = saveSharedFile(path, text); !failure.empty()) {
        throw RegistryError(failure);
    }
}

}  // namespace vrsim
