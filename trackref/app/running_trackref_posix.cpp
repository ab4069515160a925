/*
 * Connects to the lock's name as a newcomer would and reports who answers, asking the holder for
 * nothing. The result is refined as more is learnt: a connection, then the peer's ids, then a
 * greeting within `limit`.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "trackref/app/instance_channel_posix.h"
#include "trackref/app/running_trackref.h"

RunningTrackref lookForRunningTrackref(std::chrono::milliseconds limit) {
    RunningTrackref found;
    found.lockName = instanceLockName();
    const int connection = connectToInstanceLock();
    if (connection < 0) {
        // A queue that is full has a holder that does not take its connections.
        found.state =
            errno == EAGAIN ? RunningTrackref::State::noAnswer : RunningTrackref::State::none;
        return found;
    }
    found.state = RunningTrackref::State::noAnswer;
    ChannelPeer peer;
    if (!peerOf(connection, peer)) {
        close(connection);
        return found;
    }
    // Set before the user check, so that a holder of another user is reported with its ids too.
    found.processId = peer.processId;
    found.userId = static_cast<long>(peer.userId);
    if (!peerIsThisUser(peer)) {
        found.state = RunningTrackref::State::otherUser;
        close(connection);
        return found;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ChannelMessageReader reader;
    // Reads before looking at the clock, so a greeting already queued counts even with a limit of
    // 0. A message of another kind also ends the loop and leaves noAnswer.
    for (;;) {
        ChannelMessage message;
        const ChannelRead read = readChannelMessage(connection, reader, message);
        if (read == ChannelRead::message && message.kind == ChannelMessageKind::greeting) {
            found.state = RunningTrackref::State::runs;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (read != ChannelRead::waiting || left.count() <= 0) {
            break;
        }
        // With a limit of 200 ms and 150 ms gone, this waits at most 50.
        pollfd waiting{connection, POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
    close(connection);
    return found;
}
