// When this trackref started, as every trackref of the user can compare it: of two, the one that
// started later is the one that runs.
#pragma once

#include <cstdint>

struct StartStamp {
    /// Nanoseconds on a clock that the kernel keeps for the whole machine, the same in every
    /// process whatever PID or mount namespace it is in (on Windows the performance counter).
    uint64_t clock = 0;
    /// Drawn at random at the start: it orders two trackrefs that read the same clock.
    uint64_t tieBreaker = 0;
};

/// Takes this trackref's stamp; the entry calls it before it does anything else.
void takeStartStamp();

/// This trackref's stamp, as takeStartStamp took it.
StartStamp startStamp();

/// The stamp of this moment, as the platform reads it.
StartStamp readStartStamp();

/// Whether `earlier` was taken before `later`: by the clock, and by the tie-breaker on the same
/// reading.
bool startedBefore(const StartStamp& earlier, const StartStamp& later);

/// The same stamp: the same trackref, however it is reached.
bool operator==(const StartStamp& one, const StartStamp& other);
bool operator!=(const StartStamp& one, const StartStamp& other);
