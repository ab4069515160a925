/*
 * Runs the message functions over a real socket pair, with ends_[0] as the sender and ends_[1] as
 * the reader. One reader_ serves all reads of a test, so what an earlier read left in it carries
 * over to the next, as on a live connection. The descriptor test passes a pipe's read end, because
 * a pipe shows from its write end whether a reader is left.
 */
#include "trackref/lock/wire_posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace one_instance {
namespace {

/// Two connected ends, non-blocking.
class Ends : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends_), 0);
    }
    void TearDown() override {
        // A test that closes an end itself sets it to -1, so that the number, perhaps in use again
        // by then, is not closed twice.
        for (const int end : ends_) {
            if (end >= 0) {
                close(end);
            }
        }
        discardPassed(reader_);
    }
    void sendBytes(const std::string& bytes) {
        ASSERT_EQ(send(ends_[0], bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
    Heard read(int* passed = nullptr) { return readMessage(ends_[1], reader_, passed); }

    int ends_[2] = {-1, -1};
    MessageReader reader_;
};

TEST_F(Ends, AMessageArrivesWhole) {
    ASSERT_TRUE(sendMessage(ends_[0], {MessageKind::stopRequest, {5, 6}}));
    const Heard heard = read();
    ASSERT_EQ(heard.what, Heard::What::message);
    EXPECT_EQ(heard.message.kind, MessageKind::stopRequest);
    EXPECT_EQ(heard.message.stamp, (StartStamp{5, 6}));
    EXPECT_EQ(read().what, Heard::What::nothing);
}

TEST_F(Ends, AMessageInPiecesIsReadWhole) {
    const MessageBytes bytes = encode({MessageKind::stopRequest, {5, 6}});
    // The read comes before the send, so it finds 0 to 23 bytes in all and must report nothing
    // while keeping them in reader_.
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(read().what, Heard::What::nothing) << "after " << i << " bytes";
        sendBytes(std::string(1, static_cast<char>(bytes[i])));
    }
    const Heard heard = read();
    ASSERT_EQ(heard.what, Heard::What::message);
    EXPECT_EQ(heard.message.stamp, (StartStamp{5, 6}));
}

TEST_F(Ends, WhatIsNoMessageIsTheEndAndNeverReadPast) {
    // A whole message's worth is read and no more: the next bytes stay for whoever reads next.
    sendBytes(std::string(kMessageSize, 'x') + "more");
    // Of the 28 bytes sent, 24 are taken and fail on the mark; the last 4 are still in the socket.
    EXPECT_EQ(read().what, Heard::What::gone);
    char rest[8] = {};
    EXPECT_EQ(recv(ends_[1], rest, sizeof rest, 0), 4);
    EXPECT_EQ(std::string(rest, 4), "more");
}

TEST_F(Ends, AClosedEndIsTheEnd) {
    // Four bytes with the right mark, then the end: a message cut short is gone, not still to
    // come.
    sendBytes("trk2");
    close(ends_[0]);
    ends_[0] = -1;
    EXPECT_EQ(read().what, Heard::What::gone);
    EXPECT_FALSE(sendMessage(ends_[1], {MessageKind::greeting, {1, 1}}));
}

TEST_F(Ends, ADescriptorPassedWithAMessageComesWithItOrIsClosed) {
    int pipe_[2];
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    ASSERT_TRUE(sendMessageWithName(ends_[0], {MessageKind::lockOffered, {1, 2}}, pipe_[0]));
    int passed = -1;
    const Heard heard = read(&passed);
    ASSERT_EQ(heard.what, Heard::What::message);
    EXPECT_EQ(heard.message.kind, MessageKind::lockOffered);
    ASSERT_GE(passed, 0);
    // The pipe's own read end is still open, so the received descriptor must have another number.
    EXPECT_NE(passed, pipe_[0]);
    EXPECT_EQ(write(pipe_[1], "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(passed, &byte, 1), 1) << "not the pipe that was passed";
    close(passed);

    // Read by a side that takes none, it is closed: the pipe's last reader goes.
    ASSERT_TRUE(sendMessageWithName(ends_[0], {MessageKind::lockOffered, {1, 2}}, pipe_[0]));
    // From here the only read end left is the one travelling with the message.
    close(pipe_[0]);
    EXPECT_EQ(read().what, Heard::What::message);
    // With SIGPIPE ignored, the write to a pipe without readers returns EPIPE instead of ending
    // the test process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(pipe_[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, previous);
    close(pipe_[1]);
}

TEST_F(Ends, ReadingUntilADeadlineEndsAtItOrAtTheMessage) {
    const auto started = Clock::now();
    EXPECT_EQ(readMessageUntil(ends_[1], reader_, started + std::chrono::milliseconds(50)).what,
              Heard::What::nothing);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(50));
    ASSERT_TRUE(sendMessage(ends_[0], {MessageKind::greeting, {1, 1}}));
    // The message is already there, so the 60 seconds are not waited out.
    EXPECT_EQ(readMessageUntil(ends_[1], reader_, Clock::now() + std::chrono::seconds(60)).what,
              Heard::What::message);
}

}  // namespace
}  // namespace one_instance
