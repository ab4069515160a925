/*
 * Tests the messages over a socket pair and the lock over its real abstract name. In the fixture,
 * messages mostly go in at ends_[0] and come out at ends_[1] through one reader_, which lives for
 * the whole test so that pieces add up across reads. The lock test uses no fixture and binds the
 * name itself, so it fails where another process already holds that name in the same network
 * namespace.
 */
#include "trackref/app/instance_channel_posix.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Two connected ends, non-blocking.
class Ends : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends_), 0);
    }
    void TearDown() override {
        // A test that closes an end itself sets it to -1, so that it is not closed twice here.
        for (const int end : ends_) {
            if (end >= 0) {
                close(end);
            }
        }
    }
    void sendBytes(const std::string& bytes) {
        ASSERT_EQ(send(ends_[0], bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
    ChannelRead read(ChannelMessage& message) {
        return readChannelMessage(ends_[1], reader_, message);
    }

    int ends_[2] = {-1, -1};
    ChannelMessageReader reader_;
};

TEST_F(Ends, EveryKindArrivesAsItWasSent) {
    for (const auto kind : {ChannelMessageKind::greeting, ChannelMessageKind::stopRequest,
                            ChannelMessageKind::lockIsYours, ChannelMessageKind::newerTakesOver,
                            ChannelMessageKind::lockOffered, ChannelMessageKind::lockTaken}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Eight different bytes in the clock show up a wrong byte order, and all bits set in the
        // tie-breaker show up a lost upper half.
        ASSERT_TRUE(sendChannelMessage(ends_[0], {kind, {0x0102030405060708, ~0ull}}));
        ChannelMessage message;
        ASSERT_EQ(read(message), ChannelRead::message);
        EXPECT_EQ(message.kind, kind);
        EXPECT_EQ(message.stamp.clock, 0x0102030405060708u);
        EXPECT_EQ(message.stamp.tieBreaker, ~0ull);
        // The reader has started over: the message just read is not handed out again.
        EXPECT_EQ(read(message), ChannelRead::waiting);
    }
}

TEST_F(Ends, AMessageInPiecesIsReadWhole) {
    // Sent and taken out raw to get the real encoding, which then goes back in byte by byte.
    ASSERT_TRUE(sendChannelMessage(ends_[0], {ChannelMessageKind::stopRequest, {5, 6}}));
    char bytes[kChannelMessageSize];
    ASSERT_EQ(recv(ends_[1], bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
    ChannelMessage message;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // At step i exactly i bytes have arrived, so 0 to 23 must all wait; the byte sent in the
        // last step completes the message.
        EXPECT_EQ(read(message), ChannelRead::waiting) << "after " << i << " bytes";
        sendBytes(std::string(bytes + i, 1));
    }
    ASSERT_EQ(read(message), ChannelRead::message);
    EXPECT_EQ(message.kind, ChannelMessageKind::stopRequest);
    EXPECT_EQ(message.stamp.clock, 5u);
    EXPECT_EQ(message.stamp.tieBreaker, 6u);
}

TEST_F(Ends, WhatIsNoMessageOfTrackrefsIsMalformedAndNeverReadPast) {
    // A whole message's worth is read and no more: the next bytes stay for whoever reads next.
    struct Row {
        const char* name;
        std::string bytes;
    };
    const std::string noMark(kChannelMessageSize, 'x');
    const std::string kindZero = "trkr" + std::string(kChannelMessageSize - 4, '\0');
    // The explicit length 4 keeps the NULs: without it the string would end after the 7, and the
    // row would have 21 bytes instead of 24. Kinds 0 and 7 lie just outside the valid 1 to 6.
    const std::string kindSeven = "trkr" + std::string("\x07\0\0\0", 4) + std::string(16, '\0');
    const std::vector<Row> rows = {
        {"no mark", noMark}, {"kind 0", kindZero}, {"kind 7", kindSeven}};
    // The rows share reader_, so the second and third also need it to be reset after a malformed
    // message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.bytes.size(), kChannelMessageSize);
        sendBytes(row.bytes + "more");
        ChannelMessage message;
        EXPECT_EQ(read(message), ChannelRead::malformed);
        char rest[8] = {};
        // Of the 28 bytes sent the reader took 24, so 4 come back though 8 are asked for.
        EXPECT_EQ(recv(ends_[1], rest, sizeof rest, 0), 4);
        EXPECT_EQ(std::string(rest, 4), "more");
    }
}

TEST_F(Ends, AClosedEndIsTheEnd) {
    // Only the mark arrives before the close: a message cut short is an end, not a malformed
    // message.
    sendBytes("trkr");
    close(ends_[0]);
    ends_[0] = -1;
    ChannelMessage message;
    EXPECT_EQ(read(message), ChannelRead::ended);
    // This send meets a closed peer, and would end the test program by SIGPIPE if the signal were
    // not suppressed.
    EXPECT_FALSE(sendChannelMessage(ends_[1], {ChannelMessageKind::greeting, {1, 1}}));
}

TEST_F(Ends, ThePeerIsThisProcessOfThisUser) {
    ChannelPeer peer;
    ASSERT_TRUE(peerOf(ends_[1], peer));
    // This process made both ends of the pair, so the kernel names it as its own peer.
    EXPECT_EQ(peer.processId, getpid());
    EXPECT_TRUE(peerIsThisUser(peer));
    EXPECT_FALSE(peerIsThisUser(ChannelPeer{peer.processId, geteuid() + 1}));
}

// The name is the network namespace's: these run in a network of their own.
TEST(LockName, OneHolderAtATimeAndFreeAtOnceWhenItCloses) {
    EXPECT_EQ(instanceLockName(), "@trackref-" + std::to_string(geteuid()));
    const int holder = bindInstanceLock(4);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    // The name belongs to the socket, not the process, so a second bind is refused even from the
    // same process.
    EXPECT_EQ(bindInstanceLock(4), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    const int connection = connectToInstanceLock();
    EXPECT_GE(connection, 0) << std::strerror(errno);
    close(holder);
    // A connection left open keeps no hold on the name.
    const int next = bindInstanceLock(4);
    EXPECT_GE(next, 0) << std::strerror(errno);
    close(next);
    close(connection);
    // With `next` closed nobody has the name, and connecting is refused at once rather than left
    // waiting.
    EXPECT_EQ(connectToInstanceLock(), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
