// _CRT_RAND_S: rand_s, which draws from the system's random source.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>

#include "trackref/lock/start_stamp.h"

StartStamp readStartStamp() {
    StartStamp stamp;
    // The performance counter counts for the whole machine, in every process the same, and never
    // steps like the wall clock.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    stamp.clock = static_cast<uint64_t>(now.QuadPart);
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        high = GetCurrentProcessId();
        low = static_cast<unsigned int>(stamp.clock);
    }
    stamp.tieBreaker = (static_cast<uint64_t>(high) << 32) | low;
    return stamp;
}
