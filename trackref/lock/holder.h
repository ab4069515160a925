// The holder of the lock: it greets every connection, keeps the requests of newer trackrefs of
// its user, and at a hand-over offers the lock to the newest (trackref/lock/wire.h has the whole
// sequence). Its steps take the time; what it does on the system goes through HolderSystem, a
// platform's primitives, which a test replaces.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "trackref/lock/name.h"
#include "trackref/lock/wire.h"

namespace one_instance {

/// The connections the holder keeps at most: whoever asks or looks beyond them is turned away.
constexpr size_t kKeptConnections = 32;

/// A connection of the holder's, as its platform numbers them.
using ConnectionId = int;

/// A connection that the platform has taken from those waiting on the name.
struct Arrival {
    ConnectionId id = -1;
    Peer peer;
};

/// What a holder does on its platform. It holds the name from its making until letGo() or its
/// end, which also closes every connection.
class HolderSystem {
  public:
    virtual ~HolderSystem() = default;
    /// The next connection that waits to be taken; none when none waits or the name is let go.
    virtual std::optional<Arrival> accept() = 0;
    /// The next thing `connection` says.
    virtual Heard hear(ConnectionId connection) = 0;
    /// Sends `message` without waiting; false when the connection cannot take it.
    virtual bool tell(ConnectionId connection, const Message& message) = 0;
    /// Sends the offer of the lock, `offer`, with the name where the platform passes it. Until
    /// closeOffer() an answer can arrive; the holder keeps the name meanwhile.
    virtual bool offer(ConnectionId connection, const Message& offer) = 0;
    /// Ends the offer on `connection`: nothing sent from now on arrives, and what arrived before
    /// is heard.
    virtual Heard closeOffer(ConnectionId connection) = 0;
    /// Closes `connection`.
    virtual void drop(ConnectionId connection) = 0;
    /// Lets go of the name: the requester that took the lock has it, or takes it now.
    virtual void letGo() = 0;
    /// Waits up to `period`, less as soon as a connection waits or one of them says something.
    virtual void waitForChange(std::chrono::milliseconds period) = 0;
};

enum class HandOver {
    /// The lock is offered, and the answer is not in yet.
    awaitingAnswer,
    /// The newest requester took the lock: this holder ends.
    handedOver,
    /// No requester waits any more (each gave up, was stopped or ended): this one runs on.
    noneWaits,
};

class Holder {
  public:
    Holder(std::unique_ptr<HolderSystem> system, const StartStamp& own);

    HolderSystem& system() { return *system_; }

    /// Takes what came since the last look, at `now`: greets each new connection, reads what
    /// each says, keeps the request of a newer trackref of the user, and drops the rest.
    void hear(Clock::time_point now);

    /// A newer trackref's request is pending.
    bool requestPending() const;

    /// One step of a hand-over, with the watchers stopped, at `now`: offers the lock to the
    /// newest requester that still waits, or takes its answer, or, when the answer does not
    /// come within kOfferAnswerWait, offers it to the next newest.
    HandOver handOver(Clock::time_point now);

    /// Until when the next step of the hand-over may wait for the answer.
    Clock::time_point answerDue() const { return answerDue_; }

  private:
    enum class State {
        /// Has asked nothing yet.
        silent,
        /// A newer trackref of the user asks for the lock.
        asks,
        /// Has been offered the lock.
        offered,
        /// Has answered that it takes it.
        tookTheLock,
    };
    struct Connection {
        ConnectionId id = -1;
        Clock::time_point accepted;
        State state = State::silent;
        /// The stamp of the trackref that asks.
        StartStamp requester;
    };

    void acceptConnections(Clock::time_point now);
    void readConnections(Clock::time_point now);
    /// Where the connection on `id` goes on after what it said; false where it is to be dropped.
    bool goesOnAfter(Connection& connection, const Heard& heard) const;
    /// Makes room for one more connection, dropping the one that has waited longest without
    /// asking; false where every kept one asks.
    bool dropTheLongestSilentForRoom();
    void drop(size_t index);
    /// The newest requester that has not been offered the lock yet, or connections_.size().
    size_t newestRequester() const;
    /// The connection that was offered the lock, or connections_.size().
    size_t offeredConnection() const;
    /// Lets go of the name for the requester on `index` and tells every older one.
    HandOver handOverTo(size_t index);

    std::unique_ptr<HolderSystem> system_;
    StartStamp own_;
    std::vector<Connection> connections_;
    Clock::time_point answerDue_;
};

}  // namespace one_instance
