/*
 * Holds the lock from constructor to destructor, waiting without a limit. handle_ and held_ are
 * set only once the lock is had, so a failed object leaves its destructor nothing to do.
 */
#include "sim/registry_file_lock.h"

#include <windows.h>

#include <system_error>

namespace vrsim {
namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

RegistryFileLock::RegistryFileLock(const std::filesystem::path& registry) {
    const std::filesystem::path lock = lockFileOf(registry);
    const HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = "cannot open " + lock.u8string() + ": " +
                   std::system_category().message(GetLastError());
        return;
    }
    OVERLAPPED whole = {};
    // Without LOCKFILE_FAIL_IMMEDIATELY this call blocks until the lock is granted.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        failure_ = "cannot lock " + lock.u8string() + ": " +
                   std::system_category().message(GetLastError());
        // The message is built first, since CloseHandle could change the last error.
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    held_ = true;
}

RegistryFileLock::~RegistryFileLock() {
    if (held_) {
        // Unlocked before closing: Windows releases the lock of a closed handle only some time
        // later, and the next program would wait for it.
        OVERLAPPED whole = {};
        // The range must match the locked one exactly: offset 0 and the same two length halves.
        UnlockFileEx(handleOf(handle_), 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(handleOf(handle_));
    }
}

}  // namespace vrsim
