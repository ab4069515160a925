// An HTTP service on 127.0.0.1 that answers every request as it is told, for trackref-listen and
// for the tests, which run it in their own process. It holds out against its clients: a request
// is read and kept up to kMaxRequestBytes, a connection has kReadDeadline to send each request
// whole, at most kMaxConnections are held at once, and a stop returns within a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listen/request_framing.h"

namespace loopback {

/// From a connection's start, or from the end of its previous answer, to its next request whole.
constexpr std::chrono::seconds kReadDeadline{5};
/// Past this many, a new connection takes the place of the one longest waiting for a request.
constexpr size_t kMaxConnections = 256;

/// How a flooding answer frames the body that it never ends.
enum class Flood {
    kNone,
    kUnframed,    // no Content-Length: the body would end only with the connection
    kHugeLength,  // a Content-Length of 1 TiB
    kChunked,     // chunk after chunk, never the last one
};

/// How each whole request is answered.
struct Answer {
    int status = 200;
    std::string body;
    /// Sent as given, after the status line.
    std::multimap<std::string, std::string> headers;
    /// When not empty, sent as Location; give it a redirect's status.
    std::string redirect;
    std::chrono::milliseconds delay{0};
    /// When not empty, only the requests whose body contains this text are delayed.
    std::string delayOnlyIfBodyHas;
    /// Never answer; the connection is held until the client closes it or the service stops.
    bool hang = false;
    /// Reset each connection as soon as it is accepted, before a byte of it is read.
    bool reset = false;
    /// Answer with `status`, then stream body bytes as fast as the client takes them.
    Flood flood = Flood::kNone;
};

struct Request {
    /// The connection's number: 1 for the first accepted, and so on.
    int connection = 0;
    std::string method;
    std::string target;
    /// In the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    /// Decoded when it came in chunks.
    std::string body;
    int remotePort = 0;
    std::chrono::steady_clock::time_point at;

    /// The value of a header, matched without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    size_t headerCount(const std::string& name) const;
};

struct ConnectionEnd {
    enum class How {
        kClosedByClient,
        /// Closed by the service: refused, too slow, or making room for a newer one.
        kDropped,
        kOpenAtStop,
    };
    int number = 0;
    How how = How::kClosedByClient;
    /// What the client did wrong, for a connection dropped for it; otherwise empty.
    std::string why;
    std::chrono::steady_clock::time_point accepted;
    std::chrono::steady_clock::time_point ended;
    size_t bytes = 0;
    int requests = 0;
};

/// What the service tells its owner, from its own thread.
class Observer {
  public:
    virtual ~Observer() = default;
    /// Bytes as they arrive on a connection, all of them up to what the service reads.
    virtual void received(int /*connection*/, std::string_view /*bytes*/) {}
    /// A whole request, before its answer. False answers it 503 instead.
    virtual bool request(const Request& /*request*/) { return true; }
    /// The answer to a request has gone out whole; a held request counts at once.
    virtual void answered(const Request& /*request*/) {}
    virtual void ended(const ConnectionEnd& /*end*/) {}
    /// The service has stopped serving of its own accord.
    virtual void failed(const std::string& /*why*/) {}
};

class Service {
  public:
    /// Listens on 127.0.0.1 at `port` (0: a free one) and serves from a thread of its own. With
    /// an observer, requests go to it rather than being kept. Throws std::system_error when it
    /// cannot listen; EADDRINUSE: the port is taken.
    explicit Service(int port = 0, Answer answer = {}, Observer* observer = nullptr);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service();

    int port() const { return port_; }
    std::string url(const std::string& target = "") const;

    /// The requests received so far, when there is no observer.
    std::vector<Request> requests() const;
    /// The connections accepted so far.
    int connections() const;

    /// Reads what the clients have sent so far, sends the answers that are due (a delayed one at
    /// once), then closes every connection. Returns within a second; called by the destructor.
    void stop();

  private:
    class Loop;
    std::unique_ptr<Loop> loop_;
    int port_ = 0;
};

}  // namespace loopback
