/*
 * Runs acceptsTcpConnection and checkCompanionService against real sockets on loopback. A
 * LoopbackSocket plays the service: it is bound when built, refuses connections until listen is
 * called, and closes with its scope. The tests cover a connection that is accepted, refused or
 * left unanswered until the limit, and a host that is no IPv4 address. The last test binds the
 * service's fixed port, so it needs that port free.
 */
#include "doctor/service_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "doctor/diagnosis.h"

namespace doctor {
namespace {

using namespace std::chrono_literals;

/// A TCP socket on 127.0.0.1, bound, listening only when told to.
class LoopbackSocket {
  public:
    // Port 0 lets the system pick a free port; getsockname then reads back the one chosen. A
    // failed bind is only recorded, for the test to check through bound().
    explicit LoopbackSocket(uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // Lets the fixed port be bound again while closed connections of an earlier run still
        // linger on it.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket() { close(fd_); }

    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }
    void listen(int backlog = 8) { ASSERT_EQ(::listen(fd_, backlog), 0); }
    /// Accepts one connection and returns the bytes it carried until the peer closed.
    std::string acceptAndRead() {
        const int connection = accept(fd_, nullptr, nullptr);
        std::string received;
        char buffer[256];
        // recv returns 0 once the peer has closed, which ends the loop.
        for (ssize_t got; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<size_t>(got));
        }
        close(connection);
        return received;
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
};

TEST(ServiceCheck, AcceptedWhereSomethingListensAndNothingIsSent) {
    LoopbackSocket listener;
    listener.listen();
    EXPECT_TRUE(acceptsTcpConnection("127.0.0.1", listener.port(), 1000ms));
    EXPECT_EQ(listener.acceptAndRead(), "") << "closed at once, without a byte";
}

TEST(ServiceCheck, RefusedWhereNothingListens) {
    // Bound but not listening: the system will not hand the port to another program, and a
    // connection to it is refused.
    LoopbackSocket boundOnly;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(acceptsTcpConnection("127.0.0.1", boundOnly.port(), 30000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15000ms) << "a refusal is not waited out";
}

TEST(ServiceCheck, APortThatNeverAnswersIsGivenUpAtTheLimit) {
    // A listener whose queue is full drops new connection requests without an answer.
    LoopbackSocket listener;
    listener.listen(0);
    std::vector<int> queued;
    // Four clients against a backlog of 0 fill the queue. They are non-blocking, so those left
    // unanswered do not hold up the test.
    for (int i = 0; i < 4; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        queued.push_back(client);
    }
    // Gives the handshakes time to fill the queue before the timed attempt.
    std::this_thread::sleep_for(50ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(acceptsTcpConnection("127.0.0.1", listener.port(), 300ms));
    const auto took = std::chrono::steady_clock::now() - started;
    // Shows that the wait took place; the bound sits under the 300 ms limit to leave room for
    // timer rounding.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3000ms);
    for (const int client : queued) {
        close(client);
    }
}

TEST(ServiceCheck, NoIpv4AddressNoConnection) {
    for (const char* host : {"", "localhost", "127.0.0.256", "::1"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(acceptsTcpConnection(host, kLocalServicePort, 100ms));
    }
}

// The rows below hold the companion service's own port.
TEST(ServicePortCompanionService, ListeningAndNot) {
    {
        LoopbackSocket service(kLocalServicePort);
        ASSERT_TRUE(service.bound())
            << "port 52061 is taken: run in a network namespace of its own";
        service.listen();
        const ServiceState state = checkCompanionService();
        EXPECT_EQ(state.url, "http://127.0.0.1:52061");
        EXPECT_TRUE(state.listening);
        EXPECT_EQ(service.acceptAndRead(), "");
    }
    // The block has closed the listener, so the same port now refuses.
    EXPECT_FALSE(checkCompanionService().listening);
}

}  // namespace
}  // namespace doctor
