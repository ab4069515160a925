#include "listen/loopback_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace loopback {
namespace {

using Clock = std::chrono::steady_clock;

// The most read from or sent to one connection in one pass, so that no client holds up others.
constexpr size_t kReadBytes = 16 * 1024;
constexpr size_t kSendBytes = 256 * 1024;
// Clients beyond this stay in the kernel's queue, and the next poll reports the listening socket
// again.
constexpr int kAcceptsPerPass = 16;
/// At a stop, how long the answers that are due may take to go out.
constexpr std::chrono::milliseconds kStopDrain{500};

// Header names match without regard to case, so "content-type" equals "Content-Type". The casts
// matter because tolower is undefined for a negative char.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Content Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
    }
    // A status not listed still gives a valid status line, since the phrase may be empty: 418
    // becomes "HTTP/1.1 418 " with the space kept.
    return "";
}

std::string statusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
}

/// A 204 or 304 answer has no body, nor a length for one.
bool hasBody(int status) {
    return status != 204 && status != 304;
}

// Builds the whole answer in memory, with the redirect's Location ahead of the configured headers.
// Content-Length is added here from the body.
std::string answerBytes(const Answer& answer, const std::string& method) {
    std::string bytes = statusLine(answer.status);
    if (!answer.redirect.empty()) {
        bytes += "Location: " + answer.redirect + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    if (!hasBody(answer.status)) {
        return bytes + "\r\n";
    }
    bytes += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    // An answer to HEAD states the length the body would have but leaves the body out; sending it
    // would make the client take those bytes for the next answer.
    return method == "HEAD" ? bytes : bytes + answer.body;
}

std::string emptyAnswer(int status) {
    return statusLine(status) + "Content-Length: 0\r\n\r\n";
}

// Each flood kind differs in how the client is told where the body ends: by the close, by a length
// of 2^40 bytes, or by a last chunk that floodBlock does not send.
std::string floodHead(const Answer& answer) {
    std::string head = statusLine(answer.status) + "Content-Type: text/plain\r\n";
    switch (answer.flood) {
        case Flood::kNone:
        case Flood::kUnframed:
            head += "Connection: close\r\n";
            break;
        case Flood::kHugeLength:
            head += "Content-Length: 1099511627776\r\n";
            break;
        case Flood::kChunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
    }
    return head + "\r\n";
}

/// What a flood sends over and over after its head.
std::string floodBlock(Flood flood) {
    const std::string bytes(64 * 1024, 'x');
    // A chunk's size is written in hexadecimal: 10000 is 65536, the 64 * 1024 bytes made above.
    // Change both together, or the client loses the framing.
    return flood == Flood::kChunked ? "10000\r\n" + bytes + "\r\n" : bytes;
}

// Returns a listening descriptor that the caller must close, and stores the real port in bound.
// With port 0 the system picks a free one, which is why the address is read back after the bind.
// Throws std::system_error on failure.
int listenOn(int port, int& bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // A port left in TIME_WAIT by an earlier run is taken again; without SO_REUSEPORT, one that
    // something listens on is still refused.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(fd);
        throw std::system_error(error, std::generic_category(),
                                "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    bound = ntohs(address.sin_port);
    return fd;
}

// The usual round is kReading, kAnswering, kReading, with kDelayed in between when the answer
// waits. kHeld, kFlooding and kRefusing do not lead back to kReading; they last until the
// connection ends.
enum class Phase {
    kReading,    // a request, until it is whole or the connection's deadline passes
    kDelayed,    // until the answer is due
    kAnswering,  // sending the answer, then reading again
    kHeld,       // no answer ever comes
    kFlooding,   // sending a body that never ends
    kRefusing,   // sending a refusal, then closing
};

// The state of one client, touched by the loop's thread alone. The descriptor is closed by
// Loop::end, not by a destructor, so an entry must be ended before it is removed.
struct Connection {
    int fd = -1;
    int number = 0;
    int remotePort = 0;
    Clock::time_point accepted;
    Phase phase = Phase::kReading;
    /// Reading: when the request must be whole; delayed: when the answer is due.
    Clock::time_point due;
    /// Received and not yet framed as a request: at most kMaxRequestBytes + 1.
    std::string unframed;
    /// The client has sent its last byte.
    bool clientDone = false;
    // Bytes to go out, of which the first sent have already gone. Equal sizes mean that there is
    // nothing left to send in this phase.
    std::string pending;
    size_t sent = 0;
    /// The request being answered, and whether the observer hears of its answer.
    Request request;
    bool tellAnswered = false;
    // The reason for a refusal, kept until the refusal is sent and the end is reported.
    std::string why;
    size_t bytes = 0;
    int requests = 0;
    // The descriptor is closed, but the entry stays in the list until the next sweep, so pointers
    // and references to it hold until then.
    bool ended = false;
};

}  // namespace

// Gives the first match when a name is repeated. An absent header and one with an empty value both
// give an empty string; headerCount tells them apart.
std::string Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return "";
}

size_t Request::headerCount(const std::string& name) const {
    return std::count_if(headers.begin(), headers.end(),
                         [&](const auto& header) { return sameName(header.first, name); });
}

// One thread polls every connection; nothing it does waits on a client.
class Service::Loop {
  public:
    // Takes over the listening descriptor, even on a failed pipe: a destructor does not run for an
    // object whose constructor threw, so it is closed here.
    Loop(int listening, Answer answer, Observer* observer)
        : listening_(listening),
          answer_(std::move(answer)),
          floodBlock_(floodBlock(answer_.flood)),
          observer_(observer) {
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            const int error = errno;
            close(listening_);
            throw std::system_error(error, std::generic_category(), "pipe");
        }
        // Started last, because run uses the other members at once from the new thread.
        thread_ = std::thread([this] { run(); });
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    ~Loop() {
        // The thread must be gone before the descriptors it polls are closed, or their numbers
        // could be reused under it.
        stop();
        close(listening_);
        close(wake_[0]);
        close(wake_[1]);
    }

    // May be called repeatedly and from several threads: the lock lets one caller join, and later
    // ones find nothing to join. It must not be called from an observer's callback, since those
    // run on the thread being joined.
    void stop() {
        std::lock_guard<std::mutex> lock(stopping_);
        if (thread_.joinable()) {
            const char byte = 's';
            [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
            thread_.join();
        }
    }

    // A copy made under the lock, since the loop may be adding requests meanwhile. It stays empty
    // when there is an observer.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(kept_);
        return requests_;
    }

    int connections() const { return accepted_; }

  private:
    // One pass polls, serves ready connections, accepts new ones, handles deadlines and then
    // sweeps. Serving comes before deadlines, so bytes that are already here can complete a
    // request whose time has just run out.
    void run() {
        std::vector<pollfd> watched;
        std::vector<Connection*> watchedConnections;
        for (;;) {
            // Slot 0 is the wake pipe and slot 1 the listening socket, so connection i is at i +
            // 2. A negative descriptor makes poll skip the slot while accepting is paused;
            // otherwise the waiting queue would wake every pass.
            watched = {{wake_[0], POLLIN, 0}, {acceptPaused_ ? -1 : listening_, POLLIN, 0}};
            watchedConnections.clear();
            for (Connection& connection : connections_) {
                watched.push_back({connection.fd, eventsFor(connection), 0});
                watchedConnections.push_back(&connection);
            }
            if (poll(watched.data(), watched.size(), msUntilDue()) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // The text is built before closeAll, whose calls may change errno.
                const std::string why = std::string("poll: ") + std::strerror(errno);
                closeAll();
                if (observer_ != nullptr) {
                    observer_->failed(why);
                }
                return;
            }
            if (watched[0].revents != 0) {
                break;
            }
            for (size_t i = 0; i < watchedConnections.size(); ++i) {
                if (watched[i + 2].revents != 0) {
                    serve(*watchedConnections[i], watched[i + 2].revents);
                }
            }
            if (watched[1].revents != 0) {
                accept(kAcceptsPerPass);
            }
            passDeadlines();
            // Entries are removed after the last use of this pass's pointers. Accepting in between
            // does no harm, as a std::list does not move its elements.
            sweep();
        }
        finish();
    }

    // Reading goes on while an answer is delayed, held or being sent, so later requests gather in
    // unframed. It stops at kMaxRequestBytes + 1 bytes, enough to tell that a request is too
    // large.
    static bool mayRead(const Connection& connection) {
        return !connection.clientDone && connection.phase != Phase::kRefusing &&
               connection.unframed.size() <= kMaxRequestBytes;
    }

    static short eventsFor(const Connection& connection) {
        short events = 0;
        if (mayRead(connection)) {
            events |= POLLIN;
        }
        // With its buffer full, a connection is still watched for the client's leaving.
        if (!connection.clientDone) {
            events |= POLLRDHUP;
        }
        // Asked for only with bytes left to send; an idle socket is nearly always writable and
        // would make poll return at once.
        if (connection.sent < connection.pending.size()) {
            events |= POLLOUT;
        }
        return events;
    }

    // Gives poll its timeout: the time to the earliest deadline, or -1, to wait without limit,
    // when no phase has one.
    int msUntilDue() const {
        std::optional<Clock::time_point> next;
        for (const Connection& connection : connections_) {
            if (connection.phase == Phase::kReading || connection.phase == Phase::kDelayed) {
                next = next ? std::min(*next, connection.due) : connection.due;
            }
        }
        if (!next) {
            return -1;
        }
        // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until the
        // deadline. One already past gives 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::max<long long>(wait.count(), 0));
    }

    void serve(Connection& connection, short revents) {
        if ((revents & POLLOUT) != 0) {
            progress(connection);
        }
        if (connection.ended || (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) == 0) {
            return;
        }
        // Reading comes before the hang-up checks, so what a client sent before it left is still
        // taken. recv then reports the end or the error itself.
        if (mayRead(connection)) {
            read(connection);
        } else if ((revents & (POLLHUP | POLLERR)) != 0) {
            end(connection, ConnectionEnd::How::kClosedByClient);
        } else if ((revents & POLLRDHUP) != 0) {
            clientDone(connection);
        }
    }

    /// False when nothing more can be read now.
    bool read(Connection& connection) {
        char buffer[kReadBytes];
        // mayRead must hold here. It leaves room for at least one byte; a recv of length 0 would
        // return 0 and look like the client's end.
        const size_t room = kMaxRequestBytes + 1 - connection.unframed.size();
        const ssize_t got = recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                end(connection, ConnectionEnd::How::kClosedByClient);
            }
            return false;
        }
        if (got == 0) {
            clientDone(connection);
            return false;
        }
        const std::string_view bytes(buffer, static_cast<size_t>(got));
        connection.bytes += bytes.size();
        if (observer_ != nullptr) {
            observer_->received(connection.number, bytes);
        }
        connection.unframed += bytes;
        // In other phases the bytes wait in unframed, and progress comes to them once the present
        // answer is out.
        if (connection.phase == Phase::kReading) {
            progress(connection);
        }
        return !connection.ended;
    }

    // A client may close its sending side and still read, so an answer that is delayed or under
    // way goes on. A held connection has nothing more to wait for, and a reading one ends after
    // the whole requests it has left.
    void clientDone(Connection& connection) {
        connection.clientDone = true;
        if (connection.phase == Phase::kHeld) {
            end(connection, ConnectionEnd::How::kClosedByClient);
        } else if (connection.phase == Phase::kReading) {
            progress(connection);
        }
    }

    /// Frames, answers and sends as far as the connection allows without waiting.
    void progress(Connection& connection) {
        // Shared by all the answers of this call. A flood refills pending without end, so this
        // limit is what returns control to the other connections; POLLOUT resumes the sending.
        size_t budget = kSendBytes;
        while (!connection.ended) {
            if (connection.phase == Phase::kReading) {
                // True means that the phase has changed, to an answer, a delay, a hold or a
                // refusal, and the next turn of the loop acts on it.
                if (!takeRequest(connection)) {
                    return;
                }
            } else if (connection.sent < connection.pending.size()) {
                if (budget == 0 || !send(connection, budget)) {
                    return;
                }
            } else if (connection.phase == Phase::kAnswering) {
                answered(connection);
            } else if (connection.phase == Phase::kFlooding) {
                connection.pending = floodBlock_;
                connection.sent = 0;
            } else if (connection.phase == Phase::kRefusing) {
                end(connection, ConnectionEnd::How::kDropped, connection.why);
            } else {
                return;  // delayed or held: nothing to send yet
            }
        }
    }

    /// False when the socket takes no more now.
    bool send(Connection& connection, size_t& budget) {
        const size_t length = std::min(connection.pending.size() - connection.sent, budget);
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(connection.fd, connection.pending.data() + connection.sent,
                                    length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                end(connection, ConnectionEnd::How::kClosedByClient);
            }
            return false;
        }
        // A short send is normal; the rest follows from this offset.
        connection.sent += static_cast<size_t>(sent);
        budget -= static_cast<size_t>(sent);
        return true;
    }

    // Runs when the socket has taken the last byte, which does not mean that the client has
    // received it. The deadline for the next request starts here, not at the accept.
    void answered(Connection& connection) {
        if (connection.tellAnswered && observer_ != nullptr) {
            observer_->answered(connection.request);
        }
        connection.pending.clear();
        connection.sent = 0;
        connection.phase = Phase::kReading;
        connection.due = Clock::now() + kReadDeadline;
    }

    /// Takes the first request of what the connection sent, if it is whole: false when more
    /// must come first, or the connection has ended.
    bool takeRequest(Connection& connection) {
        // A view into unframed, so that buffer must not change until the head and body have been
        // taken out.
        const std::string_view bytes = connection.unframed;
        RequestExtent extent = firstRequest(bytes);
        const bool chunked = extent.state == RequestExtent::State::Whole && extent.chunked;
        std::string body;
        if (chunked) {
            // For a chunked request, the first extent covers the head alone. The body is framed
            // separately, within what the head leaves of the limit, and its state replaces the
            // head's: a whole head with half a body is Incomplete.
            ChunkedBody chunked =
                chunkedBody(bytes.substr(extent.length), kMaxRequestBytes - extent.length);
            const size_t headLength = extent.length;
            extent = chunked.extent;
            // Back to a length counted from the start of the request: a head of 120 bytes and 35
            // bytes of chunks give 155 to erase.
            extent.length += headLength;
            body = std::move(chunked.data);
        }
        switch (extent.state) {
            case RequestExtent::State::Incomplete:
                // No more bytes can come, so an incomplete request, or an empty buffer, ends the
                // connection.
                if (connection.clientDone) {
                    end(connection, ConnectionEnd::How::kClosedByClient);
                }
                return false;
            case RequestExtent::State::TooLarge:
                refuse(connection, 413,
                       "sent a request over " + std::to_string(kMaxRequestBytes) +
                           " bytes, answered 413");
                // True although no request was taken, so that progress goes on to send the
                // refusal.
                return true;
            case RequestExtent::State::Refused:
                end(connection, ConnectionEnd::How::kDropped, "cannot frame a request, dropped");
                return false;
            case RequestExtent::State::Whole:
                break;
        }
        const size_t headEnd = bytes.find("\r\n\r\n");
        RequestHead head;
        if (!parseHead(bytes.substr(0, headEnd), head)) {
            refuse(connection, 400, "sent a request line that is not HTTP, answered 400");
            return true;
        }
        if (!chunked) {
            // The 4 is the blank line's "\r\n\r\n". With headEnd at 40 and a length of 49, the
            // body is the 5 bytes from 44 on.
            body = bytes.substr(headEnd + 4, extent.length - headEnd - 4);
        }
        Request request{connection.number,
                        std::move(head.method),
                        std::move(head.target),
                        std::move(head.headers),
                        std::move(body),
                        connection.remotePort,
                        Clock::now()};
        // Bytes past this request stay for the next one, so a client may send several without
        // waiting.
        connection.unframed.erase(0, extent.length);
        ++connection.requests;
        answer(connection, std::move(request));
        return true;
    }

    // Chooses what happens to a request, first match first: refused by the observer, held,
    // flooded, delayed, or answered at once. It sets the phase but sends nothing; progress does
    // that.
    void answer(Connection& connection, Request request) {
        bool wanted = true;
        if (observer_ != nullptr) {
            wanted = observer_->request(request);
        } else {
            std::lock_guard<std::mutex> lock(kept_);
            requests_.push_back(request);
        }
        connection.request = std::move(request);
        connection.tellAnswered = wanted;
        if (!wanted) {
            // The connection stays open after this 503, and tellAnswered keeps the observer from
            // hearing of it.
            begin(connection, Phase::kAnswering, emptyAnswer(503));
        } else if (answer_.hang) {
            connection.phase = Phase::kHeld;
            if (observer_ != nullptr) {
                // Reported now, because a held connection does not reach answered().
                observer_->answered(connection.request);
            }
        } else if (answer_.flood != Flood::kNone) {
            begin(connection, Phase::kFlooding, floodHead(answer_));
        } else if (answer_.delay.count() > 0 &&
                   connection.request.body.find(answer_.delayOnlyIfBodyHas) != std::string::npos) {
            connection.phase = Phase::kDelayed;
            connection.due = Clock::now() + answer_.delay;
        } else {
            begin(connection, Phase::kAnswering, answerBytes(answer_, connection.request.method));
        }
    }

    // Queues an empty answer and remembers the reason. The connection is reported as dropped once
    // the answer is out, and nothing more is read from it meanwhile.
    void refuse(Connection& connection, int status, std::string why) {
        connection.why = std::move(why);
        begin(connection, Phase::kRefusing,
              statusLine(status) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    }

    // Replaces pending and resets sent together; an old offset would skip the start of the new
    // bytes.
    static void begin(Connection& connection, Phase phase, std::string bytes) {
        connection.phase = phase;
        connection.pending = std::move(bytes);
        connection.sent = 0;
    }

    void passDeadlines() {
        const auto now = Clock::now();
        for (Connection& connection : connections_) {
            // Phases other than kReading and kDelayed may carry an old due, so a passed one counts
            // for nothing until the phase is checked below.
            if (connection.ended || connection.due > now) {
                continue;
            }
            if (connection.phase == Phase::kReading) {
                end(connection, ConnectionEnd::How::kDropped);
            } else if (connection.phase == Phase::kDelayed) {
                answerNow(connection);
            }
        }
    }

    void answerNow(Connection& connection) {
        begin(connection, Phase::kAnswering, answerBytes(answer_, connection.request.method));
        progress(connection);
    }

    // Takes up to most clients from the queue. A failed attempt counts too, so an error that keeps
    // coming back cannot hold the loop here.
    void accept(int most) {
        for (int i = 0; i < most; ++i) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int fd = accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &size,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: until a connection ends, the queue waits.
                    acceptPaused_ = !makeRoom();
                    return;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return;
                }
                continue;  // that client gave up before the accept
            }
            Connection connection;
            connection.fd = fd;
            connection.number = ++accepted_;
            connection.remotePort = ntohs(peer.sin_port);
            connection.accepted = Clock::now();
            connection.due = connection.accepted + kReadDeadline;
            // Listed before it can be dropped, so that end reports it and sweep removes it like
            // any other.
            connections_.push_back(std::move(connection));
            ++live_;
            if (answer_.reset) {
                // A zero linger makes the close send a reset instead of an orderly end.
                const linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                end(connections_.back(), ConnectionEnd::How::kDropped);
            } else if (live_ > kMaxConnections && !makeRoom()) {
                end(connections_.back(), ConnectionEnd::How::kDropped);
            }
        }
    }

    /// Drops the connection that has waited longest for its request; false when none waits.
    bool makeRoom() {
        Connection* longest = nullptr;
        for (Connection& connection : connections_) {
            // In this phase, due is kReadDeadline after the accept or the last answer, so the
            // earliest due has waited longest. A newcomer is a candidate as well, and goes when no
            // other connection is reading.
            if (!connection.ended && connection.phase == Phase::kReading &&
                (longest == nullptr || connection.due < longest->due)) {
                longest = &connection;
            }
        }
        if (longest == nullptr) {
            return false;
        }
        end(*longest, ConnectionEnd::How::kDropped);
        return true;
    }

    // The one place where a connection's descriptor is closed. The flag makes a second call do
    // nothing, which matters because the number may by then belong to a new client.
    void end(Connection& connection, ConnectionEnd::How how, std::string why = "") {
        if (connection.ended) {
            return;
        }
        connection.ended = true;
        --live_;
        // A descriptor has become free, so the listening socket is polled again.
        acceptPaused_ = false;
        close(connection.fd);
        if (observer_ != nullptr) {
            observer_->ended({connection.number, how, std::move(why), connection.accepted,
                              Clock::now(), connection.bytes, connection.requests});
        }
    }

    // Call this only where no reference to an ended connection is still in use.
    void sweep() {
        connections_.remove_if([](const Connection& connection) { return connection.ended; });
    }

    /// What clients sent before the stop is still read, and the answers due go out, for a while.
    void finish() {
        accept(static_cast<int>(kMaxConnections));
        for (Connection& connection : connections_) {
            // At most 64 reads of up to 16 KiB, 1 MiB in all, so a client that keeps sending
            // cannot hold up the stop.
            for (int i = 0; i < 64 && mayRead(connection) && read(connection); ++i) {
            }
            if (!connection.ended && connection.phase == Phase::kDelayed) {
                // A delay is cut short at a stop instead of waited out.
                answerNow(connection);
            }
        }
        sweep();
        const auto until = Clock::now() + kStopDrain;
        for (;;) {
            std::vector<pollfd> watched;
            std::vector<Connection*> sending;
            for (Connection& connection : connections_) {
                // Held and flooding connections would not finish, so the drain does not wait for
                // them; closeAll ends them.
                const bool due =
                    connection.phase == Phase::kAnswering || connection.phase == Phase::kRefusing;
                if (due && connection.sent < connection.pending.size()) {
                    watched.push_back({connection.fd, POLLOUT, 0});
                    sending.push_back(&connection);
                }
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            // The drain ends when nothing is left to send, when the time is up, or when poll
            // fails. Checking left first also keeps a negative timeout, which means no limit, from
            // reaching poll.
            if (sending.empty() || left <= 0 ||
                poll(watched.data(), watched.size(), static_cast<int>(left)) < 0) {
                break;
            }
            for (size_t i = 0; i < sending.size(); ++i) {
                if (watched[i].revents != 0) {
                    progress(*sending[i]);
                }
            }
            sweep();
        }
        closeAll();
    }

    void closeAll() {
        for (Connection& connection : connections_) {
            end(connection, ConnectionEnd::How::kOpenAtStop);
        }
        sweep();
    }

    const int listening_;
    // The loop polls the read end, [0]; stop writes to [1].
    int wake_[2] = {-1, -1};
    // Declared before floodBlock_, which is built from it: members are initialised in the order of
    // declaration.
    const Answer answer_;
    const std::string floodBlock_;
    // May be null. It is called from the loop's thread and must outlive the loop, as stopping
    // still reports ends.
    Observer* const observer_;
    std::list<Connection> connections_;
    // Connections not yet ended. The list's own size would also count those waiting for a sweep.
    size_t live_ = 0;
    // Set when descriptors ran out and no reading connection could be dropped; the next end clears
    // it.
    bool acceptPaused_ = false;
    // Counts accepted connections, including those dropped at once, and doubles as the last number
    // given out. Atomic because connections() reads it from other threads.
    std::atomic<int> accepted_{0};
    // Guards requests_.
    mutable std::mutex kept_;
    std::vector<Request> requests_;
    std::mutex stopping_;
    std::thread thread_;
};

Service::Service(int port, Answer answer, Observer* observer) {
    // Bound before the thread starts, so when the constructor returns, url has the real port and
    // clients can already connect.
    const int listening = listenOn(port, port_);
    loop_ = std::make_unique<Loop>(listening, std::move(answer), observer);
}

// Defined here because destroying loop_ needs the complete Loop type. It stops the thread if stop
// was not called.
Service::~Service() = default;

// The target is appended as it is, so it should begin with a slash.
std::string Service::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<Request> Service::requests() const {
    return loop_->requests();
}

int Service::connections() const {
    return loop_->connections();
}

// Returns once the thread has finished. The loop object remains, so requests and connections can
// still be read.
void Service::stop() {
    loop_->stop();
}

}  // namespace loopback
