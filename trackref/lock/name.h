// The lock's name: what every trackref of a user takes, and how the one that holds it is seen.
// On Linux an abstract Unix socket named after the user's id (trackref/lock/name_posix.h), on
// Windows a mutex of the session (trackref/lock/name_windows.h).
#pragma once

#include <string>

/// The lock's name as the system shows it: "@trackref-<uid>" as /proc/net/unix and ss -x show
/// it, or the session's mutex "Local\trackref-instance".
std::string lockName();

namespace one_instance {

/// The process at the other end of a connection to or from the lock's name, as the kernel tells
/// it.
struct Peer {
    /// 0 where this process does not see it (another PID namespace).
    long processId = 0;
    long userId = 0;
    /// It runs as this process's user: only such a process is asked, obeyed or told anything.
    bool thisUser = false;
};

}  // namespace one_instance
