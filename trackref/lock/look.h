// Whether a trackref runs for this user, asked the way a newer trackref finds the one running,
// but without asking it to stop: what trackref-doctor tells.
#pragma once

#include <chrono>
#include <string>

struct RunningTrackref {
    enum class State {
        /// No trackref of this user holds the lock.
        none,
        /// A trackref holds it and answered.
        runs,
        /// A process of this user holds it but did not answer in time: a trackref that is
        /// stopped or busy handing over, or a program that is no trackref.
        noAnswer,
        /// A process of another user holds the lock's name: no trackref of this user can start.
        otherUser,
    };
    State state = State::none;
    /// The holder's process id as this process sees it; 0 where it is not known.
    long processId = 0;
    /// For otherUser: that user's id.
    long userId = 0;
    /// Where the lock is, for the text: its name or the named object.
    std::string lockName;
};

/// Looks at the user's lock, waiting for the holder's answer up to `limit`. It sends no stop
/// request: the holder takes the look for none and runs on.
RunningTrackref lookForRunningTrackref(std::chrono::milliseconds limit);
