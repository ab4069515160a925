// The lock's names on Windows, which the trackrefs of one session share in the session's own
// namespace. The installer uses the first three (cmake/installer/NSIS.template.in).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "trackref/lock/name.h"
#include "trackref/lock/start_stamp.h"

namespace one_instance {

/// Held by the one trackref of the session.
constexpr const wchar_t* kInstanceMutexName = L"Local\\trackref-instance";
/// Set by an installer, or a trackref of an earlier version, to stop the holder.
constexpr const wchar_t* kStopEventName = L"Local\\trackref-stop";
/// The holder's process id and start stamp (trackref/lock/holder_record_windows.h).
constexpr const wchar_t* kHolderMappingName = L"Local\\trackref-holder";
/// The holder's own event, which a newer trackref sets to ask it for the mutex; its name ends in
/// the holder's stamp, so that a request meant for one holder never reaches the next.
constexpr const wchar_t* kHandOverEventPrefix = L"Local\\trackref-hand-over-";
/// An event that each newer trackref waiting for a holder keeps open while it waits: the holder
/// lets go only while it exists. Its name ends in that holder's stamp.
constexpr const wchar_t* kWaitingMarkPrefix = L"Local\\trackref-waiting-";

/// `prefix` followed by the holder's stamp.
inline std::wstring holderObjectName(const wchar_t* prefix, const StartStamp& holder) {
    wchar_t stamp[40];
    std::swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%016llx-%016llx",
                  static_cast<unsigned long long>(holder.clock),
                  static_cast<unsigned long long>(holder.tieBreaker));
    return prefix + std::wstring(stamp);
}

}  // namespace one_instance
