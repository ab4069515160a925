// The lines a trackref prints when it does not start, each built here alone: the requester
// prints them, and the tests compare with them. None ends in a newline.
#pragma once

#include <string>

/// A trackref that started after this one holds the lock or takes it: exit 0.
std::string newerRunsLine(long processId);
std::string newerTakesOverLine();

/// The holder asked was still there when this one's time with it was over: exit 1.
std::string didNotStopLine(long processId);

/// However often the lock changed hands, it did not come to this one in time: exit 1.
std::string lockDidNotComeLine();

/// The lock's name is held by another user's process: exit 1.
std::string otherUserHoldsTheNameLine(long userId);

/// The system refused the lock: `where` names it, where the line does; `error` is the system's.
std::string cannotTakeLine(const std::string& where, const std::string& error);
