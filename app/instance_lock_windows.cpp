#include <windows.h>

#include "app/instance_lock.h"
#include "app/instance_names_windows.h"
#include "app/stop_request.h"

namespace {

HANDLE instanceMutex = nullptr;
// Kept open while the mutex is held: a named mapping lasts only as long as a handle to it.
HANDLE holderMapping = nullptr;

long holderProcessId() {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kHolderMappingName);
    if (mapping == nullptr) {
        return 0;
    }
    long pid = 0;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        pid = static_cast<long>(*static_cast<const DWORD*>(view));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return pid;
}

void publishHolder() {
    holderMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(DWORD), kHolderMappingName);
    if (holderMapping == nullptr) {
        return;
    }
    if (void* view = MapViewOfFile(holderMapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
    }
}

}  // namespace

bool takeInstanceLock(std::ostream& out) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    if (mutex == nullptr) {
        out << "Cannot take trackref's lock: error " << GetLastError() << "." << std::endl;
        return false;
    }
    DWORD waited = WaitForSingleObject(mutex, 0);
    long holder = 0;
    if (waited == WAIT_TIMEOUT) {
        holder = holderProcessId();
        requestStopOf(holder);
        waited = WaitForSingleObject(
            mutex,
            static_cast<DWORD>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kHandOverWait).count()));
    }
    // An abandoned mutex is one whose holder ended without letting go: it is ours now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        out << "Another trackref";
        if (holder != 0) {
            out << " (process " << holder << ")";
        }
        out << " did not stop within " << kHandOverWait.count() << " s; this one does not start."
            << std::endl;
        CloseHandle(mutex);
        return false;
    }
    instanceMutex = mutex;
    publishHolder();
    return true;
}

void leaveInstanceLock() {
    if (holderMapping != nullptr) {
        CloseHandle(holderMapping);
        holderMapping = nullptr;
    }
    if (instanceMutex != nullptr) {
        ReleaseMutex(instanceMutex);
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
    }
}
