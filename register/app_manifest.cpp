#include "register/app_manifest.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace registrar {
namespace {

using nlohmann::json;

ManifestReading faulty(std::string fault) {
    return ManifestReading{std::nullopt, std::move(fault), false};
}

ManifestReading notAManifest(std::string fault) {
    return ManifestReading{std::nullopt, std::move(fault), true};
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

const ManifestApplication* ManifestReading::find(const std::string& appKey) const {
    if (!applications) {
        return nullptr;
    }
    for (const ManifestApplication& application : *applications) {
        if (application.appKey == appKey) {
            return &application;
        }
    }
    return nullptr;
}

ManifestReading parseManifest(const std::string& text, const char* binaryPathMember) {
    if (startsWith(text, "\xEF\xBB\xBF")) {
        return faulty(
            "starts with a byte-order mark, and SteamVR reads a manifest only without one: save "
            "it as UTF-8 without a byte-order mark");
    }
    if (startsWith(text, "\xFF\xFE") || startsWith(text, "\xFE\xFF")) {
        return faulty("is saved as UTF-16: save it as UTF-8 without a byte-order mark");
    }
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        return faulty("is not JSON (at byte " + std::to_string(error.byte) + ")");
    }
    if (!document.is_object()) {
        return faulty("is not a JSON object");
    }
    const auto entries = document.find("applications");
    if (entries == document.end() || !entries->is_array()) {
        return faulty("has no \"applications\" array");
    }
    std::vector<ManifestApplication> applications;
    for (size_t i = 0; i < entries->size(); ++i) {
        const json& entry = (*entries)[i];
        const std::string where = "applications[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            return faulty("has an entry " + where + " that is not an object");
        }
        const auto key = entry.find("app_key");
        if (key == entry.end() || !key->is_string()) {
            return faulty("has an entry " + where + " without a string \"app_key\"");
        }
        ManifestApplication application;
        application.appKey = key->get<std::string>();
        const auto binary = entry.find(binaryPathMember);
        if (binary != entry.end() && binary->is_string() && !binary->get<std::string>().empty()) {
            application.binaryPath = binary->get<std::string>();
        }
        const auto overlay = entry.find("is_dashboard_overlay");
        application.isDashboardOverlay =
            overlay != entry.end() && overlay->is_boolean() && overlay->get<bool>();
        applications.push_back(std::move(application));
    }
    return ManifestReading{std::move(applications), "", false};
}

ManifestReading readManifestFile(const std::string& path, const char* binaryPathMember) {
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        return faulty("does not exist");
    }
    if (!std::filesystem::is_regular_file(status)) {
        return notAManifest("is not a file");
    }
    if (std::filesystem::file_size(file, error) > kMaxManifestBytes && !error) {
        return notAManifest("is larger than 64 KiB, which no manifest is");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return faulty("cannot be read");
    }
    std::string text;
    text.resize(kMaxManifestBytes + 1);
    stream.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (stream.bad()) {
        return faulty("cannot be read");
    }
    text.resize(static_cast<size_t>(stream.gcount()));
    if (text.size() > kMaxManifestBytes) {
        return notAManifest("is larger than 64 KiB, which no manifest is");
    }
    return parseManifest(text, binaryPathMember);
}

}  // namespace registrar
