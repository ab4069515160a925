// The lock's messages (trackref/lock/wire.h) on a Unix socket connection, which on Linux can
// carry the name itself: the holder's listening socket, passed as a descriptor (SCM_RIGHTS).
#pragma once

#include "trackref/lock/wire.h"

namespace one_instance {

/// A message as it arrives on a non-blocking connection, a part at a time.
struct MessageReader {
    MessageBytes bytes{};
    size_t received = 0;
    /// A descriptor that came with the message being read; -1 when none came.
    int passed = -1;
};

/// Reads what has arrived of the next message on `connection`, never more than one message's
/// bytes. With `passed`, a descriptor that came with the message is put there (else -1), and
/// the caller closes it; without, or when more than one came, it is closed unseen.
Heard readMessage(int connection, MessageReader& reader, int* passed = nullptr);

/// Reads the next whole message, waiting for it until `deadline`; nothing once that is past.
Heard readMessageUntil(int connection, MessageReader& reader, Clock::time_point deadline);

/// Closes what came with a message not yet read whole.
void discardPassed(MessageReader& reader);

/// Sends a whole message without waiting; false when the connection cannot take it now.
bool sendMessage(int connection, const Message& message);

/// Sends a whole message with the descriptor `name` passed along.
bool sendMessageWithName(int connection, const Message& message, int name);

}  // namespace one_instance
