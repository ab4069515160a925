#include "application_registry.h"

#include <openvr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "manifest_platform.h"

namespace vrsim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Paths are UTF-8 strings, as the API passes them, on every platform.
fs::path pathOf(const std::string& text) {
    return fs::u8path(text);
}

bool samePath(const std::string& a, const std::string& b) {
    return pathOf(a).lexically_normal() == pathOf(b).lexically_normal();
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return text.str();
}

std::optional<std::string> stringMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

/// The applications of a manifest as the runtime reads them, or nothing when it refuses it.
std::optional<std::vector<RegisteredApplication>> readManifest(const std::string& path) {
    const fs::path manifestPath = pathOf(path);
    if (!manifestPath.is_absolute()) {
        return std::nullopt;
    }
    const std::optional<std::string> text = readWholeFile(manifestPath);
    if (!text || text->rfind("\xEF\xBB\xBF", 0) == 0) {
        return std::nullopt;
    }
    const json document = json::parse(*text, nullptr, false);
    if (!document.is_object() || !document.contains("applications") ||
        !document["applications"].is_array()) {
        return std::nullopt;
    }
    std::vector<RegisteredApplication> read;
    for (const json& entry : document["applications"]) {
        if (!entry.is_object() || !stringMember(entry, "app_key")) {
            return std::nullopt;
        }
        RegisteredApplication application;
        application.appKey = entry["app_key"].get<std::string>();
        application.manifest = path;
        if (const auto binary = stringMember(entry, manifestBinaryPathMember())) {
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
        read.push_back(std::move(application));
    }
    return read;
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw RegistryError(where + ": " + what);
}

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

int32_t ApplicationRegistry::addManifest(const std::string& path, bool temporary) {
    std::optional<std::vector<RegisteredApplication>> read = readManifest(path);
    if (!read) {
        return vr::VRApplicationError_InvalidManifest;
    }
    std::vector<RegisteredApplication> kept;
    for (RegisteredApplication& application : applications_) {
        const auto replacement = std::find_if(
            read->begin(), read->end(),
            [&](const RegisteredApplication& added) { return added.appKey == application.appKey; });
        if (replacement != read->end()) {
            replacement->autoLaunch = application.autoLaunch;
        } else if (!samePath(application.manifest, path)) {
            kept.push_back(std::move(application));
        }
    }
    for (RegisteredApplication& added : *read) {
        added.temporary = temporary;
        const auto sameKey =
            std::find_if(kept.begin(), kept.end(), [&](const RegisteredApplication& application) {
                return application.appKey == added.appKey;
            });
        // A manifest that lists a key twice: the later entry counts.
        if (sameKey != kept.end()) {
            *sameKey = std::move(added);
        } else {
            kept.push_back(std::move(added));
        }
    }
    applications_ = std::move(kept);
    return vr::VRApplicationError_None;
}

int32_t ApplicationRegistry::removeManifest(const std::string& path) {
    const auto removed = std::remove_if(applications_.begin(), applications_.end(),
                                        [&](const RegisteredApplication& application) {
                                            return samePath(application.manifest, path);
                                        });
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
    if (!found->isDashboardOverlay) {
        return vr::VRApplicationError_InvalidApplication;
    }
    found->autoLaunch = autoLaunch;
    return vr::VRApplicationError_None;
}

const RegisteredApplication* ApplicationRegistry::find(const std::string& appKey) const {
    const auto found = std::find_if(
        applications_.begin(), applications_.end(),
        [&](const RegisteredApplication& application) { return application.appKey == appKey; });
    return found != applications_.end() ? &*found : nullptr;
}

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
        if (application.name) {
            entry["name"] = *application.name;
        }
        entries.push_back(std::move(entry));
    }
    return json{{"applications", std::move(entries)}};
}

ApplicationRegistry ApplicationRegistry::fromJson(const json& document) {
    if (!document.is_object()) {
        fail("registry", "must be an object");
    }
    rejectUnknownMembers(document, "registry", {"applications"});
    ApplicationRegistry registry;
    if (!document.contains("applications")) {
        return registry;
    }
    const json& entries = document["applications"];
    if (!entries.is_array()) {
        fail("applications", "must be an array");
    }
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
        if (registry.find(application.appKey) != nullptr) {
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

ApplicationRegistry loadRegistryFile(const std::string& path) {
    std::error_code error;
    if (!fs::exists(pathOf(path), error) && !error) {
        return ApplicationRegistry();
    }
    const std::optional<std::string> text = readWholeFile(pathOf(path));
    if (!text) {
        throw RegistryError("cannot read " + path);
    }
    try {
        return ApplicationRegistry::fromJson(json::parse(*text));
    } catch (const json::parse_error& parseError) {
        throw RegistryError(path + ": not JSON: " + parseError.what());
    } catch (const RegistryError& registryError) {
        throw RegistryError(path + ": " + registryError.what());
    }
}

void saveRegistryFile(const std::string& path, const ApplicationRegistry& registry) {
    std::ofstream file(pathOf(path), std::ios::binary | std::ios::trunc);
    file << registry.toJson().dump(2) << "\n";
    file.flush();
    if (!file) {
        throw RegistryError("cannot write " + path);
    }
}

}  // namespace vrsim
