/*
 * A background thread polls the path about every 10 ms until the destructor stops and joins it.
 */
#include "tests/fifo_releaser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace e2e {

// The thread reads the path and both flags, so thread_ must stay the last member declared.
FifoReleaser::FifoReleaser(std::string fifo, std::chrono::milliseconds after)
    : fifo_(std::move(fifo)), thread_([this, after] {
          const auto due = std::chrono::steady_clock::now() + after;
          while (!stop_) {
              struct stat status {};
              if (std::chrono::steady_clock::now() >= due && ::stat(fifo_.c_str(), &status) == 0 &&
                  S_ISFIFO(status.st_mode)) {
                  // Opens only while a reader has it open: without one, ENXIO.
                  const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (writer >= 0) {
                      // Set before the close that ends the reader's wait, so a reader that returns
                      // already finds released() true.
                      released_ = true;
                      ::close(writer);
                  }
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      }) {}

FifoReleaser::~FifoReleaser() {
    stop_ = true;
    thread_.join();
}

void makeFifo(const std::string& path) {
    // An existing path fails too (EEXIST); the assertion returns from this function only, so the
    // caller runs on.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

}  // namespace e2e
