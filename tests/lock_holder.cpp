// A program that holds trackref's lock and is no trackref, for the rows that show what a newer
// trackref does then. It holds the name of the user that starts it, as that user or, with
// --user, as another one (only root can be another), says "ready" once it listens, and behaves
// as its first argument says until it is ended:
//   silent    never takes a connection
//   drop      takes each connection and closes it at once, saying "dropped"
//   garbage   answers each connection with bytes that are no message of trackref's
//   stubborn  greets each connection as a trackref started at boot does, and never lets go
//   impostor  greets each connection as another trackref started at boot, and closes it
//   offers    greets as a trackref started at boot and, once asked, says "asked"; at SIGUSR1
//             offers the lock, says "offered", and then "taken" or "not taken" by the answer
//             that comes within 10 s; it never lets go
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "trackref/app/instance_channel_posix.h"

namespace {

int usage() {
    std::cerr << "usage: trackref_test_lock_holder silent|drop|garbage|stubborn|impostor|offers "
                 "[--user UID]\n";
    return 2;
}

/// The next whole message on `connection`, waiting up to `milliseconds` (-1: without end).
bool nextMessage(int connection, ChannelMessageReader& reader, ChannelMessage& message,
                 int milliseconds) {
    for (;;) {
        const ChannelRead read = readChannelMessage(connection, reader, message);
        if (read != ChannelRead::waiting) {
            return read == ChannelRead::message;
        }
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, milliseconds) <= 0) {
            return false;
        }
    }
}

/// Offers the lock on `connection` once asked and told to, and says how the requester answers.
void offerOnce(int connection, const sigset_t& told) {
    ChannelMessageReader reader;
    ChannelMessage message;
    if (!nextMessage(connection, reader, message, -1) ||
        message.kind != ChannelMessageKind::stopRequest) {
        return;
    }
    std::cout << "asked" << std::endl;
    int signal = 0;
    sigwait(&told, &signal);
    sendChannelMessage(connection,
                       ChannelMessage{ChannelMessageKind::lockOffered, StartStamp{1, 0}});
    std::cout << "offered" << std::endl;
    const bool taken = nextMessage(connection, reader, message, 10000) &&
                       message.kind == ChannelMessageKind::lockTaken;
    std::cout << (taken ? "taken" : "not taken") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        return usage();
    }
    const std::string behaviour = argv[1];
    if (behaviour != "silent" && behaviour != "drop" && behaviour != "garbage" &&
        behaviour != "stubborn" && behaviour != "impostor" && behaviour != "offers") {
        return usage();
    }
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    sigprocmask(SIG_BLOCK, &told, nullptr);
    socklen_t length = 0;
    // The name of the user who starts it, whoever it then is.
    const sockaddr_un address = instanceLockAddress(length);
    if (argc == 4) {
        if (std::strcmp(argv[2], "--user") != 0) {
            return usage();
        }
        const auto user = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
            setresuid(user, user, user) != 0) {
            std::perror("becoming that user");
            return 1;
        }
    }
    const int channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (channel < 0 || bind(channel, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(channel, 16) != 0) {
        std::perror("holding the name");
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::vector<int> kept;
    uint64_t greeted = 0;
    for (;;) {
        if (behaviour == "silent") {
            pause();
            continue;
        }
        const int connection = accept(channel, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        if (behaviour == "drop") {
            close(connection);
            std::cout << "dropped" << std::endl;
        } else if (behaviour == "impostor") {
            sendChannelMessage(
                connection, ChannelMessage{ChannelMessageKind::greeting, StartStamp{1, ++greeted}});
            close(connection);
        } else if (behaviour == "offers") {
            sendChannelMessage(connection,
                               ChannelMessage{ChannelMessageKind::greeting, StartStamp{1, 0}});
            offerOnce(connection, told);
            kept.push_back(connection);
        } else if (behaviour == "garbage") {
            const std::string bytes(4096, 'x');
            (void)!send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            kept.push_back(connection);
        } else {
            sendChannelMessage(connection,
                               ChannelMessage{ChannelMessageKind::greeting, StartStamp{1, 0}});
            kept.push_back(connection);
        }
        // Connections whose other end has gone are let go, so that the kept ones stay few.
        for (auto it = kept.begin(); it != kept.end();) {
            char byte = 0;
            if (recv(*it, &byte, 1, MSG_DONTWAIT) == 0) {
                close(*it);
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
    }
}
