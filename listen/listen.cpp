// trackref-listen: a stand-in for the companion service that prints every request it receives and,
// with --record, keeps every byte of each connection, for comparing two builds' requests.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "listen/listen_format.h"
#include "listen/listen_options.h"
#include "listen/loopback_service.h"
#include "toolkit/output_written.h"
#include "toolkit/terminal_text.h"
#include "toolkit/unwritable_output.h"

namespace listener {
namespace {

const std::string kProgram = "trackref-listen";

/// A file descriptor, closed with its owner.
class OwnedFile {
  public:
    explicit OwnedFile(int descriptor) : descriptor_(descriptor) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    OwnedFile(OwnedFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~OwnedFile() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

bool writeAll(const OwnedFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(file.descriptor(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

/// A file of the recording, made new in its folder: never one that is there already, nor
/// through a link planted in its place. None when it cannot be made (errno says why).
std::optional<OwnedFile> createFile(const OwnedFile& folder, const std::string& name) {
    const int descriptor = openat(folder.descriptor(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return std::make_optional<OwnedFile>(descriptor);
}

enum class FolderState { kEmpty, kNotEmpty, kUnreadable };

FolderState folderState(const OwnedFile& folder) {
    // Read through a descriptor of its own: closedir closes it.
    const int reading = dup(folder.descriptor());
    DIR* entries = reading >= 0 ? fdopendir(reading) : nullptr;
    if (entries == nullptr) {
        if (reading >= 0) {
            close(reading);
        }
        return FolderState::kUnreadable;
    }
    FolderState state = FolderState::kEmpty;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            state = FolderState::kNotEmpty;
            break;
        }
    }
    closedir(entries);
    return state;
}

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

    /// Empty when there is nothing to record or the recording has begun; otherwise why --record's
    /// folder cannot be used (one that cannot be read or written in, a link, or one that is not
    /// empty, so that no earlier recording is mistaken for part of this one).
    std::string startRecording() {
        if (options_.record.empty()) {
            return "";
        }
        const std::string shown = terminalSafe(options_.record);
        // Held open, and every file made in it through that: a folder swapped for a link while
        // it records changes nothing.
        const int folder =
            open(options_.record.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            struct stat status {};
            const bool link =
                lstat(options_.record.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
            return link ? shown + " is a link: --record needs the folder itself"
                        : "cannot write in " + shown;
        }
        folder_.emplace(folder);
        switch (folderState(*folder_)) {
            case FolderState::kUnreadable:
                return "cannot write in " + shown;
            case FolderState::kNotEmpty:
                return shown + " is not empty: --record needs an empty folder";
            case FolderState::kEmpty:
                break;
        }
        connectionsFile_ = createFile(*folder_, kConnectionsFile);
        return connectionsFile_ ? "" : "cannot write in " + shown;
    }

    /// Why the service stopped serving of its own accord; read once it has stopped.
    const std::string& failure() const { return failure_; }

    void received(int connection, std::string_view bytes) override {
        if (options_.record.empty()) {
            return;
        }
        auto file = recording_.find(connection);
        if (file == recording_.end()) {
            file = recording_.emplace(connection, createConnectionFile(connection)).first;
        }
        if (file->second && !writeAll(*file->second, bytes)) {
            reportUnwritable(bytesFile(connection));
            file->second.reset();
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
        if (!std::cout) {
            raiseStop();  // a listener that can no longer print has nothing to show
        }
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
            createConnectionFile(end.number);  // it sent nothing
        }
        std::string closed = "-";
        if (end.how == loopback::ConnectionEnd::How::kDropped) {
            closed = "refused";
        } else if (end.how == loopback::ConnectionEnd::How::kClosedByClient) {
            closed = std::to_string(msSinceStart(end.ended));
        }
        const std::string line =
            std::to_string(end.number) + '\t' + std::to_string(msSinceStart(end.accepted)) + '\t' +
            closed + '\t' + std::to_string(end.bytes) + '\t' + std::to_string(end.requests) + '\n';
        if (connectionsFile_ && !writeAll(*connectionsFile_, line)) {
            reportUnwritable(pathOf(kConnectionsFile));
            connectionsFile_.reset();
        }
    }

    void failed(const std::string& why) override {
        failure_ = why;
        raiseStop();
    }

  private:
    static constexpr const char* kConnectionsFile = "connections.tsv";

    /// The file of a connection, made as createFile makes it; none, said on standard error, when
    /// it cannot be made.
    std::optional<OwnedFile> createConnectionFile(int connection) const {
        std::optional<OwnedFile> file = createFile(*folder_, bytesFileName(connection));
        if (!file) {
            std::cerr << (kProgram + ": cannot create " + terminalSafe(bytesFile(connection)) +
                          ": " + std::strerror(errno) + "\n")
                      << std::flush;
        }
        return file;
    }

    static void reportUnwritable(const std::string& path) {
        std::cerr << (kProgram + ": cannot write " + terminalSafe(path) + ": " +
                      std::strerror(errno) + "; it is recorded no further\n")
                  << std::flush;
    }

    static std::string bytesFileName(int connection) {
        return "connection-" + std::to_string(connection) + ".bytes";
    }
    /// A file of the recording as the user named its folder.
    std::string pathOf(const std::string& name) const { return options_.record + "/" + name; }
    std::string bytesFile(int connection) const { return pathOf(bytesFileName(connection)); }

    long long msSinceStart(std::chrono::steady_clock::time_point at) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
    }

    const Options options_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    /// The files of the connections that have sent bytes and not ended; none for one whose file
    /// could not be made or written.
    std::map<int, std::optional<OwnedFile>> recording_;
    /// The folder of the recording, open.
    std::optional<OwnedFile> folder_;
    std::optional<OwnedFile> connectionsFile_;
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

    Printer printer(options);
    if (const std::string refusal = printer.startRecording(); !refusal.empty()) {
        std::cerr << kProgram << ": " << refusal << std::endl;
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
    return outputWritten(kProgram, 0);
}

}  // namespace
}  // namespace listener

int main(int argc, char** argv) {
    // A reader of standard output that has gone ends the service in order, not by the signal.
    failWritesToUnwritableOutput();
    const listener::ParsedOptions parsed =
        listener::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "trackref-listen: " << parsed.error << "\n\n" << listener::usage();
        return 2;
    }
    if (parsed.options->help) {
        std::cout << listener::usage();
        return outputWritten("trackref-listen", 0);
    }
    return listener::run(*parsed.options);
}
