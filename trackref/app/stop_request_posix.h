// The holder's side of the lock's channel (trackref/app/instance_channel_posix.h): once the lock is
// taken the holder listens, greets, and takes the stop requests of newer trackrefs of its user.
#pragma once

/// The connections that may wait on the lock's name for the holder to take them: beyond these a
/// newer trackref's connection fails at once, and it tries again.
constexpr int kPendingStopConnections = 64;

/// The holder of the lock: `channel`, the listening socket bound to the lock's name, becomes its
/// stop channel, which waitForStopRequest watches.
void listenForStopRequests(int channel);

/// Stops listening, which lets go of the lock's name at once, and closes every connection.
void closeStopChannel();
