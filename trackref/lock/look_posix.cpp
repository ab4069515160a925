/*
 * Connects to the lock's name, checks which user's process is at the other end, and only then
 * waits for its greeting. It sends nothing itself, and each path after a successful connect closes
 * the connection.
 */
#include <unistd.h>

#include <cerrno>

#include "trackref/lock/look.h"
#include "trackref/lock/name_posix.h"
#include "trackref/lock/wire_posix.h"

using namespace one_instance;

RunningTrackref lookForRunningTrackref(std::chrono::milliseconds limit) {
    RunningTrackref found;
    found.lockName = lockName();
    const int connection = connectToLockName();
    if (connection < 0) {
        // A queue that is full has a holder that does not take its connections.
        found.state =
            errno == EAGAIN ? RunningTrackref::State::noAnswer : RunningTrackref::State::none;
        return found;
    }
    // Stands unless something below proves more: an unreadable peer, silence up to the limit, a
    // closed connection or a message other than a greeting all end as noAnswer.
    found.state = RunningTrackref::State::noAnswer;
    Peer peer;
    if (!peerOf(connection, peer)) {
        close(connection);
        return found;
    }
    found.processId = peer.processId;
    found.userId = peer.userId;
    if (!peer.thisUser) {
        found.state = RunningTrackref::State::otherUser;
        close(connection);
        return found;
    }
    MessageReader reader;
    const Heard heard = readMessageUntil(connection, reader, Clock::now() + limit);
    if (heard.what == Heard::What::message && heard.message.kind == MessageKind::greeting) {
        found.state = RunningTrackref::State::runs;
    }
    close(connection);
    return found;
}
