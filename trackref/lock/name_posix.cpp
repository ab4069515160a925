/*
 * Turns the effective user id into an abstract socket address and makes the kernel calls on it:
 * bind, connect, peer credentials and re-listening on a passed descriptor. Binding, connecting and
 * the check of a passed socket build the address through lockAddress, so they agree byte for byte.
 * No state is kept between calls; a descriptor returned belongs to the caller.
 */
#include "trackref/lock/name_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace one_instance {
namespace {

std::string nameText() {
    return "trackref-" + std::to_string(geteuid());
}

int lockSocket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

/// Closes `socket` and returns -1, errno as it was.
int closeKeepingErrno(int socket) {
    // close may overwrite errno, by which callers tell a held name from a real failure.
    const int error = errno;
    close(socket);
    errno = error;
    return -1;
}

bool optionIs(int socket, int option, int wanted) {
    int value = 0;
    socklen_t size = sizeof value;
    return getsockopt(socket, SOL_SOCKET, option, &value, &size) == 0 && value == wanted;
}

}  // namespace

sockaddr_un lockAddress(socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = nameText();
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Each byte the length covers is part of an abstract name, so it must be exact: for uid 1000
    // it is 2 + 1 + 13 = 16.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

int bindLockName() {
    socklen_t length = 0;
    const sockaddr_un address = lockAddress(length);
    const int name = lockSocket();
    if (name < 0) {
        return -1;
    }
    if (bind(name, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(name, kPendingConnections) != 0) {
        return closeKeepingErrno(name);
    }
    return name;
}

int connectToLockName() {
    socklen_t length = 0;
    const sockaddr_un address = lockAddress(length);
    const int connection = lockSocket();
    if (connection < 0) {
        return -1;
    }
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return closeKeepingErrno(connection);
    }
    return connection;
}

bool peerOf(int connection, Peer& peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    peer.processId = credentials.pid;
    peer.userId = static_cast<long>(credentials.uid);
    peer.thisUser = credentials.uid == geteuid();
    return true;
}

bool listensOnLockName(int socket) {
    socklen_t wantedLength = 0;
    const sockaddr_un wanted = lockAddress(wantedLength);
    sockaddr_un bound{};
    socklen_t length = sizeof bound;
    // The length is compared before memcmp uses it, which keeps the comparison inside both
    // structures.
    return optionIs(socket, SO_DOMAIN, AF_UNIX) && optionIs(socket, SO_TYPE, SOCK_STREAM) &&
           optionIs(socket, SO_ACCEPTCONN, 1) &&
           getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0 &&
           length == wantedLength && std::memcmp(&bound, &wanted, length) == 0;
}

void listenOnPassedName(int name) {
    // The kernel tells a connection the process that last listened, as it was when it connected.
    if (listen(name, kPendingConnections) != 0) {
        return;
    }
    // Those that waited then are no more than the queue holds.
    for (int waited = 0; waited <= kPendingConnections;) {
        const int waiting = accept4(name, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (waiting >= 0) {
            close(waiting);
            ++waited;
        } else if (errno != EINTR && errno != ECONNABORTED) {
            break;
        }
    }
}

}  // namespace one_instance

std::string lockName() {
    return "@" + one_instance::nameText();
}
