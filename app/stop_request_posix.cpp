#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/stop_channel_posix.h"
#include "app/stop_request.h"
#include "toolkit/stop_signals_posix.h"

namespace {

constexpr int kPendingRequests = 16;

int stopChannel = -1;
std::string stopChannelPath;
// Requests acted on stay open until the holder ends: their requesters see it go only then.
std::vector<int> takenRequests;

bool addressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool fromThisUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

/// A requester that gave up closed its end; a holder that was stopped meanwhile then finds the
/// connection at its end, and goes on running.
bool requesterStillWaits(int connection) {
    char byte = 0;
    return recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK);
}

void takeStopRequests() {
    for (;;) {
        const int connection = accept4(stopChannel, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            return;
        }
        if (fromThisUser(connection) && requesterStillWaits(connection)) {
            raiseStopFlag();
            if (takenRequests.size() < kPendingRequests) {
                takenRequests.push_back(connection);
                continue;
            }
        }
        close(connection);
    }
}

}  // namespace

void catchStopRequests() {
    catchStopSignals();
}

bool waitForStopRequest(std::chrono::milliseconds period) {
    if (stopFlagRaised()) {
        return true;
    }
    // A signal ends the wait early when it lands on this thread, else at its end.
    pollfd channel{stopChannel, POLLIN, 0};
    if (poll(&channel, stopChannel >= 0 ? 1 : 0, static_cast<int>(period.count())) > 0) {
        takeStopRequests();
    }
    return stopFlagRaised();
}

bool openStopChannel(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, address)) {
        return false;
    }
    const int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (channel < 0) {
        return false;
    }
    // Only the lock's holder comes here, so what lies at the path is an earlier holder's.
    unlink(path.c_str());
    if (bind(channel, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(channel, kPendingRequests) != 0) {
        const int error = errno;
        close(channel);
        errno = error;
        return false;
    }
    stopChannel = channel;
    stopChannelPath = path;
    return true;
}

void closeStopChannel() {
    if (stopChannel >= 0) {
        unlink(stopChannelPath.c_str());
        close(stopChannel);
        stopChannel = -1;
    }
    for (const int request : takenRequests) {
        close(request);
    }
    takenRequests.clear();
}

int requestStopAt(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, address)) {
        return -1;
    }
    const int request = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (request < 0) {
        return -1;
    }
    if (connect(request, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(request);
        return -1;
    }
    return request;
}

long holderProcessId(int request) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(request, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

bool holderHasGone(int request) {
    char byte = 0;
    const ssize_t got = recv(request, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}
