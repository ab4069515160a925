/*
 * Runs the socket helpers against the real kernel: peer credentials over a socket pair, then
 * binding, refusal, release and re-listening on the name. The name tests bind the user's actual
 * lock name, so a holder in the same network namespace makes their first bind fail.
 */
#include "trackref/lock/name_posix.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace one_instance {
namespace {

TEST(LockPeer, ThePeerIsThisProcessOfThisUser) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Peer peer;
    ASSERT_TRUE(peerOf(ends[1], peer));
    EXPECT_EQ(peer.processId, getpid());
    EXPECT_EQ(peer.userId, static_cast<long>(geteuid()));
    EXPECT_TRUE(peer.thisUser);
    close(ends[0]);
    close(ends[1]);
}

// The name is the network namespace's: these run in a network of their own.
TEST(LockName, OneHolderAtATimeAndFreeAtOnceWhenItCloses) {
    EXPECT_EQ(lockName(), "@trackref-" + std::to_string(geteuid()));
    const int holder = bindLockName();
    ASSERT_GE(holder, 0) << std::strerror(errno);
    EXPECT_TRUE(listensOnLockName(holder));
    // The address itself is taken, so even a second socket of the same process is refused.
    EXPECT_EQ(bindLockName(), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    const int connection = connectToLockName();
    EXPECT_GE(connection, 0) << std::strerror(errno);
    EXPECT_FALSE(listensOnLockName(connection));
    close(holder);
    // A connection left open keeps no hold on the name.
    const int next = bindLockName();
    EXPECT_GE(next, 0) << std::strerror(errno);
    close(next);
    close(connection);
    EXPECT_EQ(connectToLockName(), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(LockName, APassedNameClosesTheConnectionsThatCameWhileItChangedHands) {
    const int name = bindLockName();
    ASSERT_GE(name, 0) << std::strerror(errno);
    const int before = connectToLockName();
    ASSERT_GE(before, 0);
    listenOnPassedName(name);
    char byte = 0;
    // Zero means end of stream; a connection still queued would give -1 at once, as the socket
    // does not block.
    EXPECT_EQ(recv(before, &byte, 1, 0), 0) << "the connection that waited is not closed";
    const int after = connectToLockName();
    ASSERT_GE(after, 0);
    // The name is non-blocking too, so an empty queue fails the test instead of hanging it.
    const int taken = accept4(name, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(taken, 0) << "a connection after it was closed too";
    for (const int socket : {before, after, taken, name}) {
        close(socket);
    }
}

}  // namespace
}  // namespace one_instance
