// An HTTP service on loopback, in the test's own process, that records every request it gets
// and answers as the test says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string body;
    std::multimap<std::string, std::string> headers;
    int remotePort = 0;
    std::chrono::steady_clock::time_point at;

    /// The value of a header, matched without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    size_t headerCount(const std::string& name) const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::chrono::milliseconds delay{0};
    /// When not empty, only the requests whose body contains this text are delayed.
    std::string delayOnlyIfBodyHas;
    /// Never answer; the connection is held until the service stops.
    bool hang = false;
};

class TestService {
  public:
    /// Listens on 127.0.0.1 at `port`; 0 picks a free port. Throws when the port is taken.
    explicit TestService(int port = 0, Answer answer = {});
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;
    ~TestService();

    int port() const { return port_; }
    std::string url(const std::string& target = "") const;

    std::vector<ReceivedRequest> requests() const;

  private:
    struct Server;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    Answer answer_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedRequest> requests_;
    bool stopping_ = false;
};

}  // namespace e2e
