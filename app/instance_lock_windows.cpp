#include <windows.h>

#include <chrono>

#include "app/instance_lock.h"
#include "app/instance_names_windows.h"
#include "app/stop_event_windows.h"

namespace {

constexpr DWORD kLockLook = 100;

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

bool tookMutex(DWORD waited) {
    // An abandoned mutex is one whose holder ended without letting go: it is ours now.
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

InstanceLock takeInstanceLock(std::ostream& out) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    if (mutex == nullptr) {
        out << "Cannot take trackref's lock: error " << GetLastError() << "." << std::endl;
        return InstanceLock::notTaken;
    }
    if (!tookMutex(WaitForSingleObject(mutex, 0))) {
        // Asked again at every look: the holder may change hands meanwhile, and a request that
        // the last holder took is not the next one's.
        long holder = holderProcessId();
        auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
        requestStopOfHolder();
        while (!tookMutex(WaitForSingleObject(mutex, kLockLook))) {
            const long current = holderProcessId();
            if (current != holder) {
                holder = current;
                deadline = std::chrono::steady_clock::now() + kHandOverWait;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                withdrawStopRequests();
                out << "Another trackref";
                if (holder != 0) {
                    out << " (process " << holder << ")";
                }
                out << " did not stop within " << kHandOverWait.count()
                    << " s; this one does not start." << std::endl;
                CloseHandle(mutex);
                return InstanceLock::notTaken;
            }
            requestStopOfHolder();
        }
    }
    // What waiters asked of the last holder is not for this one.
    withdrawStopRequests();
    instanceMutex = mutex;
    publishHolder();
    return InstanceLock::taken;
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
