// What trackref's lock prints and keeps, as the tests expect it: each line as the lock builds it
// (trackref/lock/lines.h), with its line's end, and the holder's numbers
// (trackref/lock/holder.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <regex>
#include <string>

#include "trackref/lock/holder.h"
#include "trackref/lock/lines.h"

namespace e2e {

/// A trackref whose holder, process `holder`, did not hand over within its 5 s.
inline std::string didNotStopLine(long holder) {
    return ::didNotStopLine(holder) + "\n";
}

/// A trackref that the lock did not reach within the whole wait's 30 s.
inline std::string lockDidNotComeLine() {
    return ::lockDidNotComeLine() + "\n";
}

/// A trackref whose lock's name a process of user `holderUser` holds.
inline std::string heldByAnotherUserLine(uid_t holderUser) {
    return otherUserHoldsTheNameLine(static_cast<long>(holderUser)) + "\n";
}

/// Whether `printed` is what a trackref prints when it ends for a newer one before it connected:
/// nothing (it held the lock and gave it to a newer one that had asked already), "A newer
/// trackref (process N) runs" (with or without the process, whichever newer one it found) or "A
/// newer trackref takes over".
inline bool gaveWayBeforeConnecting(const std::string& printed) {
    const std::string said = std::regex_replace(printed, std::regex(" \\(process [0-9]+\\)"), "");
    return said.empty() || said == newerRunsLine(0) + "\n" || said == newerTakesOverLine() + "\n";
}

/// The connections of its users that a holder keeps at most.
constexpr std::size_t kHolderKeptConnections = one_instance::kKeptConnections;
/// The sockets a holder has at most: its name, the connections it keeps, and the one it has just
/// taken from its queue while it makes room for that one.
constexpr std::size_t kHolderMostSockets = 1 + kHolderKeptConnections + 1;

}  // namespace e2e
