/*
 * Reads and changes settings as one unit: a section and a key name a value, either an integer or a
 * string. With a file, a read checks that it is a regular file, takes its lock and parses the
 * whole text. A change does the same but saves the whole text again before it lets go of the lock.
 * Without a file, both work on a copy in memory. Failures of the file come out as a SettingsError
 * whose code tells a read, a parse and a write apart.
 */
#include "sim/runtime/settings_store.h"

#include <openvr.h>

#include <nlohmann/json.hpp>

#include "sim/files/regular_file.h"
#include "sim/registry/shared_file.h"

namespace vrsim {
namespace {

// Clears the key from both maps, since the new value may be of the other type. A string left
// behind would win in fileText, which writes strings after integers.
void erase(WrittenSettings& settings, const std::string& section, const std::string& key) {
    if (const auto found = settings.integers.find(section); found != settings.integers.end()) {
        found->second.erase(key);
    }
    if (const auto found = settings.strings.find(section); found != settings.strings.end()) {
        found->second.erase(key);
    }
}

/// The file's text: an object of sections, each an object of its keys; a section without a key is
/// not kept.
std::string fileText(const WrittenSettings& settings) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [section, keys] : settings.integers) {
        for (const auto& [key, value] : keys) {
            // The section is made here, at its first key, so a section that erase() emptied leaves
            // no trace.
            document[section][key] = value;
        }
    }
    for (const auto& [section, keys] : settings.strings) {
        for (const auto& [key, value] : keys) {
            document[section][key] = value;
        }
    }
    // The replace handler puts a substitute character for bytes that are not UTF-8, where the
    // default would throw.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

SettingsStore::SettingsStore(std::string file, std::chrono::milliseconds lockWait)
    : file_(std::move(file)), lockWait_(lockWait) {
    // The result is dropped: this read makes an unusable file fail at construction.
    read();
}

WrittenSettings SettingsStore::read() const {
    if (!file_) {
        return kept_;
    }
    if (const std::optional<std::string> refusal = notARegularFile(*file_)) {
        throw SettingsError(vr::VRSettingsError_ReadFailed, *refusal);
    }
    // Reads too wait for the lock, as the registry's do; where no lock file can be made, nothing
    // can replace the file either.
    const RegistryFileLock lock(sharedFileTarget(*file_), lockWait_);
    // Only a busy lock stops a read, while setInt32 needs the lock held.
    if (lock.busy()) {
        throw SettingsError(vr::VRSettingsError_ReadFailed, lock.failure());
    }
    return readFileUnlocked();
}

WrittenSettings SettingsStore::readFileUnlocked() const {
    const FileReading file = readRegularFile(*file_, kMaxSettingsBytes);
    if (file.outcome == FileReading::Outcome::kMissing) {
        return WrittenSettings();
    }
    if (file.outcome == FileReading::Outcome::kRefused) {
        throw SettingsError(vr::VRSettingsError_ReadFailed, file.failure);
    }
    WrittenSettings settings;
    try {
        parseSettings(file.text, settings.integers, settings.strings);
    } catch (const ScenarioError& error) {
        throw SettingsError(vr::VRSettingsError_JsonParseFailed, *file_ + ": " + error.what());
    }
    return settings;
}

void SettingsStore::setInt32(const std::string& section, const std::string& key, int32_t value) {
    if (!file_) {
        erase(kept_, section, key);
        kept_.integers[section][key] = value;
        return;
    }
    if (const std::optional<std::string> refusal = notARegularFile(*file_)) {
        throw SettingsError(vr::VRSettingsError_WriteFailed, *refusal);
    }
    // Without the lock, another program's change could be lost.
    const RegistryFileLock lock(sharedFileTarget(*file_), lockWait_);
    if (!lock.held()) {
        throw SettingsError(vr::VRSettingsError_WriteFailed, lock.failure());
    }
    // Read under the lock already held; read() would ask for it a second time.
    WrittenSettings settings = readFileUnlocked();
    erase(settings, section, key);
    settings.integers[section][key] = value;
    if (const std::string failure = saveSharedFile(*file_, fileText(settings)); !failure.empty()) {
        throw SettingsError(vr::VRSettingsError_WriteFailed, failure);
    }
}

}  // namespace vrsim
