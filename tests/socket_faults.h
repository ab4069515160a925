// Ways for a port on loopback to fail a client below HTTP, for the fault drills.
#pragma once

#include <atomic>
#include <thread>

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

}  // namespace e2e
