#include "sim/registry/registry_store.h"

#include <openvr.h>

#include <filesystem>

#include "sim/files/regular_file.h"
#include "sim/registry/shared_file.h"

namespace vrsim {
namespace {

/// What is no regular file is refused before its lock is made beside it, or it is opened.
void refuseWhatIsNoRegularFile(const std::string& file) {
    if (const std::optional<std::string> refusal = notARegularFile(file)) {
        throw RegistryError(*refusal);
    }
}

/// The lock for a change: without it, another program's change could be lost.
void lockForChange(const RegistryFileLock& lock) {
    if (!lock.held()) {
        throw RegistryError(lock.failure());
    }
}

ApplicationRegistry temporaryOnly(const ApplicationRegistry& registry) {
    ApplicationRegistry temporaries;
    for (const RegisteredApplication& application : registry.applications()) {
        if (application.temporary) {
            temporaries.put(application);
        }
    }
    return temporaries;
}

}  // namespace

RegistryStore::RegistryStore(std::string file, std::chrono::milliseconds lockWait)
    : file_(std::move(file)), lockWait_(lockWait) {
    readKept();
}

ApplicationRegistry RegistryStore::readKept() const {
    if (!file_) {
        return kept_;
    }
    // Reads too wait for the lock: on Windows a reader's open file would make a writer's rename
    // fail. Where no lock file can be made, nothing can replace the file either, and the read
    // goes on without one; a lock that another program keeps is no such case.
    refuseWhatIsNoRegularFile(*file_);
    const RegistryFileLock lock(sharedFileTarget(*file_), lockWait_);
    if (lock.busy()) {
        throw RegistryError(lock.failure());
    }
    return loadRegistryFile(*file_);
}

ApplicationRegistry RegistryStore::laidOver(ApplicationRegistry kept) const {
    for (const RegisteredApplication& application : temporaries_.applications()) {
        kept.put(application);
    }
    return kept;
}

ApplicationRegistry RegistryStore::view() const {
    return laidOver(readKept());
}

template <typename Change>
int32_t RegistryStore::changeKept(Change&& change) {
    if (!file_) {
        ApplicationRegistry kept = kept_;
        const int32_t result = change(kept);
        kept_ = std::move(kept);
        return result;
    }
    refuseWhatIsNoRegularFile(*file_);
    const RegistryFileLock lock(sharedFileTarget(*file_), lockWait_);
    lockForChange(lock);
    const ApplicationRegistry before = loadRegistryFile(*file_);
    ApplicationRegistry kept = before;
    const int32_t result = change(kept);
    if (!kept.keepsTheSameAs(before)) {
        saveRegistryFile(*file_, kept);
    }
    return result;
}

int32_t RegistryStore::addManifest(const std::string& path, bool temporary) {
    ManifestReading read = ApplicationRegistry::readManifest(path);
    if (read.error != vr::VRApplicationError_None) {
        return read.error;
    }
    if (temporary) {
        // Laid over the file's registry, so that a key it takes over keeps its auto-launch.
        ApplicationRegistry view = this->view();
        view.add(std::move(read.applications), path, true);
        temporaries_ = temporaryOnly(view);
        return vr::VRApplicationError_None;
    }
    ApplicationRegistry temporaries = temporaries_;
    changeKept([&](ApplicationRegistry& kept) {
        // The same rule in this connection's view: temporary applications of this manifest or of
        // a key it registers give way to it.
        ApplicationRegistry view = laidOver(kept);
        view.add(read.applications, path, false);
        temporaries = temporaryOnly(view);
        kept.add(std::move(read.applications), path, false);
        return vr::VRApplicationError_None;
    });
    temporaries_ = std::move(temporaries);
    return vr::VRApplicationError_None;
}

int32_t RegistryStore::removeManifest(const std::string& path) {
    ApplicationRegistry temporaries = temporaries_;
    const int32_t fromTemporaries = temporaries.removeManifest(path);
    if (fromTemporaries == vr::VRApplicationError_InvalidParameter) {
        return fromTemporaries;
    }
    const int32_t fromKept =
        changeKept([&](ApplicationRegistry& kept) { return kept.removeManifest(path); });
    temporaries_ = std::move(temporaries);
    return fromTemporaries == vr::VRApplicationError_None ? fromTemporaries : fromKept;
}

int32_t RegistryStore::setAutoLaunch(const std::string& appKey, bool autoLaunch) {
    if (temporaries_.find(appKey) != nullptr) {
        return temporaries_.setAutoLaunch(appKey, autoLaunch);
    }
    return changeKept(
        [&](ApplicationRegistry& kept) { return kept.setAutoLaunch(appKey, autoLaunch); });
}

}  // namespace vrsim
