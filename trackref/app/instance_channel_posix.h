// The lock and stop channel that every trackref of a user shares on Linux: an abstract Unix
// socket named after the user's id. Binding the name is holding the lock, and the kernel lets go
// of it when the holder ends, however it ends. The name lives in the network namespace, which
// SteamVR's container and Flatpak share with the host; no file holds it, so nothing can be
// planted in a folder, left behind or hidden by a private /run or /tmp.
//
// The holder listens on it and greets every connection with its start stamp. A newer trackref
// that connects sends a stop request carrying its own; nothing else is a request, so a look at
// who runs (trackref-doctor's) stops nothing. At a hand-over the holder offers the lock to the
// newest requester, which answers that it takes it; then the holder tells it that the name is
// free, and every other requester that a newer one takes over.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "trackref/app/start_stamp.h"

/// The lock's name as the system shows it (/proc/net/unix, ss -x): "@trackref-<uid>".
std::string instanceLockName();

/// The lock's address for bind and connect, its `length` what they are given: an abstract name,
/// a NUL then the text, not terminated.
sockaddr_un instanceLockAddress(socklen_t& length);

/// Binds the lock's name and listens on it with room for `pending` connections: the listening
/// socket, non-blocking. -1 with errno set when it cannot; EADDRINUSE when another holds it.
int bindInstanceLock(int pending);

/// Connects to the holder of the lock's name, non-blocking: the connection, or -1 with errno set
/// (ECONNREFUSED when nothing listens there, EAGAIN when its queue is full).
int connectToInstanceLock();

/// The process at the other end of a Unix socket connection, as the kernel tells it.
struct ChannelPeer {
    /// 0 where that process is not in this process's PID namespace.
    pid_t processId = 0;
    uid_t userId = 0;
};

/// False when the kernel does not tell.
bool peerOf(int connection, ChannelPeer& peer);

/// Whether the peer is a process of this user (its effective id is this one's).
bool peerIsThisUser(const ChannelPeer& peer);

enum class ChannelMessageKind : uint32_t {
    /// From the holder, first on every connection: its start stamp.
    greeting = 1,
    /// To the holder: stop and let the sender, which started at `stamp`, take the lock.
    stopRequest = 2,
    /// From the holder at a hand-over, to the requester it gives the lock to: the name is free.
    lockIsYours = 3,
    /// From the holder at a hand-over, to every other requester: a newer one takes the lock.
    newerTakesOver = 4,
    /// From the holder at a hand-over, before it lets go: does the requester still take the lock?
    lockOffered = 5,
    /// To the holder, in answer: it does. A requester that is stopped or has gone cannot answer.
    lockTaken = 6,
};

struct ChannelMessage {
    ChannelMessageKind kind = ChannelMessageKind::greeting;
    StartStamp stamp;
};

/// Every message has this size: a mark, the kind, the stamp.
constexpr size_t kChannelMessageSize = 24;

/// A message as it arrives on a non-blocking connection, a part at a time.
struct ChannelMessageReader {
    unsigned char bytes[kChannelMessageSize] = {};
    size_t received = 0;
};

enum class ChannelRead {
    /// `message` holds the next whole message.
    message,
    /// Nothing more has arrived yet.
    waiting,
    /// The other end has closed the connection, or it failed.
    ended,
    /// What arrived is no message of trackref's.
    malformed,
};

/// Reads what has arrived of the next message, never more than one message's bytes.
ChannelRead readChannelMessage(int connection, ChannelMessageReader& reader,
                               ChannelMessage& message);

/// Sends a whole message without waiting; false when the connection cannot take it now.
bool sendChannelMessage(int connection, const ChannelMessage& message);
