/*
 * Moves fixed-size messages over a stream socket with calls that do not block. Reading gathers
 * bytes in a MessageReader, which must be the same one from call to call on a connection, and
 * decodes them once 24 are there. Sending encodes and writes in one call. A descriptor that
 * arrives belongs to the reader until readMessage hands it to its caller or discardPassed closes
 * it.
 */
#include "trackref/lock/wire_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace one_instance {
namespace {

/// Room for the one descriptor a message may carry: more are not taken, and the kernel closes
/// them.
union PassedDescriptor {
    char space[CMSG_SPACE(sizeof(int))];
    // Gives `space` the alignment of the cmsghdr that the CMSG macros place in it.
    cmsghdr align;
};

/// A message's header over `part`, with `control` for the descriptor.
msghdr headerOf(iovec& part, PassedDescriptor& control) {
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.space;
    header.msg_controllen = sizeof control.space;
    return header;
}

/// Keeps the first descriptor that `header` carries in `reader` and closes every other one.
void takePassed(msghdr& header, MessageReader& reader) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // With a 16-byte cmsghdr, a cmsg_len of 20 means one descriptor. Where CMSG_SPACE pads to
        // 24, a second one fits, and it would leak if it were not closed here.
        const size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(control) + i * sizeof(int), sizeof(int));
            if (reader.passed < 0) {
                reader.passed = descriptor;
            } else {
                close(descriptor);
            }
        }
    }
}

/// Reads up to `size` bytes into `at`, and what came with them where `withDescriptors`.
ssize_t receive(int connection, MessageReader& reader, size_t size, bool withDescriptors) {
    unsigned char* at = reader.bytes.data() + reader.received;
    if (!withDescriptors) {
        return recv(connection, at, size, MSG_DONTWAIT);
    }
    iovec part{at, size};
    PassedDescriptor control{};
    msghdr header = headerOf(part, control);
    // Close-on-exec is set as the descriptor arrives, so a child started by another thread
    // meanwhile cannot inherit it.
    const ssize_t got = recvmsg(connection, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got > 0) {
        takePassed(header, reader);
    }
    return got;
}

}  // namespace

Heard readMessage(int connection, MessageReader& reader, int* passed) {
    Heard heard;
    while (reader.received < kMessageSize) {
        const ssize_t got =
            receive(connection, reader, kMessageSize - reader.received, passed != nullptr);
        if (got > 0) {
            reader.received += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return heard;
        } else {
            // A connection that ends within a message leaves `received` and `passed` as they are,
            // so the reader's owner still has discardPassed to call.
            heard.what = Heard::What::gone;
            return heard;
        }
    }
    reader.received = 0;
    heard.what = decode(reader.bytes, heard.message) ? Heard::What::message : Heard::What::gone;
    // On any other outcome `*passed` is not written and keeps what the caller put there.
    if (passed != nullptr && heard.what == Heard::What::message) {
        *passed = reader.passed;
        // The caller owns the descriptor now; a later discardPassed must not close it again.
        reader.passed = -1;
    } else {
        discardPassed(reader);
    }
    return heard;
}

Heard readMessageUntil(int connection, MessageReader& reader, Clock::time_point deadline) {
    for (;;) {
        const Heard heard = readMessage(connection, reader);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (heard.what != Heard::What::nothing || left.count() <= 0) {
            return heard;
        }
        pollfd waiting{connection, POLLIN, 0};
        // The cast above drops the fraction: with 49.6 ms left, 49 are counted and 50 waited, so
        // the wait ends past the deadline and not just short of it.
        poll(&waiting, 1, static_cast<int>(left.count()) + 1);
    }
}

void discardPassed(MessageReader& reader) {
    if (reader.passed >= 0) {
        close(reader.passed);
        reader.passed = -1;
    }
}

bool sendMessage(int connection, const Message& message) {
    const MessageBytes bytes = encode(message);
    // A short write is a failure too, though its bytes are out: the other end would read a next
    // message as the rest of this one.
    return send(connection, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

bool sendMessageWithName(int connection, const Message& message, int name) {
    MessageBytes bytes = encode(message);
    iovec whole{bytes.data(), bytes.size()};
    PassedDescriptor control{};
    msghdr header = headerOf(whole, control);
    cmsghdr* passing = CMSG_FIRSTHDR(&header);
    passing->cmsg_level = SOL_SOCKET;
    passing->cmsg_type = SCM_RIGHTS;
    passing->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(passing), &name, sizeof(int));
    return sendmsg(connection, &header, MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

}  // namespace one_instance
