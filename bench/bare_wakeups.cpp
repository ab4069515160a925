// The floor of the idle-CPU figure: threads that wake as often as trackref's do when idle (one
// every 200 ms, two every 1000 ms) and do nothing else, so that the machine's own cost of a
// wake-up can be told apart from trackref's work.
//
// Usage: trackref_bare_wakeups SECONDS
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void wakeEvery(std::chrono::milliseconds period, std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(period);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::thread left(wakeEvery, std::chrono::milliseconds(1000), end);
    std::thread right(wakeEvery, std::chrono::milliseconds(1000), end);
    wakeEvery(std::chrono::milliseconds(200), end);
    left.join();
    right.join();
    return 0;
}
