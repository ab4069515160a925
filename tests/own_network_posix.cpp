/*
 * Puts the calling thread into another network namespace, a new one by unshare or an existing one
 * by setns, and turns errno into the text that is returned on failure.
 */
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/own_network.h"

namespace e2e {

std::string enterNetworkOfItsOwn() {
    if (unshare(CLONE_NEWNET) != 0) {
        return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    }
    // The ioctls need a socket only as a handle on a namespace. It is made after unshare, so that
    // `lo` is the new namespace's, which starts down.
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (ioctl(socket, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
        // Adds IFF_UP to the flags just read, so that the others stay as they were.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(socket, SIOCSIFFLAGS, &request) != 0) {
            failure = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
        }
    }
    close(socket);
    return failure;
}

std::string enterNetwork(const std::string& namespaceFile) {
    const int file = open(namespaceFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return namespaceFile + ": " + std::strerror(errno);
    }
    const bool entered = setns(file, CLONE_NEWNET) == 0;
    // Kept before close, which may change errno.
    const int error = errno;
    close(file);
    return entered ? "" : "setns(" + namespaceFile + "): " + std::strerror(error);
}

}  // namespace e2e
