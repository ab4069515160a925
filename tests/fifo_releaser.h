// For a row whose fault is a read that waits on a FIFO for ever: after a deadline the FIFO is
// opened for writing and closed, again and again, so that such a reader gets an empty read and
// its row fails instead of hanging the test. While the path is no FIFO, nothing is opened.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace e2e {

class FifoReleaser {
  public:
    FifoReleaser(std::string fifo, std::chrono::milliseconds after);
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;
    ~FifoReleaser();

    /// Whether a reader was found waiting on the FIFO and let go.
    bool released() const { return released_; }

  private:
    std::string fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

/// Makes a FIFO at `path`; fails the test when it cannot.
void makeFifo(const std::string& path);

}  // namespace e2e
