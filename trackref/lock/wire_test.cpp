/*
 * Checks the byte format without a socket: what encode writes, decode must give back, and bytes
 * with another mark or a kind outside 1 to 5 must be refused.
 */
#include "trackref/lock/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace one_instance {
namespace {

// Cuts longer text at 24 bytes and leaves zeros after shorter text, so "trk2" alone becomes a
// message with kind 0.
MessageBytes bytesOf(const std::string& text) {
    MessageBytes bytes{};
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    return bytes;
}

TEST(Wire, EveryKindComesBackAsItWasSent) {
    for (const auto kind :
         {MessageKind::greeting, MessageKind::stopRequest, MessageKind::lockOffered,
          MessageKind::lockTaken, MessageKind::newerTakesOver}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Message message;
        // The clock's eight bytes all differ, so a byte put in the wrong place changes the value.
        ASSERT_TRUE(decode(encode({kind, {0x0102030405060708, ~0ull}}), message));
        EXPECT_EQ(message.kind, kind);
        EXPECT_EQ(message.stamp, (StartStamp{0x0102030405060708, ~0ull}));
    }
}

TEST(Wire, WhatIsNoMessageOfThisFormatIsRefused) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The earlier format's row carries the valid kind 1, so only its mark can refuse it; kind 6 is
    // one past newerTakesOver.
    const std::vector<Row> rows = {
        {"no mark", std::string(kMessageSize, 'x')},
        {"the earlier format's mark", "trkr" + std::string("\x01\0\0\0", 4)},
        {"kind 0", "trk2"},
        {"kind 6", "trk2" + std::string("\x06\0\0\0", 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Message message;
        EXPECT_FALSE(decode(bytesOf(row.bytes), message));
    }
}

}  // namespace
}  // namespace one_instance
