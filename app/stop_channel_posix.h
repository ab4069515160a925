// How a newer trackref asks the holder of the session's lock to stop: it connects to a Unix
// socket that the holder listens on beside the lock, in the user's own folder. A connection
// reaches only the process that listens, whatever process ids either sees, and nothing read
// from a file is ever a signal's target.
#pragma once

#include <string>

/// The holder of the lock: listens at `path`, replacing what an earlier holder that ended
/// without leaving may have left there. From now on waitForStopRequest takes the requests of
/// this user's processes whose requester still waits. False, with errno set, when it cannot.
bool openStopChannel(const std::string& path);

/// Stops listening and removes the socket; called before the lock is let go, so that it never
/// removes the next holder's.
void closeStopChannel();

/// A newer trackref: asks the holder listening at `path` to stop. The request stands as long as
/// the returned connection stays open; -1 when no holder listens there (yet).
int requestStopAt(const std::string& path);

/// The holder's process id as the kernel gives it to this process, 0 when it cannot.
long holderProcessId(int request);

/// Whether the holder that `request` reached has ended or closed its channel.
bool holderHasGone(int request);
