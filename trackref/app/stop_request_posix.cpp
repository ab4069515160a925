#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "trackref/app/instance_channel_posix.h"
#include "trackref/app/instance_lock.h"
#include "trackref/app/start_stamp.h"
#include "trackref/app/stop_request.h"
#include "trackref/app/stop_request_posix.h"
#include "trackref/app/stop_signals_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

/// The connections the holder keeps at most: whoever asks or looks beyond them is turned away.
constexpr size_t kKeptConnections = 32;

/// A connection that has asked nothing is closed after this long: a look at who runs takes the
/// greeting and goes.
constexpr std::chrono::seconds kSilentConnectionLimit = kHandOverWait;

/// How long a requester has to answer the offer of the lock: it does at its next look, within
/// milliseconds, on a busy machine too.
constexpr std::chrono::seconds kOfferAnswerWait{2};

struct Connection {
    int socket = -1;
    Clock::time_point accepted;
    ChannelMessageReader reader;
    /// A newer trackref of the user asks for the lock on it.
    bool asks = false;
    /// When the trackref that asks started.
    StartStamp requester;
};

int stopChannel = -1;
std::vector<Connection> connections;

void dropConnection(size_t index) {
    close(connections[index].socket);
    connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
}

/// Makes room for one more connection: the one that has waited longest without asking goes.
bool roomForAConnection() {
    if (connections.size() < kKeptConnections) {
        return true;
    }
    for (size_t index = 0; index < connections.size(); ++index) {
        if (!connections[index].asks) {
            dropConnection(index);
            return true;
        }
    }
    return false;
}

void acceptConnections() {
    while (stopChannel >= 0) {
        const int socket = accept4(stopChannel, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // Another user's process learns nothing and asks nothing.
        ChannelPeer peer;
        if (!peerOf(socket, peer) || !peerIsThisUser(peer) || !roomForAConnection() ||
            !sendChannelMessage(socket,
                                ChannelMessage{ChannelMessageKind::greeting, startStamp()})) {
            close(socket);
            continue;
        }
        Connection connection;
        connection.socket = socket;
        connection.accepted = Clock::now();
        connections.push_back(connection);
    }
}

/// Reads what each connection sent. A request of a trackref that started after this one is
/// kept while its requester waits; every other message, and a requester that has gone, ends the
/// connection.
void readConnections() {
    const auto now = Clock::now();
    for (size_t index = 0; index < connections.size();) {
        Connection& connection = connections[index];
        ChannelMessage message;
        ChannelRead read = ChannelRead::waiting;
        while ((read = readChannelMessage(connection.socket, connection.reader, message)) ==
               ChannelRead::message) {
            if (connection.asks || message.kind != ChannelMessageKind::stopRequest ||
                !startedBefore(startStamp(), message.stamp)) {
                read = ChannelRead::malformed;
                break;
            }
            connection.asks = true;
            connection.requester = message.stamp;
        }
        const bool silentTooLong =
            !connection.asks && now - connection.accepted >= kSilentConnectionLimit;
        if (read != ChannelRead::waiting || silentTooLong) {
            dropConnection(index);
        } else {
            ++index;
        }
    }
}

void takeStopRequests() {
    acceptConnections();
    readConnections();
}

bool newerAsks() {
    for (const Connection& connection : connections) {
        if (connection.asks) {
            return true;
        }
    }
    return false;
}

/// The connection of the newest requester, or connections.size() when none asks.
size_t newestRequester() {
    size_t newest = connections.size();
    for (size_t index = 0; index < connections.size(); ++index) {
        if (connections[index].asks &&
            (newest == connections.size() ||
             startedBefore(connections[newest].requester, connections[index].requester))) {
            newest = index;
        }
    }
    return newest;
}

/// Offers the lock to the requester on connection `index`; true once it answers that it takes it.
/// One that is stopped, or has gone, does not answer in time.
bool lockTakenBy(size_t index) {
    Connection& requester = connections[index];
    if (!sendChannelMessage(requester.socket,
                            ChannelMessage{ChannelMessageKind::lockOffered, startStamp()})) {
        return false;
    }
    const auto deadline = Clock::now() + kOfferAnswerWait;
    for (;;) {
        ChannelMessage answer;
        const ChannelRead read = readChannelMessage(requester.socket, requester.reader, answer);
        if (read == ChannelRead::message) {
            return answer.kind == ChannelMessageKind::lockTaken;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (read != ChannelRead::waiting || left.count() <= 0) {
            return false;
        }
        pollfd answering{requester.socket, POLLIN, 0};
        poll(&answering, 1, static_cast<int>(left.count()) + 1);
    }
}

void stopListening() {
    if (stopChannel >= 0) {
        close(stopChannel);
        stopChannel = -1;
    }
}

}  // namespace

void catchStopRequests() {
    catchStopSignals();
}

StopRequest waitForStopRequest(std::chrono::milliseconds period) {
    if (!stopFlagRaised() && !newerAsks()) {
        std::array<pollfd, kKeptConnections + 1> watched;
        nfds_t count = 0;
        if (stopChannel >= 0) {
            watched[count++] = pollfd{stopChannel, POLLIN, 0};
        }
        for (const Connection& connection : connections) {
            watched[count++] = pollfd{connection.socket, POLLIN, 0};
        }
        // A signal ends the wait early when it lands on this thread, else at its end.
        poll(watched.data(), count, static_cast<int>(period.count()));
        takeStopRequests();
    }
    if (stopFlagRaised()) {
        return StopRequest::stop;
    }
    return newerAsks() ? StopRequest::handOver : StopRequest::none;
}

bool letGoForNewer() {
    for (;;) {
        takeStopRequests();
        const size_t taker = newestRequester();
        if (taker == connections.size()) {
            return stopFlagRaised();
        }
        // A requester that is stopped leaves this one running: when it goes on, it finds its
        // connection closed and asks again.
        if (!lockTakenBy(taker)) {
            dropConnection(taker);
            continue;
        }
        // Let go first, then look whether the requester still waits: one that gives up closes
        // its connection before its last try at the name, so either it finds the name free or
        // this one finds it gone. Between the two looks lie only these few calls.
        stopListening();
        ChannelMessage unexpected;
        if (readChannelMessage(connections[taker].socket, connections[taker].reader, unexpected) ==
            ChannelRead::waiting) {
            sendChannelMessage(connections[taker].socket,
                               ChannelMessage{ChannelMessageKind::lockIsYours, startStamp()});
            for (size_t index = 0; index < connections.size(); ++index) {
                if (index != taker && connections[index].asks) {
                    sendChannelMessage(
                        connections[index].socket,
                        ChannelMessage{ChannelMessageKind::newerTakesOver, startStamp()});
                }
            }
            return true;
        }
        dropConnection(taker);
        // It gave up just now: the name again, unless another trackref took it meanwhile, which
        // then runs.
        stopChannel = bindInstanceLock(kPendingStopConnections);
        if (stopChannel < 0) {
            return true;
        }
    }
}

void listenForStopRequests(int channel) {
    stopChannel = channel;
    connections.reserve(kKeptConnections);
}

void closeStopChannel() {
    stopListening();
    for (const Connection& connection : connections) {
        close(connection.socket);
    }
    connections.clear();
}
