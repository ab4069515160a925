/*
 * Carries out the holder's primitives on a listening Unix socket, whose descriptor stands for the
 * lock's name. The object owns that descriptor and each accepted one; an accepted descriptor
 * doubles as the ConnectionId and as the key to its MessageReader, which keeps the reading state
 * between calls. Holder drives it: accept() until nothing waits, then hear() on each connection,
 * with waitForChange() to sleep between looks.
 */
#include "trackref/lock/holder_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>

#include "trackref/lock/name_posix.h"
#include "trackref/lock/wire_posix.h"

namespace one_instance {
namespace {

class PosixHolder final : public HolderSystem {
  public:
    explicit PosixHolder(int name) : name_(name) {}
    ~PosixHolder() override {
        letGo();
        for (const auto& connection : connections_) {
            close(connection.first);
        }
    }

    std::optional<Arrival> accept() override {
        while (name_ >= 0) {
            // SOCK_NONBLOCK applies to the accepted socket alone. The listening one has to be
            // non-blocking already, or this call would block on an empty queue instead of ending
            // the loop.
            const int socket = accept4(name_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                break;
            }
            Arrival arrival;
            arrival.id = socket;
            connections_[socket] = MessageReader{};
            if (!peerOf(socket, arrival.peer)) {
                // A peer that cannot be identified counts as another user's, so Holder drops it
                // without a greeting.
                arrival.peer.thisUser = false;
            }
            return arrival;
        }
        return std::nullopt;
    }

    Heard hear(ConnectionId connection) override {
        // A requester has nothing to pass: whatever it sends along is closed unread.
        return readMessage(connection, connections_[connection]);
    }

    bool tell(ConnectionId connection, const Message& message) override {
        return sendMessage(connection, message);
    }

    bool offer(ConnectionId connection, const Message& offer) override {
        return name_ >= 0 && sendMessageWithName(connection, offer, name_);
    }

    Heard closeOffer(ConnectionId connection) override {
        // The kernel refuses whatever the requester sends after this; what it sent before stays
        // to be read.
        shutdown(connection, SHUT_RD);
        return hear(connection);
    }

    void drop(ConnectionId connection) override {
        close(connection);
        // The kernel may give the same number to a later connection, which must not inherit a
        // half-read message.
        connections_.erase(connection);
    }

    void letGo() override {
        if (name_ >= 0) {
            // Closes this process's descriptor only: a requester that received the name holds its
            // own, and the socket stays bound through that one.
            close(name_);
            name_ = -1;
        }
    }

    void waitForChange(std::chrono::milliseconds period) override {
        // Room for the name and kKeptConnections connections; the check below keeps any beyond
        // that out of the array.
        std::array<pollfd, kKeptConnections + 1> watched;
        nfds_t count = 0;
        if (name_ >= 0) {
            watched[count++] = pollfd{name_, POLLIN, 0};
        }
        for (const auto& connection : connections_) {
            if (count < watched.size()) {
                watched[count++] = pollfd{connection.first, POLLIN, 0};
            }
        }
        // A signal ends the wait early when it lands on this thread, else at its end.
        poll(watched.data(), count, static_cast<int>(period.count()));
    }

  private:
    int name_;
    std::map<int, MessageReader> connections_;
};

}  // namespace

std::unique_ptr<HolderSystem> holderSystemOnName(int name) {
    return std::make_unique<PosixHolder>(name);
}

}  // namespace one_instance
