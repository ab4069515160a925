/*
 * Carries fixed-size messages over Unix stream sockets, and binds or connects to the abstract name
 * that serves as the lock. Sending lays out mark, kind and stamp with putWord; reading gathers
 * bytes in the caller's reader, over several calls if need be, until decode can check them.
 * Binding and connecting build the same address from the effective user id, so both sides meet on
 * one name. Nothing is kept here between calls: the caller owns each descriptor returned and needs
 * one reader per connection.
 */
#include "trackref/app/instance_channel_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

/// "trkr" in the first four bytes: whatever else answers on the name is not taken for trackref.
constexpr uint32_t kMark = 0x726b7274;

// Lowest byte first, whatever the machine's own order: kMark goes out as 0x74, 0x72, 0x6b, 0x72,
// which is "trkr". `size` must not exceed 8, as a shift by 64 bits is undefined.
void putWord(unsigned char* at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t word(const unsigned char* at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    }
    return value;
}

bool decode(const unsigned char* bytes, ChannelMessage& message) {
    if (word(bytes, 4) != kMark) {
        return false;
    }
    const uint64_t kind = word(bytes + 4, 4);
    // Checked before the cast, against the first and last kinds: one added after lockTaken is
    // malformed until this bound moves too.
    if (kind < static_cast<uint32_t>(ChannelMessageKind::greeting) ||
        kind > static_cast<uint32_t>(ChannelMessageKind::lockTaken)) {
        return false;
    }
    message.kind = static_cast<ChannelMessageKind>(kind);
    message.stamp.clock = word(bytes + 8, 8);
    message.stamp.tieBreaker = word(bytes + 16, 8);
    return true;
}

}  // namespace

sockaddr_un instanceLockAddress(socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "trackref-" + std::to_string(geteuid());
    // The first byte of sun_path stays zero from the initialisation, which is what makes the name
    // abstract.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Every byte counted here is part of an abstract name, so the length stops at the text: for
    // user 1000, the NUL and 13 characters. Passing the whole structure's size would name a
    // different socket.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

std::string instanceLockName() {
    return "@trackref-" + std::to_string(geteuid());
}

int bindInstanceLock(int pending) {
    socklen_t length = 0;
    const sockaddr_un address = instanceLockAddress(length);
    const int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (channel < 0) {
        return -1;
    }
    if (bind(channel, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(channel, pending) != 0) {
        // close may change errno, and callers tell a held lock from a failure by EADDRINUSE.
        const int error = errno;
        close(channel);
        errno = error;
        return -1;
    }
    return channel;
}

int connectToInstanceLock() {
    socklen_t length = 0;
    const sockaddr_un address = instanceLockAddress(length);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0) {
        return -1;
    }
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(connection);
        errno = error;
        return -1;
    }
    return connection;
}

bool peerOf(int connection, ChannelPeer& peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    peer.processId = credentials.pid;
    peer.userId = credentials.uid;
    return true;
}

bool peerIsThisUser(const ChannelPeer& peer) {
    return peer.userId == geteuid();
}

ChannelRead readChannelMessage(int connection, ChannelMessageReader& reader,
                               ChannelMessage& message) {
    while (reader.received < kChannelMessageSize) {
        const ssize_t got = recv(connection, reader.bytes + reader.received,
                                 kChannelMessageSize - reader.received, MSG_DONTWAIT);
        if (got > 0) {
            reader.received += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return ChannelRead::waiting;
        } else {
            // A recv of 0, the other end's close, comes here as well, even when part of a message
            // has arrived.
            return ChannelRead::ended;
        }
    }
    // Reset before decoding, so the reader starts afresh after a malformed message too.
    reader.received = 0;
    return decode(reader.bytes, message) ? ChannelRead::message : ChannelRead::malformed;
}

bool sendChannelMessage(int connection, const ChannelMessage& message) {
    unsigned char bytes[kChannelMessageSize];
    putWord(bytes, kMark, 4);
    putWord(bytes + 4, static_cast<uint32_t>(message.kind), 4);
    putWord(bytes + 8, message.stamp.clock, 8);
    putWord(bytes + 16, message.stamp.tieBreaker, 8);
    // MSG_NOSIGNAL turns a write to a closed peer into a plain failure instead of a SIGPIPE.
    return send(connection, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(sizeof bytes);
}
