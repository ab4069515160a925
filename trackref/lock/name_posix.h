// The lock's name on Linux: an abstract Unix socket named after the user's id. Binding the name
// is holding the lock, and the kernel lets go of it when the last descriptor of the socket that
// bound it goes, however its holder ends. The name lives in the network namespace, which
// SteamVR's container and Flatpak share with the host; no file holds it, so nothing can be
// planted in a folder, left behind or hidden by a private /run or /tmp.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include "trackref/lock/name.h"

namespace one_instance {

/// The connections that may wait on the name for the holder to take them: beyond these a newer
/// trackref's connection fails at once, and it tries again.
constexpr int kPendingConnections = 64;

/// The name's address for bind and connect, its `length` what they are given: an abstract name,
/// a NUL then the text, not terminated.
sockaddr_un lockAddress(socklen_t& length);

/// Binds the name and listens on it: the listening socket, non-blocking. -1 with errno set when
/// it cannot; EADDRINUSE when another socket holds it.
int bindLockName();

/// Connects to whatever listens on the name, non-blocking: the connection, or -1 with errno set
/// (ECONNREFUSED when nothing listens there, EAGAIN when its queue is full).
int connectToLockName();

/// The process at the other end of `connection`; false when the kernel does not tell. For a
/// connection to the name, the process that last listened on it.
bool peerOf(int connection, Peer& peer);

/// Whether `socket`, as a holder passed it, is a listening socket bound to the name.
bool listensOnLockName(int socket);

/// Listens on `name`, passed by the last holder, as this process: whoever connects from now on
/// sees this one as the holder. The connections that came while the name changed hands were
/// told the last holder's process: they are closed, and their trackrefs come again.
void listenOnPassedName(int name);

}  // namespace one_instance
