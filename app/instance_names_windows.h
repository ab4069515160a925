// The names that trackrefs of one Windows session share, in the session's own namespace.
#pragma once

#include <windows.h>

/// Held by the one trackref of the session.
constexpr const wchar_t* kInstanceMutexName = L"Local\\trackref-instance";
/// Set by a newer trackref (or an installer) to ask the holder to stop.
constexpr const wchar_t* kStopEventName = L"Local\\trackref-stop";
/// The holder's process id, for the line of a newer one that it did not let go to.
constexpr const wchar_t* kHolderMappingName = L"Local\\trackref-holder";
