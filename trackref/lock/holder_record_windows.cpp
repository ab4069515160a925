#include "trackref/lock/holder_record_windows.h"

#include <cstring>

#include "trackref/lock/name_windows.h"

namespace one_instance {
namespace {

/// The process id, room, then the stamp's clock and tie-breaker.
constexpr SIZE_T kRecordSize = 24;
constexpr SIZE_T kProcessIdSize = sizeof(DWORD);

// Kept open while the mutex is held: a named mapping lasts only as long as a handle to it.
HANDLE publishedMapping = nullptr;

}  // namespace

bool readHolderRecord(HolderRecord& record) {
    record = HolderRecord{};
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kHolderMappingName);
    if (mapping == nullptr) {
        return false;
    }
    // An earlier version's mapping holds the process id alone: the whole record cannot be
    // mapped from it.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kRecordSize);
    record.stamped = view != nullptr;
    if (view == nullptr) {
        view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kProcessIdSize);
    }
    if (view != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(view);
        std::memcpy(&record.processId, bytes, kProcessIdSize);
        if (record.stamped) {
            std::memcpy(&record.stamp.clock, bytes + 8, 8);
            std::memcpy(&record.stamp.tieBreaker, bytes + 16, 8);
        }
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return view != nullptr;
}

void publishHolderRecord() {
    publishedMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          kRecordSize, kHolderMappingName);
    if (publishedMapping == nullptr) {
        return;
    }
    if (void* view = MapViewOfFile(publishedMapping, FILE_MAP_WRITE, 0, 0, kRecordSize)) {
        auto* bytes = static_cast<unsigned char*>(view);
        const DWORD processId = GetCurrentProcessId();
        const StartStamp stamp = startStamp();
        std::memcpy(bytes, &processId, kProcessIdSize);
        std::memcpy(bytes + 8, &stamp.clock, 8);
        std::memcpy(bytes + 16, &stamp.tieBreaker, 8);
        UnmapViewOfFile(view);
    }
}

void withdrawHolderRecord() {
    if (publishedMapping != nullptr) {
        CloseHandle(publishedMapping);
        publishedMapping = nullptr;
    }
}

}  // namespace one_instance
