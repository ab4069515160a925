// What trackref's lock prints and keeps, as the tests expect it: each line and number once, here,
// beside what in the program it mirrors (trackref/app/instance_lock_posix.cpp and
// instance_lock_windows.cpp print the lines; trackref/app/stop_request_posix.cpp keeps the
// connections).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <regex>
#include <string>

namespace e2e {

/// A trackref whose holder, process `holder`, did not hand over within its 5 s (kHandOverWait).
inline std::string didNotStopLine(long holder) {
    return "Another trackref (process " + std::to_string(holder) +
           ") did not stop within 5 s; this one does not start.\n";
}

/// A trackref that the lock did not reach within the whole wait's 30 s.
inline std::string lockDidNotComeLine() {
    return "trackref's lock did not come to this one within 30 s; this one does not start.\n";
}

/// A trackref whose lock's name, @trackref-`uid`, a process of user `holderUser` holds.
inline std::string heldByAnotherUserLine(uid_t uid, uid_t holderUser) {
    return "Cannot take trackref's lock: its name @trackref-" + std::to_string(uid) +
           " is held by a process of user " + std::to_string(holderUser) +
           ", not of this one; this one does not start.\n";
}

/// What a trackref prints when it ends for a newer one before it connected: nothing (it held the
/// lock and gave it to a newer one that had asked already), "A newer trackref (process N) runs"
/// (with or without the process) or "A newer trackref takes over".
inline const std::regex& gaveWayBeforeConnectingLines() {
    static const std::regex lines(
        "|A newer trackref( \\(process [0-9]+\\))? runs; this one does not start\\.\n|"
        "A newer trackref takes over; this one does not start\\.\n");
    return lines;
}

/// The connections of its users that a holder keeps at most (kKeptConnections).
constexpr std::size_t kHolderKeptConnections = 32;
/// The sockets a holder has at most: its channel, the connections it keeps, and the one it has
/// just taken from its queue while it makes room for that one.
constexpr std::size_t kHolderMostSockets = 1 + kHolderKeptConnections + 1;

}  // namespace e2e
