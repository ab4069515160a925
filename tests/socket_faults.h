// Ways for a port on loopback to fail a client below HTTP or with HTTP that no library's
// server would send, for the fault drills.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "test_service.h"

namespace e2e {

/// True when something accepts TCP connections on 127.0.0.1 at `port`.
bool acceptsConnections(int port);

/// Listens on 127.0.0.1 at `port`, accepts every connection and resets it at once, before a
/// byte of the request is read.
class ResettingListener {
  public:
    /// Throws when the port is taken.
    explicit ResettingListener(int port);
    ResettingListener(const ResettingListener&) = delete;
    ResettingListener& operator=(const ResettingListener&) = delete;
    ~ResettingListener();

    int connections() const { return connections_; }

  private:
    int socket_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// How a flooding service frames the reply that it never ends.
enum class Flood {
    kUnframed,    // no Content-Length: the body would end only with the connection
    kHugeLength,  // a Content-Length of 1 TiB
    kChunked,     // chunk after chunk, never the last one
};

/// Listens on 127.0.0.1 at `port`, reads each request whole, answers 200 and then streams body
/// bytes as fast as the client takes them, until the client closes or the listener stops.
class FloodingListener {
  public:
    /// Throws when the port is taken.
    FloodingListener(int port, Flood flood);
    FloodingListener(const FloodingListener&) = delete;
    FloodingListener& operator=(const FloodingListener&) = delete;
    ~FloodingListener();

    /// The requests read so far: method, target and body.
    std::vector<ReceivedRequest> requests() const;

  private:
    void serve(int connection);

    int socket_ = -1;
    Flood flood_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace e2e
