/*
 * Plays requesters and holders against each other in memory, with shared pointers in the place of
 * socket descriptors. A Listener is the bound name: a holder, an unread Parcel, a requester's
 * offered_ and the system's bound_ can each own a handle, while name_ only watches, so the name is
 * free once the last handle goes. reach() queues a Link on the Listener, accept() moves it to the
 * holder, and from then on both ends talk through the Link's two queues. The FakeSystem must
 * outlive its requesters and holders, which write to its record.
 */
#include "trackref/lock/fake_system.h"

#include <map>
#include <utility>

#include "trackref/lock/name_posix.h"

namespace one_instance {

/// A message on its way, with the name where it carries it.
struct Parcel {
    Message message;
    // While the parcel lies unread this handle keeps the name bound, even after the holder has let
    // go.
    std::shared_ptr<FakeSystem::Listener> name;
};

/// One connection to the name: the requester's end and the holder's.
struct FakeSystem::Link {
    // An index into the system's processes_, not a process id.
    int requester = -1;
    /// What each end sees of the other, as the kernel tells it.
    Peer holderSeen;
    Peer requesterSeen;
    std::deque<Parcel> toRequester;
    std::deque<Parcel> toHolder;
    bool requesterOpen = true;
    bool holderOpen = true;
    /// The holder's end takes nothing more.
    bool holderShut = false;
};

/// The socket bound to the name. It frees the name when its last handle goes, and whatever
/// waits in its queue then finds its connection refused.
struct FakeSystem::Listener {
    FakeSystem* system = nullptr;
    int owner = -1;
    std::deque<std::shared_ptr<Link>> waiting;
    ~Listener() {
        for (const auto& link : waiting) {
            link->holderOpen = false;
        }
        system->note("the name is free");
    }
};

namespace {

// Takes the oldest parcel, and reports the other end as gone only once the queue is empty: a
// requester told newerTakesOver just before the holder closes hears that first and gone next. With
// neither a parcel nor a closed end, `heard` stays as constructed.
Heard next(std::deque<Parcel>& queue, bool otherEndOpen,
           std::shared_ptr<FakeSystem::Listener>* name) {
    Heard heard;
    if (!queue.empty()) {
        heard.what = Heard::What::message;
        heard.message = queue.front().message;
        // Where the caller wants no name, a handle in the parcel is released by the pop below.
        if (name != nullptr) {
            *name = std::move(queue.front().name);
        }
        queue.pop_front();
    } else if (!otherEndOpen) {
        heard.what = Heard::What::gone;
    }
    return heard;
}

}  // namespace

class FakeHolder final : public HolderSystem {
  public:
    FakeHolder(FakeSystem& system, int process, std::shared_ptr<FakeSystem::Listener> name)
        : system_(system), process_(process), name_(std::move(name)) {}
    ~FakeHolder() override {
        letGo();
        for (const auto& link : links_) {
            close(*link.second);
        }
    }

    std::optional<Arrival> accept() override {
        if (!name_ || name_->waiting.empty()) {
            return std::nullopt;
        }
        // Copies requesterSeen out before the next line moves the link away. Ids count up from 1
        // and are not reused, so an id that was dropped cannot come to mean a later connection.
        Arrival arrival{next_++, name_->waiting.front()->requesterSeen};
        links_[arrival.id] = std::move(name_->waiting.front());
        name_->waiting.pop_front();
        return arrival;
    }

    Heard hear(ConnectionId connection) override {
        FakeSystem::Link& link = *links_.at(connection);
        return next(link.toHolder, link.requesterOpen, nullptr);
    }

    bool tell(ConnectionId connection, const Message& message) override {
        return send(connection, Parcel{message, nullptr});
    }

    // The parcel gets a second handle to the same Listener, and the holder keeps its own. The name
    // therefore stays bound without a gap, whichever of the two goes first.
    bool offer(ConnectionId connection, const Message& offer) override {
        if (!name_ || !send(connection, Parcel{offer, name_})) {
            return false;
        }
        system_.note(nameOf(process_) + " offers the lock to " +
                     nameOf(links_.at(connection)->requester));
        return true;
    }

    Heard closeOffer(ConnectionId connection) override {
        // From here on the requester's send() fails, but toHolder is left as it is, so an answer
        // that came before the shut is still heard.
        links_.at(connection)->holderShut = true;
        return hear(connection);
    }

    void drop(ConnectionId connection) override {
        close(*links_.at(connection));
        links_.erase(connection);
    }

    void letGo() override {
        // The note comes before the reset, which may destroy the Listener: the record then reads
        // "lets go of the name" before "the name is free". A second call, as from the destructor,
        // does nothing.
        if (name_) {
            system_.note(nameOf(process_) + " lets go of the name");
            name_.reset();
        }
    }

    void waitForChange(std::chrono::milliseconds) override {}

  private:
    const std::string& nameOf(int process) const { return system_.processes_[process].name; }
    bool send(ConnectionId connection, Parcel parcel) {
        FakeSystem::Link& link = *links_.at(connection);
        if (!link.requesterOpen) {
            return false;
        }
        link.toRequester.push_back(std::move(parcel));
        return true;
    }
    // Discards what the holder has not read, but leaves toRequester, so that last words and an
    // unread offer can still reach the requester.
    static void close(FakeSystem::Link& link) {
        link.holderOpen = false;
        link.toHolder.clear();
    }

    FakeSystem& system_;
    int process_;
    std::shared_ptr<FakeSystem::Listener> name_;
    std::map<ConnectionId, std::shared_ptr<FakeSystem::Link>> links_;
    ConnectionId next_ = 1;
};

class FakeRequester final : public RequesterSystem {
  public:
    FakeRequester(FakeSystem& system, int process) : system_(system), process_(process) {}
    ~FakeRequester() override { withdraw(); }

    Take take() override {
        Take take;
        // Expired means that no handle is left anywhere. An offer in transit still counts as one,
        // so a third process cannot take the name in the middle of a hand-over.
        if (system_.name_.expired()) {
            take.result = Take::Result::taken;
            take.holding =
                std::make_unique<FakeHolder>(system_, process_, system_.listen(process_));
        }
        return take;
    }

    std::optional<Peer> reach() override {
        const std::shared_ptr<FakeSystem::Listener> name = system_.name_.lock();
        // The comparison lets one more than kPendingConnections wait, as Linux does with a listen
        // backlog: a queue exactly at the limit still takes a connection.
        if (!name || name->waiting.size() > static_cast<size_t>(kPendingConnections)) {
            return std::nullopt;
        }
        link_ = std::make_shared<FakeSystem::Link>();
        link_->requester = process_;
        // Fixed at the time of connecting: if the name passes to another process later, this link
        // still shows the earlier owner.
        link_->holderSeen = system_.peer(process_, name->owner);
        link_->requesterSeen = system_.peer(name->owner, process_);
        name->waiting.push_back(link_);
        return link_->holderSeen;
    }

    void ask(const Message& request) override { send(request); }

    Heard hear() override {
        // An offer lasts until the next hear(): the requester has to take or decline it before
        // listening again, or its handle is released.
        offered_.reset();
        if (!link_) {
            return Heard{Heard::What::gone, {}, false};
        }
        std::shared_ptr<FakeSystem::Listener> name;
        Heard heard = next(link_->toRequester, link_->holderOpen, &name);
        // A name that arrives with any other kind of message is released when this function
        // returns.
        if (name && heard.message.kind == MessageKind::lockOffered) {
            offered_ = std::move(name);
            heard.withTheName = true;
        }
        return heard;
    }

    Take takeOffer(const Message& answer) override {
        Take take;
        // The answer goes first, because it fails once the holder has closed or shut the offer.
        // The handle is then given up and nothing is taken, so the holder can run on or offer the
        // lock to another.
        if (!send(answer)) {
            offered_.reset();
            return take;
        }
        if (offered_) {
            // Listened on again: whoever waited meanwhile was told the last holder, and goes.
            offered_->owner = process_;
            for (const auto& waiting : offered_->waiting) {
                waiting->holderOpen = false;
            }
            offered_->waiting.clear();
            system_.note(system_.processes_[process_].name + " takes the name passed");
            take.result = Take::Result::taken;
            // Moves the handle into the new holder. The old holder has its own until letGo(), so
            // for a while both own the one Listener, whose owner is already the new process.
            take.holding = std::make_unique<FakeHolder>(system_, process_, std::move(offered_));
        }
        return take;
    }

    void declineOffer() override { offered_.reset(); }

    void withdraw() override {
        offered_.reset();
        if (link_) {
            link_->requesterOpen = false;
            // The holder may still share this link, so an unread offer left in it would keep the
            // name bound for a requester that has gone.
            link_->toRequester.clear();
            link_.reset();
        }
    }

    void waitForChange() override {}

  private:
    bool send(const Message& message) {
        if (!link_ || !link_->holderOpen || link_->holderShut) {
            return false;
        }
        link_->toHolder.push_back(Parcel{message, nullptr});
        return true;
    }

    FakeSystem& system_;
    int process_;
    std::shared_ptr<FakeSystem::Link> link_;
    std::shared_ptr<FakeSystem::Listener> offered_;
};

int FakeSystem::addProcess(const std::string& name, long processId, long userId) {
    processes_.push_back(Process{name, processId, userId});
    // The index returned is the `process` that the other methods expect; the first one added is 0.
    return static_cast<int>(processes_.size()) - 1;
}

std::unique_ptr<RequesterSystem> FakeSystem::requester(int process) {
    return std::make_unique<FakeRequester>(*this, process);
}

bool FakeSystem::bindWherever(int process) {
    if (!name_.expired()) {
        return false;
    }
    // Nothing here removes handles from bound_, so a name bound this way stays bound as long as
    // the system lives.
    bound_.push_back(listen(process));
    return true;
}

int FakeSystem::nameHolder() const {
    const std::shared_ptr<Listener> name = name_.lock();
    return name ? name->owner : -1;
}

std::shared_ptr<FakeSystem::Listener> FakeSystem::listen(int process) {
    auto name = std::make_shared<Listener>();
    name->system = this;
    name->owner = process;
    // A weak reference: the caller must keep the returned pointer, or the name is free again at
    // once.
    name_ = name;
    note(processes_[process].name + " binds the name");
    return name;
}

Peer FakeSystem::peer(int watcher, int seen) const {
    Peer peer;
    peer.processId = processes_[seen].processId;
    peer.userId = processes_[seen].userId;
    // Compares the users of the two processes: watcher and seen both under user 1000 gives true,
    // 1000 and 1001 false.
    peer.thisUser = processes_[seen].userId == processes_[watcher].userId;
    return peer;
}

}  // namespace one_instance
