#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "trackref/lock/start_stamp.h"

StartStamp readStartStamp() {
    StartStamp stamp;
    // Unlike the wall clock it never steps; unlike CLOCK_MONOTONIC it counts on across a
    // suspend, so a trackref started after a resume is newer than one started before it.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    stamp.clock =
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    // Early in a boot the kernel may have no random bytes yet; the process id and the clock
    // then stand in, which differ between two trackrefs all the same.
    if (getrandom(&stamp.tieBreaker, sizeof stamp.tieBreaker, GRND_NONBLOCK) !=
        static_cast<ssize_t>(sizeof stamp.tieBreaker)) {
        stamp.tieBreaker = (static_cast<uint64_t>(getpid()) << 32) ^ stamp.clock;
    }
    return stamp;
}
