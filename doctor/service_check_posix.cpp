/*
 * Makes a non-blocking connect and waits for its outcome with poll, so that the wait follows the
 * caller's limit rather than the system's own connect timeout.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "doctor/service_check.h"

namespace doctor {

bool acceptsTcpConnection(const std::string& ipv4Host, uint16_t port,
                          std::chrono::milliseconds limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes numeric addresses only: "localhost" ends here, without a lookup.
    if (inet_pton(AF_INET, ipv4Host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        return false;
    }
    bool accepted = false;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        accepted = true;
    } else if (errno == EINPROGRESS) {
        pollfd waiting{socket, POLLOUT, 0};
        int ready = -1;
        do {
            ready = poll(&waiting, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        // POLLOUT is also reported for a connect that failed; SO_ERROR, zero only on success,
        // tells the two apart.
        int error = 0;
        socklen_t errorSize = sizeof error;
        accepted = ready == 1 &&
                   getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &errorSize) == 0 && error == 0;
    }
    close(socket);
    return accepted;
}

}  // namespace doctor
