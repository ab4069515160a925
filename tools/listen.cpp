// trackref-listen: a stand-in for the companion service that prints every request it receives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "listen_format.h"
#include "listen_options.h"

namespace listener {
namespace {

const char* const kHost = "127.0.0.1";

// Once stopped, ends the waits of held and delayed requests, and every later one at once.
class StopLatch {
  public:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopped_; });
    }
    void waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return stopped_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

std::string endpointOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    int port = -1;
    if (address.ss_family == AF_INET) {
        const auto& ip4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &ip4.sin_addr, text, sizeof text);
        port = ntohs(ip4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& ip6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &ip6.sin6_addr, text, sizeof text);
        port = ntohs(ip6.sin6_port);
    }
    return std::string(text) + " " + std::to_string(port);
}

// httplib gives a handler no access to its connection, and whatever the handler leaves in the
// response is written when it returns. A held request must end without an answer, so find the
// connection among this process's descriptors by its two ends, to shut it down before returning.
// The descriptor stays open meanwhile: httplib closes it only after the handler returns.
int connectionSocket(const httplib::Request& request) {
    const std::string local = request.local_addr + " " + std::to_string(request.local_port);
    const std::string remote = request.remote_addr + " " + std::to_string(request.remote_port);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage mine{};
        sockaddr_storage theirs{};
        socklen_t mineSize = sizeof mine;
        socklen_t theirsSize = sizeof theirs;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineSize) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) == 0 &&
            endpointOf(mine) == local && endpointOf(theirs) == remote) {
            return fd;
        }
    }
    return -1;
}

// Why binding failed, found by trying the same bind: httplib reports only that it failed.
std::string bindFailure(int port) {
    const std::string where = std::string(kHost) + ":" + std::to_string(port);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
        return "cannot listen on " + where + ": " + std::strerror(errno);
    }
    const int yes = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kHost, &address.sin_addr);
    std::string reason = "cannot listen on " + where;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        reason = errno == EADDRINUSE
                     ? "port " + std::to_string(port) + " on " + kHost + " is in use"
                     : reason + ": " + std::strerror(errno);
    }
    close(probe);
    return reason;
}

class Listener {
  public:
    Listener(const Options& options, std::function<void()> countReached)
        : options_(options), countReached_(std::move(countReached)) {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        };
        const std::string anyPath = "[\\s\\S]*";
        server_.Get(anyPath, handler)
            .Post(anyPath, handler)
            .Put(anyPath, handler)
            .Patch(anyPath, handler)
            .Delete(anyPath, handler)
            .Options(anyPath, handler);
        // httplib has no handlers for these; they carry no body, so answer them before routing.
        server_.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                if (request.method != "TRACE" && request.method != "CONNECT") {
                    return httplib::Server::HandlerResponse::Unhandled;
                }
                handle(request, response);
                return httplib::Server::HandlerResponse::Handled;
            });
        // httplib's default sets SO_REUSEPORT, which lets a second listener share a port that is
        // in use. SO_REUSEADDR alone still refuses a port that something listens on.
        server_.set_socket_options([](socket_t sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // An idle kept-alive connection holds a worker that the stop waits for, this long at most.
        server_.set_keep_alive_timeout(1);
    }

    /// Binds and listens on 127.0.0.1; returns the port, or -1 with the reason in `error`.
    int bind(int port, std::string& error) {
        const int bound = port == 0 ? server_.bind_to_any_port(kHost)
                                    : (server_.bind_to_port(kHost, port) ? port : -1);
        if (bound < 0) {
            error = bindFailure(port);
        }
        return bound;
    }

    /// Accepts and answers requests until stop(); false when it ended for another reason.
    bool serve() { return server_.listen_after_bind(); }

    bool serving() const { return server_.is_running(); }

    void stop() {
        latch_.stop();
        server_.stop();
    }

  private:
    void handle(const httplib::Request& request, httplib::Response& response) {
        const auto received = std::chrono::system_clock::now();
        if (options_.count > 0 && ++received_ > options_.count) {
            // A late one while the server stops after --count: neither printed nor counted.
            response.status = 503;
            return;
        }
        print(request, received);
        if (options_.hang) {
            const int connection = connectionSocket(request);
            requestDone();
            latch_.wait();
            // Not found (no /proc): httplib answers it at the stop after all.
            if (connection >= 0) {
                shutdown(connection, SHUT_RDWR);
            }
            return;
        }
        if (options_.delayMs > 0) {
            latch_.waitFor(std::chrono::milliseconds(options_.delayMs));
        }
        if (!options_.redirect.empty()) {
            response.set_redirect(options_.redirect);
        } else {
            response.status = options_.status;
        }
        requestDone();
    }

    void print(const httplib::Request& request, std::chrono::system_clock::time_point received) {
        RequestRecord record{received, request.method, request.target, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                record.headers.emplace_back(name, value);
            }
        }
        const std::string lines =
            options_.json ? jsonLine(record) : textLines(record, options_.verbose);
        std::lock_guard<std::mutex> lock(outputMutex_);
        std::cout << lines << std::flush;
    }

    // The server keeps answering requests in flight while it stops, so the last one counted
    // here is still answered.
    void requestDone() {
        if (options_.count > 0 && ++done_ == options_.count) {
            countReached_();
        }
    }

    const Options options_;
    const std::function<void()> countReached_;
    httplib::Server server_;
    StopLatch latch_;
    std::mutex outputMutex_;
    std::atomic<int> received_{0};
    std::atomic<int> done_{0};
};

int run(const Options& options) {
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
    // sigwait.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // Blocked here, before any thread starts, so that only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that leaves mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);

    // The other stop causes raise SIGTERM too, so the main thread has a single wait.
    const auto raiseStop = [] { kill(getpid(), SIGTERM); };
    Listener listener(options, raiseStop);
    std::string error;
    const int port = listener.bind(options.port, error);
    if (port < 0) {
        std::cerr << "trackref-listen: " << error << std::endl;
        return 2;
    }

    std::atomic<bool> ended{false};
    bool served = true;
    std::thread serving([&] {
        served = listener.serve();
        ended = true;
        raiseStop();
    });
    // httplib's stop() does nothing before its accept loop runs, so no stop before that.
    while (!listener.serving() && !ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One write: whoever watches standard error must never see the line without its port.
    std::cerr << ("trackref-listen: listening on " + std::string(kHost) + ":" +
                  std::to_string(port) + "\n")
              << std::flush;

    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    listener.stop();
    serving.join();
    if (!served) {
        std::cerr << "trackref-listen: stopped accepting connections" << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace listener

int main(int argc, char** argv) {
    const listener::ParsedOptions parsed =
        listener::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "trackref-listen: " << parsed.error << "\n\n" << listener::usage();
        return 2;
    }
    if (parsed.options->help) {
        std::cout << listener::usage();
        return 0;
    }
    return listener::run(*parsed.options);
}
