/*
 * Orders stamps by clock; tieBreaker decides only between equal clocks, and equal stamps precede
 * neither.
 */
#include "trackref/app/start_stamp.h"

bool startedBefore(const StartStamp& earlier, const StartStamp& later) {
    if (earlier.clock != later.clock) {
        return earlier.clock < later.clock;
    }
    return earlier.tieBreaker < later.tieBreaker;
}
