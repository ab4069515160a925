/*
 * Builds the text of each line from ids, the lock's name and the wait constants, and leaves
 * printing and the newline to the caller.
 */
#include "trackref/lock/lines.h"

#include "trackref/lock/name.h"
#include "trackref/lock/wire.h"

namespace {

/// " (process N)" where the process is known to this one, else nothing.
std::string process(long processId) {
    // The space is part of the insert, so an id of 0 leaves no double space: "Another trackref did
    // not stop".
    return processId > 0 ? " (process " + std::to_string(processId) + ")" : "";
}

}  // namespace

std::string newerRunsLine(long processId) {
    return "A newer trackref" + process(processId) + " runs; this one does not start.";
}

std::string newerTakesOverLine() {
    return "A newer trackref takes over; this one does not start.";
}

std::string didNotStopLine(long processId) {
    // The number follows the constant, but the unit is fixed text: kHandOverWait must stay in
    // seconds.
    return "Another trackref" + process(processId) + " did not stop within " +
           std::to_string(one_instance::kHandOverWait.count()) + " s; this one does not start.";
}

std::string lockDidNotComeLine() {
    return "trackref's lock did not come to this one within " +
           std::to_string(one_instance::kHandOverLimit.count()) + " s; this one does not start.";
}

std::string otherUserHoldsTheNameLine(long userId) {
    return "Cannot take trackref's lock: its name " + lockName() +
           " is held by a process of user " + std::to_string(userId) +
           ", not of this one; this one does not start.";
}

std::string cannotTakeLine(const std::string& where, const std::string& error) {
    // The full stop is added here, so `error` should come without one.
    return "Cannot take trackref's lock" + (where.empty() ? "" : " " + where) + ": " + error + ".";
}
