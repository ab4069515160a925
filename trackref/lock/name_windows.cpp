/*
 * Narrows the mutex name character by character, which its ASCII text allows.
 */
#include "trackref/lock/name_windows.h"

std::string lockName() {
    const std::wstring name = one_instance::kInstanceMutexName;
    return std::string(name.begin(), name.end());
}
