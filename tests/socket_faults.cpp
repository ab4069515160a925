/*
 * Plays two kinds of broken TCP server on loopback for a client under test: one resets each
 * connection it accepts, the other answers with a body that it goes on sending. Both constructors
 * listen before they start their accept thread, so a failure to listen throws to the caller and a
 * client can connect as soon as the object exists. Waits on sockets are polls of 20 ms, and
 * between them the loops look at the stop flag. A destructor raises that flag, joins its threads
 * and closes the listening socket last. Connection threads of the flooding listener share the
 * request list with its readers under a mutex.
 */
#include "socket_faults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace e2e {
namespace {

// The port and the address go into the structure in network byte order: port 52061 is 0xCB5D and
// is stored as the bytes CB 5D.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A socket listening on 127.0.0.1 at `port`; throws when the port is taken.
int listenOn(int port) {
    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    // Earlier tests leave the port in TIME_WAIT; that must not stop this one.
    const int yes = 1;
    // Set before bind, which is the call that checks whether the address is in use.
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(port);
    if (bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 16) != 0) {
        // The reason is copied before close, which may overwrite errno. The socket is closed here
        // because no object owns it yet.
        const std::string reason = std::strerror(errno);
        close(listening);
        throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " + reason);
    }
    return listening;
}

/// The next connection on `listening`, or -1 when none came within a short wait.
int acceptSoon(int listening) {
    pollfd waiting{listening, POLLIN, 0};
    // A timeout and a poll error both give -1, which sends the accept loops back to their stop
    // flag.
    if (poll(&waiting, 1, 20) <= 0) {
        return -1;
    }
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

std::string lowered(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The declared body length of a request head, 0 when it declares none.
size_t contentLength(const std::string& head) {
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not count. Lowercasing keeps every position, so the offset also fits the original head;
    // stoul then skips the space after the colon and stops at the line's end.
    const std::string name = "\r\ncontent-length:";
    const auto at = lowered(head).find(name);
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + name.size()));
}

const char* headOf(Flood flood) {
    switch (flood) {
        case Flood::kUnframed:
            return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        case Flood::kHugeLength:
            return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                   "Content-Length: 1099511627776\r\n\r\n";
        case Flood::kChunked:
            return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n";
    }
    return "";
}

/// What the flood sends over and over after the head.
std::string blockOf(Flood flood) {
    constexpr size_t kBlockBytes = 64 * 1024;
    const std::string bytes(kBlockBytes, 'x');
    // A chunk's size line is hexadecimal: 0x10000 is 65536, the 64 * 1024 bytes of the block.
    // Change the two together.
    return flood == Flood::kChunked ? "10000\r\n" + bytes + "\r\n" : bytes;
}

}  // namespace

bool acceptsConnections(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const sockaddr_in address = loopback(port);
    // The kernel completes a connect once the port listens, before the server accepts it. The
    // probe is a real connection, so a ResettingListener counts it too.
    const bool connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

ResettingListener::ResettingListener(int port) : socket_(listenOn(port)) {
    thread_ = std::thread([this] {
        while (!stopping_) {
            const int connection = acceptSoon(socket_);
            if (connection < 0) {
                continue;
            }
            // A zero linger makes the close send a reset instead of an orderly end.
            const linger reset{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(connection);
            ++connections_;
        }
    });
}

ResettingListener::~ResettingListener() {
    stopping_ = true;
    // The thread polls and accepts on the socket, so it must have ended before the descriptor is
    // closed and its number can be reused.
    thread_.join();
    close(socket_);
}

FloodingListener::FloodingListener(int port, Flood flood) : socket_(listenOn(port)), flood_(flood) {
    thread_ = std::thread([this] {
        while (!stopping_) {
            const int connection = acceptSoon(socket_);
            if (connection >= 0) {
                connections_.emplace_back([this, connection] { serve(connection); });
            }
        }
    });
}

FloodingListener::~FloodingListener() {
    stopping_ = true;
    thread_.join();
    // With the accept thread joined, nothing adds to the vector any more, so it can be walked
    // without a lock.
    for (auto& connection : connections_) {
        connection.join();
    }
    close(socket_);
}

std::vector<ReceivedRequest> FloodingListener::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FloodingListener::serve(int connection) {
    // Reads the request whole: its head, then the body that the head declares.
    std::string text;
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    char buffer[4096];
    // Until the head's end is found, `wanted` is still 0, so the first condition alone keeps the
    // loop reading.
    while (!stopping_ && (headEnd == std::string::npos || text.size() < wanted)) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0) {
            continue;
        }
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            close(connection);
            return;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = text.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                // The 4 is the blank line that ends the head: a head of 100 bytes with a declared
                // body of 52 makes 156 bytes in all.
                wanted = headEnd + 4 + contentLength(text.substr(0, headEnd));
            }
        }
    }
    if (stopping_) {
        close(connection);
        return;
    }
    ReceivedRequest request;
    const std::string requestLine = text.substr(0, text.find("\r\n"));
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For "POST /x HTTP/1.1" the spaces are at 4 and 7, so the target starts at 5 and is 7 - 4 - 1
    // = 2 long.
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.body = text.substr(headEnd + 4, wanted - headEnd - 4);
    request.at = std::chrono::steady_clock::now();
    {
        // Recorded before the first reply byte goes out, so a client that has seen the reply finds
        // its request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }

    // Then the reply, which never ends: only the client's close or the stop ends the stream.
    const std::string head = headOf(flood_);
    const std::string block = blockOf(flood_);
    const std::string* sending = &head;
    size_t sent = 0;
    while (!stopping_) {
        pollfd writable{connection, POLLOUT, 0};
        if (poll(&writable, 1, 20) <= 0) {
            continue;
        }
        if ((writable.revents & (POLLERR | POLLHUP)) != 0) {
            break;
        }
        // Writable means room for some bytes, not for a whole block: without MSG_DONTWAIT the send
        // could block and miss the stop. MSG_NOSIGNAL turns a closed peer into an error instead of
        // a SIGPIPE that would end the process.
        const ssize_t wrote = send(connection, sending->data() + sent, sending->size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            break;
        }
        sent += static_cast<size_t>(wrote);
        // A partial send only moves the offset. Once the head is out whole, the block takes its
        // place and is repeated from its start.
        if (sent == sending->size()) {
            sending = &block;
            sent = 0;
        }
    }
    close(connection);
}

}  // namespace e2e
