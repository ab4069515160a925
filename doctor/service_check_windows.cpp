/*
 * Makes a non-blocking connect within a Winsock session of its own and waits for the outcome with
 * select, for at most the caller's limit. A failure at an earlier step counts as not accepted.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "doctor/service_check.h"

namespace doctor {
namespace {

// Winsock is usable only between WSAStartup and WSACleanup.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    ~WinsockSession() {
        // WSACleanup has to pair with a successful WSAStartup, so a failed start is not cleaned
        // up.
        if (started_) {
            WSACleanup();
        }
    }
    bool started() const { return started_; }

  private:
    bool started_ = false;
};

}  // namespace

bool acceptsTcpConnection(const std::string& ipv4Host, uint16_t port,
                          std::chrono::milliseconds limit) {
    // Lives until the function returns, so WSACleanup runs after closesocket.
    const WinsockSession winsock;
    if (!winsock.started()) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4Host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return false;
    }
    // In blocking mode connect would wait for the system's own timeout, whatever the limit.
    u_long nonBlocking = 1;
    bool accepted = false;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) == 0) {
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            accepted = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            // select leaves only the ready sockets in the sets; on a timeout it returns 0, which
            // counts as not accepted.
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            timeval wait{};
            // timeval holds seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
            wait.tv_sec = static_cast<long>(limit.count() / 1000);
            wait.tv_usec = static_cast<long>((limit.count() % 1000) * 1000);
            // A refused connection shows in the failed set, an accepted one in the writable.
            accepted = select(0, nullptr, &writable, &failed, &wait) > 0 &&
                       FD_ISSET(socket, &writable) && !FD_ISSET(socket, &failed);
        }
    }
    closesocket(socket);
    return accepted;
}

}  // namespace doctor
