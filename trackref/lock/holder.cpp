#include "trackref/lock/holder.h"

#include <utility>

namespace one_instance {

Holder::Holder(std::unique_ptr<HolderSystem> system, const StartStamp& own)
    : system_(std::move(system)), own_(own) {
    connections_.reserve(kKeptConnections);
}

void Holder::hear(Clock::time_point now) {
    acceptConnections(now);
    readConnections(now);
}

bool Holder::requestPending() const {
    for (const Connection& connection : connections_) {
        if (connection.state != State::silent) {
            return true;
        }
    }
    return false;
}

HandOver Holder::handOver(Clock::time_point now) {
    hear(now);
    for (;;) {
        const size_t offered = offeredConnection();
        if (offered < connections_.size()) {
            if (connections_[offered].state == State::tookTheLock) {
                return handOverTo(offered);
            }
            if (now < answerDue_) {
                return HandOver::awaitingAnswer;
            }
            // An answer that came just in time counts. A requester that is stopped, or has gone,
            // leaves this one running: when it goes on, it finds its connection closed and asks
            // again.
            Connection& requester = connections_[offered];
            if (goesOnAfter(requester, system_->closeOffer(requester.id)) &&
                requester.state == State::tookTheLock) {
                return handOverTo(offered);
            }
            drop(offered);
            continue;
        }
        const size_t taker = newestRequester();
        if (taker == connections_.size()) {
            return HandOver::noneWaits;
        }
        if (!system_->offer(connections_[taker].id, Message{MessageKind::lockOffered, own_})) {
            drop(taker);
            continue;
        }
        connections_[taker].state = State::offered;
        answerDue_ = now + kOfferAnswerWait;
        // Where the answer comes at once, as on a platform that answers for the requester.
        readConnections(now);
    }
}

void Holder::acceptConnections(Clock::time_point now) {
    while (const std::optional<Arrival> arrival = system_->accept()) {
        // Another user's process learns nothing and asks nothing.
        if (!arrival->peer.thisUser || !dropTheLongestSilentForRoom() ||
            !system_->tell(arrival->id, Message{MessageKind::greeting, own_})) {
            system_->drop(arrival->id);
            continue;
        }
        Connection connection;
        connection.id = arrival->id;
        connection.accepted = now;
        connections_.push_back(connection);
    }
}

void Holder::readConnections(Clock::time_point now) {
    for (size_t index = 0; index < connections_.size();) {
        Connection& connection = connections_[index];
        bool goesOn = true;
        for (;;) {
            const Heard heard = system_->hear(connection.id);
            goesOn = goesOnAfter(connection, heard);
            if (heard.what != Heard::What::message || !goesOn) {
                break;
            }
        }
        if (goesOn && connection.state == State::silent &&
            now - connection.accepted >= kSilentConnectionLimit) {
            goesOn = false;
        }
        if (goesOn) {
            ++index;
        } else {
            drop(index);
        }
    }
}

bool Holder::goesOnAfter(Connection& connection, const Heard& heard) const {
    // Once it has taken the lock, it closes its connection: nothing after its answer counts.
    if (heard.what == Heard::What::nothing || connection.state == State::tookTheLock) {
        return true;
    }
    if (heard.what == Heard::What::gone) {
        return false;
    }
    const Message& message = heard.message;
    switch (connection.state) {
        case State::silent:
            // Only a trackref that started after this one is obeyed.
            if (message.kind != MessageKind::stopRequest || !startedBefore(own_, message.stamp)) {
                return false;
            }
            connection.state = State::asks;
            connection.requester = message.stamp;
            return true;
        case State::offered:
            if (message.kind != MessageKind::lockTaken) {
                return false;
            }
            connection.state = State::tookTheLock;
            return true;
        case State::asks:
        case State::tookTheLock:
            break;
    }
    // A requester says nothing more until it is offered the lock.
    return false;
}

bool Holder::dropTheLongestSilentForRoom() {
    if (connections_.size() < kKeptConnections) {
        return true;
    }
    for (size_t index = 0; index < connections_.size(); ++index) {
        if (connections_[index].state == State::silent) {
            drop(index);
            return true;
        }
    }
    return false;
}

void Holder::drop(size_t index) {
    system_->drop(connections_[index].id);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t Holder::newestRequester() const {
    size_t newest = connections_.size();
    for (size_t index = 0; index < connections_.size(); ++index) {
        if (connections_[index].state == State::asks &&
            (newest == connections_.size() ||
             startedBefore(connections_[newest].requester, connections_[index].requester))) {
            newest = index;
        }
    }
    return newest;
}

size_t Holder::offeredConnection() const {
    for (size_t index = 0; index < connections_.size(); ++index) {
        if (connections_[index].state == State::offered ||
            connections_[index].state == State::tookTheLock) {
            return index;
        }
    }
    return connections_.size();
}

HandOver Holder::handOverTo(size_t index) {
    system_->letGo();
    // A requester newer than the taker, whose request came after the offer, finds its connection
    // closed when this one ends, and asks the taker.
    const StartStamp taker = connections_[index].requester;
    for (const Connection& connection : connections_) {
        if (connection.state == State::asks && startedBefore(connection.requester, taker)) {
            system_->tell(connection.id, Message{MessageKind::newerTakesOver, own_});
        }
    }
    return HandOver::handedOver;
}

}  // namespace one_instance
