// trackref_request_recorder: a companion-service stand-in that keeps every byte a client sends,
// per connection, for comparing the requests of two builds byte for byte.
//
// Each connection's bytes go to DIR/connection-N.bytes (N counts connections in the order they
// were accepted, from 1), and a line per connection to DIR/connections.tsv when it ends:
// N, accepted (ms since the start), closed by the client (ms; "-" when still open at the stop,
// "refused" when the recorder dropped it), bytes received, whole requests received. Each whole
// request is answered as --answer says.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "request_framing.h"

namespace recorder {
namespace {

const char* const kProgram = "trackref_request_recorder";
/// A connection that sends more than this is dropped, whole requests or not.
constexpr size_t kMaxConnectionBytes = 4 * 1024 * 1024;

enum class Answer { Ok, Redirect, Hang };

struct Options {
    int port = 52061;
    std::string into;
    Answer answer = Answer::Ok;
};

const char* const kUsage =
    "usage: trackref_request_recorder --into DIR [--port N] [--answer ok|redirect|hang]\n"
    "  --into DIR     where the bytes of each connection and connections.tsv go (must exist)\n"
    "  --port N       the port on 127.0.0.1 (default 52061; 0: any free port)\n"
    "  --answer WHAT  ok: 200 with no body (the default); redirect: 307 to /moved;\n"
    "                 hang: never answer\n"
    "It runs until SIGINT or SIGTERM; the listening line on standard error names the port.\n";

bool parse(int argc, char** argv, Options& options, std::string& error) {
    const std::map<std::string, Answer> answers = {
        {"ok", Answer::Ok}, {"redirect", Answer::Redirect}, {"hang", Answer::Hang}};
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
            return false;
        }
        const std::string value = argv[++i];
        if (name == "--into") {
            options.into = value;
        } else if (name == "--port") {
            char* end = nullptr;
            errno = 0;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535) {
                error = "--port takes a number from 0 to 65535, not " + value;
                return false;
            }
            options.port = static_cast<int>(port);
        } else if (name == "--answer") {
            const auto found = answers.find(value);
            if (found == answers.end()) {
                error = "--answer takes ok, redirect or hang, not " + value;
                return false;
            }
            options.answer = found->second;
        } else {
            error = "unknown argument " + name;
            return false;
        }
    }
    if (options.into.empty()) {
        error = "--into DIR is required";
        return false;
    }
    return true;
}

int stopPipe[2] = {-1, -1};

void requestStop(int) {
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
}

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    int number = 0;
    long long acceptedMs = 0;
    std::string received;
    /// Where the bytes not yet framed as a whole request start.
    size_t unframed = 0;
    int requests = 0;
    bool refused = false;
};

class Recorder {
  public:
    Recorder(const Options& options, int listening)
        : options_(options), listening_(listening), started_(Clock::now()) {}

    /// Accepts, records and answers until a stop is requested; false on a failure of its own.
    /// At the stop, whatever clients had sent by then is still accepted and read.
    bool run() {
        Pass pass;
        while ((pass = serve(-1, true)) == Pass::Active) {
        }
        if (pass == Pass::Failed) {
            return false;
        }
        while ((pass = serve(0, false)) == Pass::Active) {
        }
        for (Connection& connection : connections_) {
            end(connection, "-");
        }
        connections_.clear();
        return pass != Pass::Failed;
    }

  private:
    enum class Pass { Active, Idle, Stop, Failed };

    /// One wait of up to `timeoutMs` (-1: no limit) and the accepts and reads that it allows.
    Pass serve(int timeoutMs, bool watchStop) {
        std::vector<pollfd> watched = {{watchStop ? stopPipe[0] : -1, POLLIN, 0},
                                       {listening_, POLLIN, 0}};
        for (const Connection& connection : connections_) {
            watched.push_back({connection.fd, POLLIN, 0});
        }
        const int ready = poll(watched.data(), watched.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                return Pass::Active;
            }
            std::cerr << kProgram << ": poll: " << std::strerror(errno) << std::endl;
            return Pass::Failed;
        }
        if (ready == 0) {
            return Pass::Idle;
        }
        if (watched[0].revents != 0) {
            return Pass::Stop;
        }
        // Reads before accepts, so that the positions in `watched` still match the list.
        auto connection = connections_.begin();
        for (size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents != 0 && !readFrom(*connection)) {
                end(*connection, connection->refused ? "refused" : std::to_string(now()));
                connection = connections_.erase(connection);
            } else {
                ++connection;
            }
        }
        if (watched[1].revents != 0) {
            accept();
        }
        return Pass::Active;
    }

    long long now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_)
            .count();
    }

    void accept() {
        const int fd = ::accept(listening_, nullptr, nullptr);
        if (fd < 0) {
            return;  // the client gave up before the accept: nothing to record
        }
        Connection connection;
        connection.fd = fd;
        connection.number = ++accepted_;
        connection.acceptedMs = now();
        connections_.push_back(std::move(connection));
    }

    /// False once the client has closed its side, or the connection had to be dropped.
    bool readFrom(Connection& connection) {
        char buffer[16 * 1024];
        const ssize_t count = read(connection.fd, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        connection.received.append(buffer, static_cast<size_t>(count));
        if (connection.received.size() > kMaxConnectionBytes) {
            return refuse(connection,
                          "sent more than " + std::to_string(kMaxConnectionBytes) + " bytes");
        }
        for (;;) {
            const RequestExtent extent =
                firstRequest(std::string_view(connection.received).substr(connection.unframed));
            if (extent.state == RequestExtent::State::Incomplete) {
                break;
            }
            if (extent.state == RequestExtent::State::Refused) {
                return refuse(connection, "cannot frame a request");
            }
            connection.unframed += extent.length;
            ++connection.requests;
            answer(connection);
        }
        return true;
    }

    /// Keeps what came so far, unanswered, and drops the connection.
    bool refuse(Connection& connection, const std::string& why) {
        connection.refused = true;
        std::cerr << kProgram << ": connection " << connection.number << ": " << why << ", dropped"
                  << std::endl;
        return false;
    }

    void answer(const Connection& connection) {
        std::string response;
        switch (options_.answer) {
            case Answer::Ok:
                response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                break;
            case Answer::Redirect:
                response =
                    "HTTP/1.1 307 Temporary Redirect\r\nLocation: /moved\r\n"
                    "Content-Length: 0\r\n\r\n";
                break;
            case Answer::Hang:
                return;
        }
        // A client that left before the answer is no fault of the recorder's.
        [[maybe_unused]] const ssize_t sent =
            send(connection.fd, response.data(), response.size(), MSG_NOSIGNAL);
    }

    void end(const Connection& connection, const std::string& closed) {
        close(connection.fd);
        const std::string name = "connection-" + std::to_string(connection.number) + ".bytes";
        std::ofstream(options_.into + "/" + name, std::ios::binary) << connection.received;
        std::ofstream(options_.into + "/connections.tsv", std::ios::app)
            << connection.number << '\t' << connection.acceptedMs << '\t' << closed << '\t'
            << connection.received.size() << '\t' << connection.requests << '\n';
    }

    const Options options_;
    const int listening_;
    const Clock::time_point started_;
    std::list<Connection> connections_;
    int accepted_ = 0;
};

int listenOn(int port, int& bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

int run(const Options& options) {
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::cerr << kProgram << ": pipe: " << std::strerror(errno) << std::endl;
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (std::ofstream(options.into + "/connections.tsv", std::ios::trunc).fail()) {
        std::cerr << kProgram << ": cannot write in " << options.into << std::endl;
        return 2;
    }
    int port = 0;
    const int listening = listenOn(options.port, port);
    if (listening < 0) {
        std::cerr << kProgram << ": cannot listen on 127.0.0.1:" << options.port << ": "
                  << std::strerror(errno) << std::endl;
        return 2;
    }
    // One write: whoever waits for this line must never see it without its port.
    std::cerr << (std::string(kProgram) + ": listening on 127.0.0.1:" + std::to_string(port) + "\n")
              << std::flush;
    Recorder recorder(options, listening);
    const bool ran = recorder.run();
    close(listening);
    return ran ? 0 : 1;
}

}  // namespace
}  // namespace recorder

int main(int argc, char** argv) {
    recorder::Options options;
    std::string error;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << recorder::kUsage;
        return 0;
    }
    if (!recorder::parse(argc, argv, options, error)) {
        std::cerr << recorder::kProgram << ": " << error << "\n\n" << recorder::kUsage;
        return 2;
    }
    return recorder::run(options);
}
