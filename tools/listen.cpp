// trackref-listen: a stand-in for the companion service that prints every request it receives and,
// with --record, keeps every byte of each connection, for comparing two builds' requests.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/listen_format.h"
#include "tools/listen_options.h"
#include "tools/loopback_service.h"

namespace listener {
namespace {

const std::string kProgram = "trackref-listen";

// The other stop causes raise SIGTERM too, so the main thread has a single wait.
void raiseStop() {
    kill(getpid(), SIGTERM);
}

loopback::Answer answerOf(const Options& options) {
    loopback::Answer answer;
    answer.status = answerStatus(options);
    answer.redirect = options.redirect;
    answer.delay = std::chrono::milliseconds(options.delayMs);
    answer.hang = options.hang;
    return answer;
}

/// Prints each request, keeps each connection's bytes under --record, and stops after --count.
class Printer : public loopback::Observer {
  public:
    explicit Printer(const Options& options) : options_(options) {}

    /// False when --record names a folder it cannot write in.
    bool startRecording() {
        return options_.record.empty() ||
               !std::ofstream(options_.record + "/connections.tsv", std::ios::trunc).fail();
    }

    /// Why the service stopped serving of its own accord; read once it has stopped.
    const std::string& failure() const { return failure_; }

    void received(int connection, std::string_view bytes) override {
        if (!options_.record.empty()) {
            const bool first = recording_.insert(connection).second;
            std::ofstream(bytesFile(connection),
                          std::ios::binary | (first ? std::ios::trunc : std::ios::app))
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    bool request(const loopback::Request& request) override {
        const auto received = std::chrono::system_clock::now();
        if (options_.count > 0 && ++received_ > options_.count) {
            return false;  // a late one while it stops after --count: neither printed nor counted
        }
        std::cout << (options_.json ? jsonLine(request, received)
                                    : textLines(request, received, options_.verbose))
                  << std::flush;
        return true;
    }

    void answered(const loopback::Request&) override {
        if (options_.count > 0 && ++answered_ == options_.count) {
            raiseStop();
        }
    }

    void ended(const loopback::ConnectionEnd& end) override {
        if (!end.why.empty()) {
            std::cerr << (kProgram + ": connection " + std::to_string(end.number) + ": " + end.why +
                          "\n")
                      << std::flush;
        }
        if (options_.record.empty()) {
            return;
        }
        if (recording_.erase(end.number) == 0) {
            std::ofstream(bytesFile(end.number), std::ios::trunc);  // it sent nothing
        }
        std::string closed = "-";
        if (end.how == loopback::ConnectionEnd::How::kDropped) {
            closed = "refused";
        } else if (end.how == loopback::ConnectionEnd::How::kClosedByClient) {
            closed = std::to_string(msSinceStart(end.ended));
        }
        std::ofstream(options_.record + "/connections.tsv", std::ios::app)
            << end.number << '\t' << msSinceStart(end.accepted) << '\t' << closed << '\t'
            << end.bytes << '\t' << end.requests << '\n';
    }

    void failed(const std::string& why) override {
        failure_ = why;
        raiseStop();
    }

  private:
    std::string bytesFile(int connection) const {
        return options_.record + "/connection-" + std::to_string(connection) + ".bytes";
    }

    long long msSinceStart(std::chrono::steady_clock::time_point at) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
    }

    const Options options_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::set<int> recording_;
    int received_ = 0;
    int answered_ = 0;
    std::string failure_;
};

int run(const Options& options) {
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
    // sigwait.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // Blocked here, before the service's thread starts, so that only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader of standard output that has gone must not end the service.
    signal(SIGPIPE, SIG_IGN);

    Printer printer(options);
    if (!printer.startRecording()) {
        std::cerr << kProgram << ": cannot write in " << options.record << std::endl;
        return 2;
    }
    std::unique_ptr<loopback::Service> service;
    try {
        service = std::make_unique<loopback::Service>(options.port, answerOf(options), &printer);
    } catch (const std::system_error& error) {
        const std::string port = std::to_string(options.port);
        std::cerr << kProgram << ": "
                  << (error.code() == std::errc::address_in_use
                          ? "port " + port + " on 127.0.0.1 is in use"
                          : std::string(error.what()))
                  << std::endl;
        return 2;
    }
    // One write: whoever watches standard error must never see the line without its port.
    std::cerr << (kProgram + ": listening on 127.0.0.1:" + std::to_string(service->port()) + "\n")
              << std::flush;

    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    service->stop();
    if (!printer.failure().empty()) {
        std::cerr << kProgram << ": stopped accepting connections: " << printer.failure()
                  << std::endl;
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
