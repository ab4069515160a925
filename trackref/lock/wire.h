// The lock's protocol: how a trackref takes the user's lock from the one that holds it, and the
// messages they exchange. The newest of them runs; every older one ends.
//
//  holder H (holds the name)                  requester R (started after H)
//  -----------------------------------------  -------------------------------------------------
//                                             take the name: free, and R holds the lock
//                                             held: connect to it; a process of another user
//                                               there: R ends ("held by a process of user N")
//  accept; another user's connection, or one
//    beyond the 32 kept: closed unread
//  1 greeting(H) ------------------------->   H started after R: R ends ("A newer ... runs")
//              <------------------------- 2   stopRequest(R)
//  obeys only an R started after H; anything
//    else closes the connection
//  stops its watchers; hears who else asked
//  3 lockOffered(H), with the name ------->   to the newest requester. Within R's time (5 s
//                                               from its connect, 30 s in all):
//              <------------------------- 4   lockTaken(R): the name is R's from here on
//                                             past R's time: lets the name go, answers nothing
//  no answer within 2 s: the connection shut
//    (an answer after it cannot arrive), and
//    the next newest is offered the lock;
//    none left: H runs on, watchers afresh
//  on 4: lets go of its own copy of the name
//  5 newerTakesOver ---------------------->   to every older requester: it ends ("A newer
//                                               trackref takes over")
//  closes every connection and ends           a requester newer than R, or one not yet heard,
//                                               finds its connection closed and asks R
//
//  R gives up when its time is over: it withdraws (closes its connection) and then takes the
//  name once more, while H lets go only once the answer has arrived: one of the two always runs.
//  Where the platform passes the name (Linux: the listening socket, SCM_RIGHTS), the name never
//  stands free at a hand-over; elsewhere the lock is offered alone, and R takes the name once H
//  lets go of it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "trackref/lock/start_stamp.h"

namespace one_instance {

using Clock = std::chrono::steady_clock;

/// How long a newer trackref waits for an older one to stop: the older's next wake, its
/// watchers' pause and a report in flight, with room to spare.
constexpr std::chrono::seconds kHandOverWait{5};

/// The longest a newer waits, however often the lock changes hands: room for several
/// hand-overs of kHandOverWait each.
constexpr std::chrono::seconds kHandOverLimit = 6 * kHandOverWait;

/// How long a requester has to answer the offer of the lock: it does at its next look, within
/// milliseconds, on a busy machine too.
constexpr std::chrono::seconds kOfferAnswerWait{2};

/// A connection that has asked nothing is closed after this long: a look at who runs takes the
/// greeting and goes.
constexpr std::chrono::seconds kSilentConnectionLimit = kHandOverWait;

/// In the protocol's order. A message of another format, a trackref of an earlier development
/// build's among them, is no message of trackref's.
enum class MessageKind : uint32_t {
    /// From the holder, first on every connection: its start stamp.
    greeting = 1,
    /// To the holder: stop and let the sender, which started at `stamp`, take the lock.
    stopRequest = 2,
    /// From the holder at a hand-over, to its newest requester, with the name where the platform
    /// passes it: does it take the lock?
    lockOffered = 3,
    /// To the holder, in answer: it does. A requester that is stopped or has gone cannot answer.
    lockTaken = 4,
    /// From the holder at a hand-over, to every requester older than the one that took the lock.
    newerTakesOver = 5,
};

struct Message {
    MessageKind kind = MessageKind::greeting;
    /// The sender's start stamp.
    StartStamp stamp;
};

/// Every message has this size: a mark, the kind, the stamp.
constexpr size_t kMessageSize = 24;

using MessageBytes = std::array<unsigned char, kMessageSize>;

MessageBytes encode(const Message& message);

/// False for bytes that are no message of trackref's: another mark, an unknown kind.
bool decode(const MessageBytes& bytes, Message& message);

/// What one look at a connection finds.
struct Heard {
    enum class What {
        /// Nothing more has arrived yet.
        nothing,
        /// `message` is the next whole message.
        message,
        /// The other end has gone, or sent what is no message of trackref's.
        gone,
    };
    What what = What::nothing;
    Message message;
    /// With a lockOffered: the name came with it.
    bool withTheName = false;
};

}  // namespace one_instance
