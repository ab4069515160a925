// A program that holds trackref's lock and is no trackref, for the rows that show what a newer
// trackref does then. It holds the name of the user that starts it, as that user or, with
// --user, as another one (only root can be another), says "ready" once it listens (or, for
// binds, once it tries), and behaves as its first argument says until it is ended:
//   silent    never takes a connection
//   drop      takes each connection and closes it at once, saying "dropped"
//   garbage   answers each connection with bytes that are no message of trackref's
//   stubborn  greets each connection as a trackref started at boot does, and never lets go
//   impostor  greets each connection as another trackref started at boot, and closes it
//   offers    greets as a trackref started at boot and, once asked, says "asked"; at SIGUSR1
//             offers the lock with the name, as a trackref does, says "offered", and then
//             "taken" or "not taken" by the answer that comes within 10 s; it never lets go
//   binds     does not hold the name yet: tries to bind it again and again, as fast as it can,
//             and says "took the name" when it has it, then holds it
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "trackref/lock/name_posix.h"
#include "trackref/lock/wire_posix.h"

using namespace one_instance;

namespace {

int usage() {
    std::cerr << "usage: trackref_test_lock_holder "
                 "silent|drop|garbage|stubborn|impostor|offers|binds [--user UID]\n";
    return 2;
}

/// Offers the lock on `connection` once asked and told to, and says how the requester answers.
void offerOnce(int connection, int name, const sigset_t& told) {
    MessageReader reader;
    const auto forever = Clock::now() + std::chrono::hours(24);
    const Heard asked = readMessageUntil(connection, reader, forever);
    if (asked.what != Heard::What::message || asked.message.kind != MessageKind::stopRequest) {
        return;
    }
    std::cout << "asked" << std::endl;
    int signal = 0;
    sigwait(&told, &signal);
    sendMessageWithName(connection, Message{MessageKind::lockOffered, StartStamp{1, 0}}, name);
    std::cout << "offered" << std::endl;
    const Heard answer =
        readMessageUntil(connection, reader, Clock::now() + std::chrono::seconds(10));
    const bool taken =
        answer.what == Heard::What::message && answer.message.kind == MessageKind::lockTaken;
    std::cout << (taken ? "taken" : "not taken") << std::endl;
}

/// Binds the name at `address`, `length` long, and listens: the socket, or -1.
int bindName(const sockaddr_un& address, socklen_t length) {
    const int name = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (name < 0) {
        return -1;
    }
    if (bind(name, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(name, 16) != 0) {
        close(name);
        return -1;
    }
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        return usage();
    }
    const std::string behaviour = argv[1];
    const std::vector<std::string> behaviours = {"silent",   "drop",   "garbage", "stubborn",
                                                 "impostor", "offers", "binds"};
    if (std::find(behaviours.begin(), behaviours.end(), behaviour) == behaviours.end()) {
        return usage();
    }
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    sigprocmask(SIG_BLOCK, &told, nullptr);
    socklen_t length = 0;
    // The name of the user who starts it, whoever it then is.
    const sockaddr_un address = lockAddress(length);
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
    int name = -1;
    if (behaviour == "binds") {
        std::cout << "ready" << std::endl;
        while ((name = bindName(address, length)) < 0) {
        }
        std::cout << "took the name" << std::endl;
        for (;;) {
            pause();
        }
    }
    name = bindName(address, length);
    if (name < 0) {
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
        const int connection = accept(name, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        if (behaviour == "drop") {
            close(connection);
            std::cout << "dropped" << std::endl;
        } else if (behaviour == "impostor") {
            sendMessage(connection, Message{MessageKind::greeting, StartStamp{1, ++greeted}});
            close(connection);
        } else if (behaviour == "offers") {
            sendMessage(connection, Message{MessageKind::greeting, StartStamp{1, 0}});
            offerOnce(connection, name, told);
            kept.push_back(connection);
        } else if (behaviour == "garbage") {
            const std::string bytes(4096, 'x');
            (void)!send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            kept.push_back(connection);
        } else {
            sendMessage(connection, Message{MessageKind::greeting, StartStamp{1, 0}});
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
