/*
 * The Windows part of the lock: opens the file, tries once without waiting, and closes it, while
 * the constructor elsewhere does the repeating. The three steps share handle_, an integer form of
 * the HANDLE that spares the header windows.h.
 */
#include "sim/registry/registry_file_lock.h"

#include <windows.h>

#include <system_error>

namespace vrsim {
namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

bool RegistryFileLock::openLockFile(const std::filesystem::path& lock) {
    // The link itself, should one be there: it is refused, never followed.
    const HANDLE file =
        CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = "cannot open " + lock.u8string() + ": " +
                   std::system_category().message(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    // The handle was opened on the reparse point itself, so these attributes are the link's, not
    // its target's.
    if (GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        failure_ = lock.u8string() + " is a symbolic link, which is never followed";
        // handle_ is not set yet, and the constructor returns without closeLockFile, so the handle
        // must be closed here.
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

RegistryFileLock::Attempt RegistryFileLock::tryLocking(const std::filesystem::path& lock) {
    // Zero offsets start the range at byte 0. It may reach past the end of the file, so an empty
    // lock file can be locked.
    OVERLAPPED whole = {};
    if (LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole)) {
        return Attempt::kLocked;
    }
    // Fetched at once, before building the message can overwrite it.
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION) {
        return Attempt::kBusy;
    }
    failure_ = "cannot lock " + lock.u8string() + ": " + std::system_category().message(error);
    return Attempt::kFailed;
}

void RegistryFileLock::closeLockFile() {
    // After a busy or failed attempt held_ is false: there is no lock to release, only a handle to
    // close.
    if (held_) {
        // Unlocked before closing: Windows releases the lock of a closed handle only some time
        // later, and the next program would wait for it.
        OVERLAPPED whole = {};
        UnlockFileEx(handleOf(handle_), 0, MAXDWORD, MAXDWORD, &whole);
    }
    CloseHandle(handleOf(handle_));
    handle_ = -1;
}

}  // namespace vrsim
