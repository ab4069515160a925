/*
 * Keeps one stamp for the process and orders stamps by clock, then tie-breaker. Until
 * takeStartStamp has run, startStamp returns zeros, which count as earlier than any other stamp.
 */
#include "trackref/lock/start_stamp.h"

namespace {

StartStamp stamp;

}  // namespace

void takeStartStamp() {
    stamp = readStartStamp();
}

StartStamp startStamp() {
    return stamp;
}

bool startedBefore(const StartStamp& earlier, const StartStamp& later) {
    if (earlier.clock != later.clock) {
        return earlier.clock < later.clock;
    }
    // Equal stamps give false both ways round.
    return earlier.tieBreaker < later.tieBreaker;
}

bool operator==(const StartStamp& one, const StartStamp& other) {
    return one.clock == other.clock && one.tieBreaker == other.tieBreaker;
}

bool operator!=(const StartStamp& one, const StartStamp& other) {
    return !(one == other);
}
