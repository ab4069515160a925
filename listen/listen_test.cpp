// trackref-listen run as a process, with raw sockets on the other end: ordinary clients, and
// clients that try to make it keep too much, wait too long, or stop too late.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The port follows this text directly, so start() gets it by cutting off as many characters as
// this string has.
const std::string kListening = "trackref-listen: listening on 127.0.0.1:";
// The body is exactly 48 bytes long. If it changes, Content-Length must change with it: too large
// a number leaves the service waiting for the rest, too small a one turns the surplus into the
// start of another request.
const std::string kPost =
    "POST /tracking_reference HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: 48\r\n\r\n{\"openvr_class\":3,\"openvr_id\":5,\"openvr_role\":1}";
// What the service keeps of one request, and its deadline for one, as its usage says.
constexpr size_t kRequestBound = 64 * 1024;
constexpr seconds kReadDeadline{5};

// "16:42:07.123". Not std::regex: with it, GCC 12 under -fsanitize=address warns falsely.
bool isClockTime(const std::string& text) {
    // A '0' in the shape stands for any digit, and other characters stand for themselves. Only the
    // form is checked, so "99:99:99.999" passes too.
    const std::string shape = "00:00:00.000";
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// Complete lines only: the listener may be halfway through writing the last one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each round ends at a line end, and what follows the last one is dropped: "a\nb\nc" gives "a"
    // and "b", and a text without a line end gives nothing.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Port and address go into the structure in network byte order, and INADDR_LOOPBACK is a
// host-order constant, so both are converted. Port 0 is useful for bind(), where it asks the
// system for a free port.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string request(const std::string& method, const std::string& target, const std::string& body,
                    const Headers& headers = {}) {
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // A POST or PUT states its length even when the body is empty, as "Content-Length: 0"; a GET
    // without a body gets no such header.
    if (!body.empty() || method == "POST" || method == "PUT") {
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return bytes + "\r\n" + body;
}

struct Reply {
    int status = 0;
    Headers headers;
    std::string body;

    // Compares names exactly, upper and lower case included, and returns the first match. A
    // missing header gives an empty string, which lets a test expect "" where no Location may be
    // sent.
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return "";
    }
};

/// One client connection.
class RawClient {
  public:
    // A failed connect is only noted here, as a constructor cannot return it. Tests look at
    // connected(), or see the exchange give no answer.
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in address = loopback(port);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { closeNow(); }

    int fd() const { return fd_; }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the whole test program. The ASSERT leaves only this method, so the calling
        // test goes on after a failure.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    /// What arrives until `count` bytes have come, the service closes, or `limit` passes.
    std::string receive(size_t count, milliseconds limit) {
        // One deadline covers the whole call rather than each read, so bytes that drip in cannot
        // extend it.
        const auto until = Clock::now() + limit;
        while (buffer_.size() < count && fill(until)) {
        }
        // Bytes beyond `count` stay in the buffer for the next call, and fewer are returned if the
        // wait ended early.
        std::string received = buffer_.substr(0, count);
        buffer_.erase(0, received.size());
        return received;
    }
    /// The next answer, read whole; empty when the connection ends or `limit` passes first.
    std::optional<Reply> answer(milliseconds limit = 30s) {
        const auto until = Clock::now() + limit;
        size_t headEnd;
        // Nothing is taken out of the buffer until the answer is whole, so a call that times out
        // loses no bytes and a later call can carry on from them.
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(until)) {
                return std::nullopt;
            }
        }
        Reply reply;
        const std::string head = buffer_.substr(0, headEnd);
        // The status is the three characters after the first space: "HTTP/1.1 200 OK" gives 200.
        reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        size_t length = 0;
        // `at` stands on the line break before a header line. The head was cut before its closing
        // blank line, so the last header has no line break after it: `next` is then npos, the
        // substr takes all that is left, and the loop ends.
        for (size_t at = head.find("\r\n"); at != std::string::npos;) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next - at - 2);
            const size_t colon = line.find(':');
            reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            // Without this header the length stays 0, and the answer counts as whole once its head
            // is.
            if (reply.headers.back().first == "Content-Length") {
                length = std::stoul(reply.headers.back().second);
            }
            at = next;
        }
        // The 4 is the blank line's "\r\n\r\n", which lies between the head and the body. Erasing
        // up to the end of the body leaves the beginning of a following answer in place.
        while (buffer_.size() < headEnd + 4 + length) {
            if (!fill(until)) {
                return std::nullopt;
            }
        }
        reply.body = buffer_.substr(headEnd + 4, length);
        buffer_.erase(0, headEnd + 4 + length);
        return reply;
    }
    std::optional<Reply> exchange(const std::string& method, const std::string& target,
                                  const std::string& body = "", const Headers& headers = {}) {
        const std::string bytes = request(method, target, body, headers);
        // Reports a failed send as no answer instead of failing the test here, which leaves the
        // verdict to the caller. One test runs this on a second thread, where no answer is what it
        // expects.
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            return std::nullopt;
        }
        return answer();
    }
    bool closedByPeer() const { return closedByPeer_; }
    void closeNow() {
        // Setting the descriptor to -1 makes a second call harmless. A test can close early and
        // the destructor will not close a number that has since been given to another file.
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

  private:
    // Waits for data once and reads once, adding what came to the buffer. False means that time
    // ran out, the connection ended or the read failed. A remainder below one millisecond is cut
    // to 0 and counts as time run out.
    bool fill(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        pollfd readable{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        // Only an orderly end, a read of 0 bytes, sets this. After a timeout it stays false, which
        // lets a test tell silence from a closed connection.
        closedByPeer_ = got == 0;
        if (got <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
        return true;
    }

    int fd_;
    bool connected_ = false;
    bool closedByPeer_ = false;
    std::string buffer_;
};

// Runs trackref-listen as a child process and talks to it over real connections. start() has to
// come first, because client(), lines() and expectCleanExit() use the process and port it sets; a
// test may call it again for each row. Members are destroyed in reverse order, so the folder
// outlives the process started in it.
class Listen : public ::testing::Test {
  protected:
    /// Starts trackref-listen on a free port with `arguments` and waits for its listening line.
    void start(std::vector<std::string> arguments,
               StandardOutput standardOutput = StandardOutput::kFile) {
        // Comes after the test's own arguments because the last --port wins. Port 0 lets the
        // system choose, so that tests running side by side do not collide.
        arguments.insert(arguments.end(), {"--port", "0"});
        process_ = std::make_unique<ChildProcess>("trackref-listen", arguments, Environment{},
                                                  dir_.path(), standardOutput);
        // The whole line, up to its line end: the port may not be written yet.
        const auto listeningLine = [&] {
            const std::string errors = process_->errors();
            const size_t start = errors.find(kListening);
            if (start == std::string::npos) {
                return std::string();
            }
            const size_t end = errors.find('\n', start);
            return end == std::string::npos ? std::string() : errors.substr(start, end - start);
        };
        // A fatal failure in here leaves only start(), so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE where they must not go on without a service.
        ASSERT_TRUE(waitUntil([&] { return !listeningLine().empty(); }, seconds(10)))
            << process_->errors();
        const std::string port = listeningLine().substr(kListening.size());
        ASSERT_FALSE(port.empty()) << process_->errors();
        // std::stoi would throw on text that has no number and ignore what follows one, so the
        // port has to be digits throughout.
        ASSERT_TRUE(std::all_of(port.begin(), port.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) << port;
        port_ = std::stoi(port);
    }

    std::unique_ptr<RawClient> client() const { return std::make_unique<RawClient>(port_); }

    std::vector<std::string> lines() const { return linesOf(process_->output()); }

    bool waitForLines(size_t count) const {
        // The lines come from another process, so a test polls for them instead of expecting them
        // at once. More lines than `count` satisfy this as well; where the exact number matters,
        // the test compares it afterwards.
        return waitUntil([&] { return lines().size() >= count; }, seconds(10));
    }

    // Has to follow whatever makes the service stop, a signal or its --count. The limit is a check
    // of its own: some tests pass 1000 ms, the second within which the usage promises a stop.
    void expectCleanExit(milliseconds limit = seconds(10)) {
        if (!process_->waitForExit(limit)) {
            process_->signal(SIGKILL);  // so that its clients stop waiting too
            FAIL() << "still running after " << limit.count() << " ms";
        }
        EXPECT_EQ(process_->exitCode(), 0) << process_->errors();
        EXPECT_EQ(process_->exitSignal(), -1);
    }

    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

struct SentRequest {
    const char* name;
    std::string method;
    std::string target;
    std::string body;
    std::string printed;  // what follows the time on the line
};

TEST_F(Listen, PrintsEachRequestOnOneLineAndAnswers200) {
    const std::vector<SentRequest> rows = {
        {"tracker message", "POST", "/tracking_reference",
         R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})",
         R"(POST /tracking_reference {"openvr_class":3,"openvr_id":5,"openvr_role":1})"},
        {"no body, query kept", "GET", "/a/b?x=1&y=%20", "", "GET /a/b?x=1&y=%20"},
        {"line breaks escaped", "PUT", "/other", "one\ntwo\r\n", R"(PUT /other one\ntwo\r\n)"},
        {"delete", "DELETE", "/tracking_reference", "", "DELETE /tracking_reference"},
        {"C1 controls, as UTF-8 and as a lone byte", "POST", "/c1",
         "a\xc2\x9b"
         "31m b\x9b",
         R"(POST /c1 a\u009B31m b\x9B)"},
        {"escape sequence and DEL", "POST", "/c0", "\x1b[2Ja\x7f", R"(POST /c0 \x1B[2Ja\x7F)"},
        {"bidirectional override and isolate", "POST", "/bidi",
         "\xe2\x80\xae"
         "cba\xe2\x81\xa6",
         R"(POST /bidi \u202Ecba\u2066)"},
        {"zero-width characters", "POST", "/zero",
         "a\xe2\x80\x8b"
         "b\xef\xbb\xbf",
         R"(POST /zero a\u200Bb\uFEFF)"},
        {"the target escaped too", "GET", "/a\xc2\x9b\xe2\x80\x8f", "", R"(GET /a\u009B\u200F)"},
        {"Arabic letter mark, a bidirectional control", "POST", "/alm",
         "a\xd8\x9c"
         "b",
         R"(POST /alm a\u061Cb)"},
    };
    ASSERT_NO_FATAL_FAILURE(start({}));
    auto http = client();
    // The rows share one connection, so the service must also keep it open between requests. Row i
    // is expected on line i, with no further lines.
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const Headers type = row.method == "GET" || row.method == "DELETE"
                                 ? Headers{}
                                 : Headers{{"Content-Type", "application/json"}};
        const auto result = http->exchange(row.method, row.target, row.body, type);
        ASSERT_TRUE(result) << "no answer";
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "");
        ASSERT_TRUE(waitForLines(i + 1)) << process_->output();
        const auto printed = lines();
        ASSERT_EQ(printed.size(), i + 1) << process_->output();
        // The time takes 12 characters and a space follows, so the rest of the line begins at
        // index 13.
        EXPECT_TRUE(isClockTime(printed[i].substr(0, 12))) << printed[i];
        EXPECT_EQ(printed[i].substr(13), row.printed);
    }
    process_->signal(SIGTERM);
    expectCleanExit();
    // Counted again after the exit, to see that stopping printed nothing more.
    EXPECT_EQ(lines().size(), rows.size());
}

TEST_F(Listen, VerboseAddsTheHeadersOnIndentedLines) {
    ASSERT_NO_FATAL_FAILURE(start({"--verbose"}));
    ASSERT_TRUE(client()->exchange("POST", "/tracking_reference", "{}",
                                   {{"X-Drill", "seven"}, {"Content-Type", "application/json"}}));
    ASSERT_TRUE(waitForLines(2)) << process_->output();
    const std::string output = process_->output();
    const auto printed = lines();
    EXPECT_EQ(printed[0].substr(13), "POST /tracking_reference {}");
    // The line break in front and the one behind pin the whole line, its four spaces of indent
    // included; a header glued to the request line would not match.
    EXPECT_NE(output.find("\n    X-Drill: seven\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n    Content-Type: application/json\n"), std::string::npos) << output;
    // The client sent no header of this name, so it must not turn up among the printed ones.
    EXPECT_EQ(output.find("REMOTE_ADDR"), std::string::npos) << output;
}

TEST_F(Listen, JsonLineCarriesHeadersAndBody) {
    ASSERT_NO_FATAL_FAILURE(start({"--json"}));
    const std::string body = R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})";
    ASSERT_TRUE(client()->exchange("POST", "/tracking_reference", body,
                                   {{"X-Drill", "seven"}, {"Content-Type", "application/json"}}));
    ASSERT_TRUE(waitForLines(1)) << process_->output();
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 1u);
    auto line = nlohmann::json::parse(printed[0]);
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["target"], "/tracking_reference");
    // The body travels as a JSON string holding the text as sent, not as a nested object, although
    // this body happens to be JSON itself.
    EXPECT_EQ(line["body"], body);
    EXPECT_TRUE(isClockTime(line["time"])) << line;
    ASSERT_TRUE(line["headers"].is_object()) << line;
    EXPECT_EQ(line["headers"]["Content-Type"], "application/json") << line;
    EXPECT_EQ(line["headers"]["X-Drill"], "seven") << line;
    EXPECT_FALSE(line["headers"].contains("REMOTE_ADDR")) << line;
}

// JSON lets these through raw inside a string, and a terminal showing the line would obey them:
// they are written as \uNNNN, which JSON reads back as the same text.
TEST_F(Listen, JsonLineEscapesWhatATerminalWouldObey) {
    struct Row {
        const char* name;
        std::string body;
        std::string written;                             // the body member as the line writes it
        std::optional<std::string> read = std::nullopt;  // what a JSON reader gets, if not `body`
    };
    const std::vector<Row> rows = {
        {"right-to-left override",
         "\xe2\x80\xae"
         "cba",
         R"("body":"\u202Ecba")"},
        {"isolate and zero-width characters",
         "a\xe2\x81\xa6\xe2\x80\x8b"
         "b\xef\xbb\xbf",
         R"("body":"a\u2066\u200Bb\uFEFF")"},
        {"C1 control and DEL",
         "a\xc2\x9b"
         "31m\x7f",
         R"("body":"a\u009B31m\u007F")"},
        {"Arabic letter mark, a bidirectional control",
         "a\xd8\x9c"
         "b",
         R"("body":"a\u061Cb")"},
        {"bytes that are no UTF-8", "a\xff\xfe", R"("body":"a\uFFFD\uFFFD")",
         "a\xef\xbf\xbd\xef\xbf\xbd"},
    };
    ASSERT_NO_FATAL_FAILURE(start({"--json"}));
    auto http = client();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(http->exchange("POST", "/tracking_reference", row.body,
                                   {{"Content-Type", "application/json"}}));
        ASSERT_TRUE(waitForLines(i + 1)) << process_->output();
        const std::string printed = lines()[i];
        // Looks at the raw line, because parsing would hide the difference: a parser returns the
        // same text whether a character was escaped or written as it is.
        EXPECT_NE(printed.find(row.written), std::string::npos) << printed;
        // Reading the line back gives the sent bytes, except where they were not UTF-8. There each
        // bad byte has become U+FFFD, so "a\xff\xfe" reads as an "a" and two replacement
        // characters.
        EXPECT_EQ(nlohmann::json::parse(printed)["body"], row.read.value_or(row.body));
    }
}

struct Answer {
    std::vector<std::string> arguments;
    int status;
    std::string location;
};

TEST_F(Listen, AnswersAsAsked) {
    // A redirect without a status is answered 302, and one with 307 keeps it. An empty location
    // means that the answer must carry no Location header.
    const std::vector<Answer> rows = {
        {{"--status", "500"}, 500, ""},
        {{"--status", "204"}, 204, ""},
        {{"--redirect", "http://127.0.0.1:9/elsewhere"}, 302, "http://127.0.0.1:9/elsewhere"},
        {{"--status", "307", "--redirect", "/moved"}, 307, "/moved"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        ASSERT_NO_FATAL_FAILURE(start(row.arguments));
        const auto result = client()->exchange("POST", "/tracking_reference", "{}",
                                               {{"Content-Type", "application/json"}});
        ASSERT_TRUE(result) << "no answer";
        EXPECT_EQ(result->status, row.status);
        EXPECT_EQ(result->header("Location"), row.location);
        process_->signal(SIGTERM);
        expectCleanExit();
    }
}

TEST_F(Listen, CountStopsAfterThatManyAnswers) {
    ASSERT_NO_FATAL_FAILURE(start({"--count", "2"}));
    // Both requests use this one connection. The second one reaches the count and still has to be
    // answered before the service goes; no signal is sent, so the count alone must end it.
    auto http = client();
    for (int i = 0; i < 2; ++i) {
        const auto result = http->exchange("POST", "/tracking_reference", "{}");
        ASSERT_TRUE(result) << "request " << i << ": no answer";
        EXPECT_EQ(result->status, 200);
    }
    expectCleanExit();
    EXPECT_EQ(lines().size(), 2u) << process_->output();
}

struct HeldStop {
    const char* name;
    std::vector<std::string> arguments;
    int signal;  // 0: none, --count stops it
};

TEST_F(Listen, HeldRequestGetsNoAnswerAndDoesNotBlockTheStop) {
    const std::vector<HeldStop> rows = {
        {"SIGTERM", {"--hang"}, SIGTERM},
        {"SIGINT", {"--hang"}, SIGINT},
        {"--count", {"--hang", "--count", "1"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(start(row.arguments));
        auto http = client();
        // exchange() blocks until an answer comes or 30 s pass, so it needs a thread of its own
        // while the test stops the service. The future waits for that thread when destroyed, and
        // `http` is declared before it, so the client outlives its use.
        auto held = std::async(std::launch::async,
                               [&] { return http->exchange("POST", "/tracking_reference", "{}"); });
        // The printed line shows that the request was read and is being held. Stopping sooner
        // might test a service that had not seen it yet.
        ASSERT_TRUE(waitForLines(1)) << process_->output();
        if (row.signal != 0) {
            process_->signal(row.signal);
        }
        expectCleanExit();
        // Ten seconds is less than the 30 s after which exchange() gives up by itself. The client
        // is meant to be released by the connection closing.
        ASSERT_EQ(held.wait_for(seconds(10)), std::future_status::ready) << "client still waits";
        const auto result = held.get();
        EXPECT_FALSE(result) << "answered " << result->status;
    }
}

// A listening socket of the test's own on a free port of 127.0.0.1.
class Blocker {
  public:
    // Binds to port 0 and then asks getsockname which port the system chose. The socket must
    // really listen, since it stands for another program that serves on the port.
    Blocker() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot set up the blocking socket";
        }
        port_ = ntohs(address.sin_port);
    }
    Blocker(const Blocker&) = delete;
    Blocker& operator=(const Blocker&) = delete;
    ~Blocker() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = -1;
};

TEST_F(Listen, PortInUseExitsTwoSayingSo) {
    Blocker socketOfItsOwn;
    // SO_REUSEPORT would let a second listener share the first one's port.
    ASSERT_NO_FATAL_FAILURE(start({}));
    // The port is tried once when held by an ordinary socket and once when held by the listener
    // started above, since sharing a port depends on the options of both sockets.
    for (const int taken : {socketOfItsOwn.port(), port_}) {
        const std::string port = std::to_string(taken);
        SCOPED_TRACE(taken == port_ ? "another trackref-listen" : "a plain listening socket");
        // Started directly and not through start(), which would wait for a listening line that
        // must not come.
        ChildProcess second("trackref-listen", {"--port", port}, Environment{}, dir_.path());
        ASSERT_TRUE(second.waitForExit(seconds(10))) << "it listens on a port in use";
        EXPECT_EQ(second.exitCode(), 2);
        // The whole error output is compared, so a listening line before the message would fail as
        // well.
        EXPECT_EQ(second.errors(), "trackref-listen: port " + port + " on 127.0.0.1 is in use\n");
        EXPECT_EQ(second.output(), "");
    }
}

struct CommandLine {
    std::vector<std::string> arguments;
    int exitCode;
    bool usageOnOutput;
};

TEST_F(Listen, HelpAndBadArguments) {
    const std::vector<CommandLine> rows = {
        {{"--help"}, 0, true},
        {{"--bogus"}, 2, false},
        {{"--port", "x"}, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        ChildProcess run("trackref-listen", row.arguments, Environment{}, dir_.path());
        ASSERT_TRUE(run.waitForExit(seconds(10)));
        EXPECT_EQ(run.exitCode(), row.exitCode);
        // Help that was asked for belongs on standard output. After a bad argument the usage goes
        // to standard error, and standard output must stay empty for whatever reads it.
        const std::string usageOn = row.usageOnOutput ? run.output() : run.errors();
        EXPECT_NE(usageOn.find("Usage: trackref-listen"), std::string::npos) << usageOn;
        if (!row.usageOnOutput) {
            EXPECT_EQ(run.output(), "");
        }
    }
}

// Its usage, and each request as it prints one: a listener that cannot print it stops, rather
// than serve on with nothing shown (nor shown in a file of its recording), or die of the signal
// of a pipe whose reader has gone.
TEST_F(Listen, OutputThatCannotBeWrittenIsAFailedExit) {
    struct Output {
        const char* name;
        StandardOutput kind;
    };
    const std::string cannotWrite = "trackref-listen: cannot write to standard output\n";
    const std::vector<std::vector<std::string>> serving = {
        {}, {"--json"}, {"--verbose"}, {"--record"}};
    // A closed standard output is a case of its own: a newly opened file gets the lowest free
    // descriptor, which may then be number 1, and printed lines would end up in that file.
    for (const Output output :
         {Output{"/dev/full", StandardOutput::kFull}, Output{"closed", StandardOutput::kClosed},
          Output{"a pipe with no reader", StandardOutput::kPipeWithNoReader}}) {
        SCOPED_TRACE(output.name);
        {
            ChildProcess help("trackref-listen", {"--help"}, Environment{}, dir_.path(),
                              output.kind);
            ASSERT_TRUE(help.waitForExit(seconds(10)));
            EXPECT_EQ(help.exitCode(), 1);
            EXPECT_EQ(help.errors(), cannotWrite);
        }
        // Taken by copy because --record gets its folder appended below. The folder is new for
        // each run, as the service accepts only an empty one.
        for (std::vector<std::string> arguments : serving) {
            SCOPED_TRACE(testing::PrintToString(arguments));
            TempDir recording;
            if (arguments == std::vector<std::string>{"--record"}) {
                arguments.push_back(recording.path());
            }
            ASSERT_NO_FATAL_FAILURE(start(arguments, output.kind));
            RawClient client(port_);
            ASSERT_TRUE(client.connected());
            // Only sends and does not wait for an answer: what counts is that the service exits
            // once it cannot print the request.
            client.send(kPost);
            const bool stopped = process_->waitForExit(seconds(10));
            // A service that is still running is killed and waited for, so that the checks below
            // look at a process that has ended.
            if (!stopped) {
                process_->signal(SIGKILL);
                process_->waitForExit(seconds(10));
            }
            EXPECT_TRUE(stopped) << "still serving";
            EXPECT_EQ(process_->exitCode(), 1);
            const std::string errors = process_->errors();
            EXPECT_GE(errors.size(), cannotWrite.size());
            // The message has to be the last thing on standard error, after the listening line.
            // Taking the smaller of the two sizes keeps substr in range when there is less output
            // than the message is long.
            EXPECT_EQ(errors.substr(errors.size() - std::min(errors.size(), cannotWrite.size())),
                      cannotWrite)
                << errors;
            EXPECT_EQ(readFile(recording.file("connections.tsv")).find("POST"), std::string::npos);
        }
    }
}

// ---- Clients that try to make it keep too much or wait too long

/// Connections that each send the start of a request, then one header line every `every` until
/// `lines` have gone (leaving the head unfinished), noting when the service closes them.
class Tricklers {
  public:
    Tricklers(int port, int count, milliseconds every, int lines) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
            clients_.back()->send("POST /slow HTTP/1.1\r\n");
            closedAt_.emplace_back();
        }
        // Started last, when every client is connected and has its entry in closedAt_, because the
        // thread reads both lists from the start.
        thread_ = std::thread([this, every, lines] { trickle(every, lines); });
    }
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;
    ~Tricklers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex and followed by join(), as the thread uses the members until it
            // returns, and destroying a std::thread that was not joined ends the program. The
            // thread looks at the flag at least about every 50 ms.
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    /// Until each has sent `count` lines.
    bool waitForLines(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The request line sent by the constructor counts as the first, so waiting for 2 means
        // that one header line has gone out too.
        return changed_.wait_for(lock, 30s, [&] { return linesSent_ >= count; });
    }
    /// Until the service has closed every one of them, or `limit` has passed.
    bool waitUntilAllClosed(milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return closed_ == clients_.size(); });
    }
    /// Whether any of them received a byte.
    bool anyAnswered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }

  private:
    void trickle(milliseconds every, int lines) {
        // Each due time is computed from this start and not from the previous line, so slow sends
        // do not add up to a drift.
        const auto started = Clock::now();
        // Does not end with the last line but keeps watching for closed connections until the
        // destructor stops it. With 10 lines every 2 s, header lines go out at 2, 4 and so on up
        // to 18 s, and the blank line that would end the head is never sent.
        for (int line = 1;; ++line) {
            if (!watchUntil(started + every * line)) {
                return;
            }
            if (line < lines) {
                const std::string text = "X-Slow-" + std::to_string(line) + ": 1\r\n";
                // The result of the send is ignored, since the service may have closed some of
                // these connections already. MSG_NOSIGNAL keeps that from raising SIGPIPE.
                for (auto& client : clients_) {
                    ::send(client->fd(), text.data(), text.size(), MSG_NOSIGNAL);
                }
                std::lock_guard<std::mutex> lock(mutex_);
                linesSent_ = line + 1;
            }
            changed_.notify_all();
        }
    }

    /// Notes the connections that the service closes until `until`; false once stopping.
    bool watchUntil(Clock::time_point until) {
        for (;;) {
            // Built anew each round from the connections still open. One that has closed stays
            // readable for good, so leaving it in would make poll return at once every time.
            // `open` maps a place in `watched` back to the client's index.
            std::vector<pollfd> watched;
            std::vector<size_t> open;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) {
                    return false;
                }
                for (size_t i = 0; i < clients_.size(); ++i) {
                    if (!closedAt_[i]) {
                        watched.push_back({clients_[i]->fd(), POLLIN, 0});
                        open.push_back(i);
                    }
                }
            }
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            // The time for the next line has come, which is the normal way out.
            if (left.count() <= 0) {
                return true;
            }
            // Short waits, so that a stop is seen soon.
            const int wait = static_cast<int>(std::min<long long>(left.count(), 50));
            // With no connection left, poll has nothing to watch and just sleeps for `wait`, so
            // the loop does not spin.
            if (poll(watched.data(), watched.size(), wait) <= 0) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t k = 0; k < watched.size(); ++k) {
                if (watched[k].revents == 0) {
                    continue;
                }
                char byte;
                // Does not block, as poll has just reported this socket. A byte read is part of an
                // answer; an end or an error counts as closed. A connection that was answered
                // stays watched until it closes.
                if (recv(watched[k].fd, &byte, 1, 0) > 0) {
                    answered_ = true;
                } else {
                    closedAt_[open[k]] = Clock::now();
                    ++closed_;
                }
            }
            changed_.notify_all();
        }
    }

    std::vector<std::unique_ptr<RawClient>> clients_;
    // Guards the members that both threads use: closedAt_, closed_, linesSent_, answered_ and
    // stopping_. The list of clients needs no lock, because it does not change once the thread
    // runs.
    std::mutex mutex_;
    std::condition_variable changed_;
    // One entry per client, in the same order, and empty while the connection is open. closed_
    // counts the filled entries, so that waiting for all of them is a single comparison.
    std::vector<std::optional<Clock::time_point>> closedAt_;
    size_t closed_ = 0;
    // Starts at 1 for the request line that the constructor has sent.
    int linesSent_ = 1;
    bool answered_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

/// Connections that are opened and then say nothing.
class IdleConnections {
  public:
    IdleConnections(int port, int count) {
        const sockaddr_in address = loopback(port);
        for (int i = 0; i < count; ++i) {
            // Being non-blocking, connect returns at once and the attempts proceed together; one
            // after another, 10,000 of them could take long. waitUntilConnected() waits for them
            // to complete.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                // Usually means that the process has run out of descriptors. Nothing is reported
                // here; the test compares opened() with the number it asked for.
                break;
            }
            fds_.push_back(fd);
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
    }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;
    ~IdleConnections() {
        for (const int fd : fds_) {
            close(fd);
        }
    }

    size_t opened() const { return fds_.size(); }
    /// Until every connection attempt has been taken in, or `limit` has passed.
    bool waitUntilConnected(milliseconds limit) {
        const auto until = Clock::now() + limit;
        std::vector<pollfd> pending;
        for (const int fd : fds_) {
            // A socket becomes writable when its connect has finished, so POLLOUT is what to wait
            // for.
            pending.push_back({fd, POLLOUT, 0});
        }
        while (!pending.empty()) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            poll(pending.data(), pending.size(), static_cast<int>(left.count()));
            // Finished attempts leave the list. If they stayed, poll would return at once for them
            // instead of waiting for the others. The time left is computed anew each round, so
            // `limit` covers them all together.
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [](const pollfd& fd) { return fd.revents != 0; }),
                          pending.end());
        }
        return true;
    }

  private:
    std::vector<int> fds_;
};

/// Lets this process hold `count` descriptors and more; false when the system allows fewer.
bool allowDescriptors(rlim_t count) {
    rlimit limit{};
    // The soft limit can be raised as far as the hard one without privileges, so a lower hard
    // limit is the end of it.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < count) {
        return false;
    }
    // Taking the larger value avoids lowering a limit that is already higher. The change lasts for
    // the rest of the test program, and child processes inherit it.
    limit.rlim_cur = std::max(limit.rlim_cur, count);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

enum class Crowd { kTrickling, kIdle };

struct Others {
    const char* name;
    Crowd crowd;
    int count;
    int signal;
    /// Far less than a service that waited for them would take: the 2 s between two lines of a
    /// trickle; an idle connection's read deadline, 5 s.
    milliseconds answeredWithin;
};

TEST_F(Listen, AnswersAndStopsWhateverOtherClientsDo) {
    const std::vector<Others> rows = {
        {"14 clients trickling a header line every 2 s, then SIGTERM", Crowd::kTrickling, 14,
         SIGTERM, 1500ms},
        {"3 clients trickling a header line every 2 s, then SIGINT", Crowd::kTrickling, 3, SIGINT,
         1500ms},
        // Under ThreadSanitizer on two busy cores a look at 10,000 connections took 2 s.
        {"10,000 idle connections, then SIGTERM", Crowd::kIdle, 10000, SIGTERM, 4000ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The 256 on top leave room for this process's other files and sockets. It runs before
        // start(), so a service started afterwards can inherit the raised limit.
        if (row.crowd == Crowd::kIdle && !allowDescriptors(static_cast<rlim_t>(row.count) + 256)) {
            ADD_FAILURE() << "this system lets a process hold fewer than " << row.count + 256
                          << " descriptors";
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(start({}));
        // Both pointers live until the end of the row, so the crowd is still connected while the
        // service answers and while it stops.
        std::unique_ptr<Tricklers> tricklers;
        std::unique_ptr<IdleConnections> idle;
        if (row.crowd == Crowd::kTrickling) {
            tricklers = std::make_unique<Tricklers>(port_, row.count, 2000ms, 10);
            // Into their head by then, wherever the service has taken them.
            ASSERT_TRUE(tricklers->waitForLines(2));
        } else {
            // These clients send nothing, so the service gets no request from them and has no
            // reason to print a line.
            idle = std::make_unique<IdleConnections>(port_, row.count);
            ASSERT_EQ(idle->opened(), static_cast<size_t>(row.count));
            ASSERT_TRUE(idle->waitUntilConnected(30s)) << "not every connection was taken in";
        }

        // Taken before the client connects, so the measured time includes the wait to be accepted
        // behind all the others.
        const auto asked = Clock::now();
        const auto result = client()->exchange("POST", "/tracking_reference", "{}");
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
        ASSERT_TRUE(result) << "no answer";
        EXPECT_EQ(result->status, 200);
        EXPECT_LT(took, row.answeredWithin) << "the answer waited for the other clients";
        ASSERT_TRUE(waitForLines(1)) << process_->output();
        EXPECT_EQ(lines().back().substr(13), "POST /tracking_reference {}");

        process_->signal(row.signal);
        expectCleanExit(1000ms);
    }
}

enum class Sent {
    kAtOnce,    // the whole request in one go
    kStreamed,  // its head, then 1 GiB of body as fast as the service takes it
    kChunked,   // its head, then 1 GiB of body in chunks, never declared
    kTrickled,  // a header line every 2 s, the head never finished within 20 s
};

struct Oversized {
    const char* name;
    Sent sent;
    size_t length;  // kAtOnce: of the whole request
    int status;     // 0: the connection is closed without an answer
};

/// A POST of exactly `length` bytes, head and body, its body's length written in five digits.
std::string postOfLength(size_t length) {
    const auto head = [](size_t body) {
        return "POST /big HTTP/1.1\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
    };
    // The head has the same size for any body length of five digits, so 10000 can stand in for it.
    // For 65536 bytes in all, the head takes 45 and the body 65491, which has five digits as
    // assumed. This holds for bodies of 10000 to 99999 bytes.
    const size_t body = length - head(10000).size();
    return head(body) + std::string(body, 'b');
}

/// Sends `head`, then 1 GiB in blocks, until all is sent, the service refuses more, or `stop`.
void sendHuge(int fd, const std::string& head, bool chunked, const std::atomic<bool>& stop) {
    const std::string block(1 << 20, 'b');
    // A chunk begins with its size in hexadecimal: 100000 is 1,048,576, the size of the block. If
    // one changes, so must the other. The empty chunk that would end the body is never sent.
    const std::string chunk = chunked ? "100000\r\n" + block + "\r\n" : block;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
        return;
    }
    // 1024 blocks of 1 MiB make 1,073,741,824 bytes, the Content-Length declared for the unchunked
    // case.
    for (int i = 0; i < 1024 && !stop; ++i) {
        for (size_t sent = 0; sent < chunk.size() && !stop;) {
            pollfd writable{fd, POLLOUT, 0};
            // Waits 50 ms at most, so that `stop` is noticed even when the service takes nothing
            // more.
            if (poll(&writable, 1, 50) <= 0) {
                continue;
            }
            // Writable means room for some bytes, not for the whole block. Without MSG_DONTWAIT
            // the call would block until all of it was taken and could not react to `stop`.
            const ssize_t wrote =
                ::send(fd, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The three excepted errors are temporary and lead to another try. Any other means
            // that the connection is gone, as it may be once the service has refused the request.
            if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            // A failed attempt returns -1 and must count as nothing sent; converted to size_t
            // directly, it would move `sent` one byte back.
            sent += static_cast<size_t>(std::max<ssize_t>(wrote, 0));
        }
    }
}

TEST_F(Listen, KeepsNoMoreOfARequestThanItsBoundAndWaitsNoLongerThanItsDeadline) {
    const std::vector<Oversized> rows = {
        {"a request of exactly the bound", Sent::kAtOnce, kRequestBound, 200},
        {"one byte more", Sent::kAtOnce, kRequestBound + 1, 413},
        {"a 1 GiB body, declared", Sent::kStreamed, 0, 413},
        {"a 1 GiB body in chunks", Sent::kChunked, 0, 413},
        {"a head that trickles a line every 2 s", Sent::kTrickled, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(start({}));
        // The high-water mark never falls, so the growth between two readings also shows memory
        // that was used for a moment and then released.
        const long residentBefore = residentHighWaterKb(process_->pid());
        if (row.sent == Sent::kTrickled) {
            Tricklers trickler(port_, 1, 2000ms, 10);
            // Allows 5 s for the deadline and 5 s to spare. The head is still unfinished by then,
            // since its lines go on until 18 s.
            EXPECT_TRUE(trickler.waitUntilAllClosed(kReadDeadline + 5s))
                << "still open: it waits for a head that takes 20 s";
            EXPECT_FALSE(trickler.anyAnswered());
        } else {
            RawClient sender(port_);
            ASSERT_TRUE(sender.connected());
            std::atomic<bool> stop{false};
            // Sending has a thread of its own because the refusal may come long before the body is
            // through: a client that first sent everything could not read the answer in the
            // meantime.
            std::thread sending([&] {
                if (row.sent == Sent::kAtOnce) {
                    const std::string post = postOfLength(row.length);
                    ::send(sender.fd(), post.data(), post.size(), MSG_NOSIGNAL);
                } else {
                    const bool chunked = row.sent == Sent::kChunked;
                    sendHuge(sender.fd(),
                             chunked ? "POST /big HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     : "POST /big HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n",
                             chunked, stop);
                }
            });
            const auto result = sender.answer(60s);
            // The order matters: the flag first, or join() could wait for the rest of the
            // gigabyte; then join() before the ASSERT, which may return from the test, because
            // destroying a thread that is still joinable ends the program.
            stop = true;
            sending.join();
            ASSERT_TRUE(result) << "no answer";
            EXPECT_EQ(result->status, row.status);
        }
        const long residentAfter = residentHighWaterKb(process_->pid());
        std::cout << "peak resident memory: " << residentBefore << " kB before, " << residentAfter
                  << " kB after\n";
        // 8 MiB leaves room for ordinary growth, yet is far below the 1 GiB that a service keeping
        // the body would need.
        EXPECT_LT(residentAfter - residentBefore, 8 * 1024) << "kB more at its peak";
        const bool printed = row.status == 200;
        // A refused request must leave no line. The message shows just the first 200 characters,
        // because the accepted row prints a body of about 64 KiB.
        EXPECT_EQ(lines().size(), printed ? 1u : 0u) << process_->output().substr(0, 200);

        // Having refused or dropped one client, the service must still serve another.
        const auto next = client()->exchange("POST", "/tracking_reference", "{}");
        ASSERT_TRUE(next) << "no answer to the next client";
        EXPECT_EQ(next->status, 200);
        process_->signal(SIGTERM);
        expectCleanExit(1000ms);
    }
}

// ---- --record: every byte of each connection

std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(text)) {
        std::vector<std::string> fields;
        size_t from = 0;
        // Collects the fields that end in a tab; the last one has none and is added after the
        // loop. Empty fields are kept, so "a\t\tb" gives three, and an empty line gives one.
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

// Adds a recording to the fixture, kept in a folder apart from the one the process runs in,
// because --record demands that its folder be empty.
class Record : public Listen {
  protected:
    void startRecording(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.end(), {"--record", into_.path()});
        start(arguments);
    }

    /// Stops it and waits for its clean exit; the files are complete then.
    void stop() {
        process_->signal(SIGTERM);
        ASSERT_TRUE(process_->waitForExit(seconds(10)));
        EXPECT_EQ(process_->exitCode(), 0) << process_->errors();
    }

    /// The connections.tsv rows without their times, which no test can know.
    std::vector<std::vector<std::string>> connections() const {
        auto rows = tsvRows(readFile(into_.file("connections.tsv")));
        for (auto& row : rows) {
            // A row of any other length is left as it is and so fails the comparison. "-" and
            // "refused" stay, since they tell how a connection ended: "1, 12, 40, 167, 2" becomes
            // "1, t, closed, 167, 2", while a "-" in third place is kept.
            if (row.size() == 5) {
                row[1] = "t";
                if (row[2] != "-" && row[2] != "refused") {
                    row[2] = "closed";
                }
            }
        }
        return rows;
    }
    std::string bytesOf(int connection) const {
        return readFile(into_.file("connection-" + std::to_string(connection) + ".bytes"));
    }
    /// Until it has noted `count` ended connections.
    bool waitForEnded(size_t count) const {
        // A row is written when its connection ends, so the number of rows tells how many have
        // ended. Connections that are still open do not count.
        return waitUntil(
            [&] { return tsvRows(readFile(into_.file("connections.tsv"))).size() >= count; },
            seconds(10));
    }

    TempDir into_;
};

TEST_F(Record, KeepsEveryByteOfEachConnectionAndAnswersEachWholeRequest) {
    startRecording();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    RawClient first(port_);
    ASSERT_TRUE(first.connected());
    // A request in two pieces, answered once whole; then a second one on the same connection.
    first.send(kPost.substr(0, 30));
    // The cut at 30 falls right after "HTTP/", inside the request line, so the first piece alone
    // is not even a whole line.
    first.send(kPost.substr(30));
    EXPECT_EQ(first.receive(ok.size(), seconds(10)), ok);
    first.send("GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first.receive(ok.size(), seconds(10)), ok);
    first.closeNow();
    // Waits for the row before opening the next connection, which keeps the order of the rows
    // predictable: they are added as connections end, not as they begin.
    ASSERT_TRUE(waitForEnded(1));

    RawClient second(port_);
    ASSERT_TRUE(second.connected());
    // Declares 10 bytes of body but sends 3. The bytes must be kept although the request never
    // becomes whole and so counts as 0.
    const std::string partial = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
    second.send(partial);
    second.closeNow();
    ASSERT_TRUE(waitForEnded(2));

    RawClient third(port_);  // still open at the stop
    ASSERT_TRUE(third.connected());
    third.send("GE");
    stop();

    // The 19 is the length of "GET /x HTTP/1.1" with its two line ends, which followed the POST on
    // the first connection. The third row appears only through the stop, so its closing time is
    // "-".
    const std::vector<std::vector<std::string>> expected = {
        {"1", "t", "closed", std::to_string(kPost.size() + 19), "2"},
        {"2", "t", "closed", std::to_string(partial.size()), "0"},
        {"3", "t", "-", "2", "0"},
    };
    EXPECT_EQ(connections(), expected);
    EXPECT_EQ(bytesOf(1), kPost + "GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bytesOf(2), partial);
    EXPECT_EQ(bytesOf(3), "GE");
}

TEST_F(Record, AnswersAsToldOrNotAtAll) {
    struct Row {
        const char* answer;
        std::vector<std::string> arguments;
        std::string response;
    };
    const std::vector<Row> rows = {
        {"ok", {}, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"redirect",
         {"--status", "307", "--redirect", "/moved"},
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n"},
        {"hang", {"--hang"}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Each run records into an empty folder.
        for (const auto& file : std::filesystem::directory_iterator(into_.path())) {
            // The names repeat from run to run, as the numbering of connections starts at 1 each
            // time.
            std::filesystem::remove(file);
        }
        startRecording(row.arguments);
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        client.send(kPost);
        // A hanging service is given a moment to show that it sends nothing.
        const auto limit = row.response.empty() ? milliseconds(300) : seconds(10);
        // Where nothing is expected it still asks for one byte, because receive(0) would return at
        // once and prove nothing. A stray byte within the 300 ms would then differ from the empty
        // response.
        EXPECT_EQ(client.receive(std::max<size_t>(row.response.size(), 1), limit), row.response);
        // The service leaves the connection open, both after an answer and while it holds the
        // request.
        EXPECT_FALSE(client.closedByPeer());
        stop();
        EXPECT_EQ(bytesOf(1), kPost);
    }
}

TEST_F(Record, DropsAConnectionWhoseRequestCannotBeFramed) {
    startRecording();
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    // A length that is not a number leaves no way to tell where the body ends or where another
    // request begins.
    const std::string bad = "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\nabcdefghij";
    client.send(bad);
    EXPECT_EQ(client.receive(1, seconds(10)), "");
    // An empty result above could also come from running out of time. This check makes sure that
    // the service closed the connection.
    EXPECT_TRUE(client.closedByPeer());
    stop();
    EXPECT_EQ(connections(), (std::vector<std::vector<std::string>>{
                                 {"1", "t", "refused", std::to_string(bad.size()), "0"}}));
    EXPECT_EQ(bytesOf(1), bad);
    EXPECT_NE(process_->errors().find("connection 1: cannot frame a request, dropped"),
              std::string::npos)
        << process_->errors();
}

// A link planted where the recording is about to make a file is neither written through nor
// replaced: the connection goes unrecorded, and says so. A link put in the place of the folder
// itself changes nothing: the recording goes on in the folder it began in.
TEST_F(Record, NeverWritesThroughALink) {
    struct Row {
        const char* name;
        /// Plants a link that leads into `linked`; gives the folder that holds the recording from
        /// then on.
        std::function<std::string(const std::string& into, const std::string& linked)> plant;
        bool recorded;  // whether the connection's bytes are kept
    };
    const std::vector<Row> rows = {
        {"a link planted at the name of a file it makes",
         [](const std::string& into, const std::string& linked) {
             // The first connection is numbered 1, so this is the name its bytes would be written
             // under. The link points to an existing file, whose text would show any write.
             std::filesystem::create_symlink(linked + "/target", into + "/connection-1.bytes");
             return into;
         },
         false},
        {"its folder swapped for a link while it records",
         [](const std::string& into, const std::string& linked) {
             const std::string moved = std::filesystem::path(linked).parent_path() / "moved";
             // The rename has to come first, since the link takes over the name. The folder that
             // the service already holds open is the same one under its new name, so the recording
             // is looked for there.
             std::filesystem::rename(into, moved);
             std::filesystem::create_directory_symlink(linked, into);
             return moved;
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir recording;
        const std::string into = recording.file("into");
        std::filesystem::create_directory(into);
        const std::string linked = recording.file("linked");
        std::filesystem::create_directory(linked);
        const std::string target = recording.write("linked/target", "kept");
        start({"--record", into});
        const std::string held = row.plant(into, linked);
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        client.send(kPost);
        // The client is answered in both rows: failing to record a connection must not keep it
        // from being served.
        EXPECT_FALSE(client.receive(1, seconds(10)).empty()) << "not answered";
        client.closeNow();
        ASSERT_TRUE(waitUntil(
            [&] { return tsvRows(readFile(held + "/connections.tsv")).size() == 1; }, seconds(10)))
            << "the connection is listed all the same";
        stop();
        EXPECT_EQ(readFile(target), "kept");
        // A count of one means that only the target file made above is in there.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(linked),
                                std::filesystem::directory_iterator()),
                  1)
            << "a file made through the link";
        const std::string refusal =
            "trackref-listen: cannot create " + into + "/connection-1.bytes: File exists\n";
        // The refusal has to appear exactly when the bytes could not be kept, so one comparison
        // covers both rows.
        EXPECT_EQ(process_->errors().find(refusal) != std::string::npos, !row.recorded)
            << process_->errors();
        if (row.recorded) {
            EXPECT_EQ(readFile(held + "/connection-1.bytes"), kPost);
        }
    }
}

TEST(RecordCommandLine, RefusesBadArgumentsWithAReason) {
    struct Row {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Holds the folders that must be refused: one with an older recording, one with a planted
    // link, and a link to an empty folder. That last one leads to a folder that would do, so being
    // a link is the only reason to refuse it.
    TempDir dir;
    // An earlier recording, whose files the new one would mix with its own.
    const std::string earlier = dir.path() + "/earlier";
    std::filesystem::create_directory(earlier);
    const std::string olderBytes = dir.write("earlier/connection-3.bytes", "GET / HTTP/1.1");
    // A link planted in the folder, which the recording would write through.
    const std::string planted = dir.path() + "/planted";
    std::filesystem::create_directory(planted);
    const std::string target = dir.write("target", "kept");
    std::filesystem::create_symlink(target, planted + "/connections.tsv");
    // A link in the place of the folder, which could lead elsewhere once the recording has begun.
    const std::string linkedFolder = dir.path() + "/linked";
    std::filesystem::create_directory(dir.path() + "/empty");
    std::filesystem::create_directory_symlink(dir.path() + "/empty", linkedFolder);
    // Rows that get past the parsing add "--port 0", so that a busy default port cannot be what
    // stops the service.
    const std::vector<Row> rows = {
        {{"--record"}, "--record needs a value"},
        {{"--record", ""}, "--record needs a folder"},
        {{"--record", dir.path() + "/missing", "--port", "0"},
         "cannot write in " + dir.path() + "/missing"},
        {{"--record", earlier, "--port", "0"},
         earlier + " is not empty: --record needs an empty folder"},
        {{"--record", planted, "--port", "0"},
         planted + " is not empty: --record needs an empty folder"},
        {{"--record", linkedFolder, "--port", "0"},
         linkedFolder + " is a link: --record needs the folder itself"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        TempDir output;
        ChildProcess process("trackref-listen", row.arguments, Environment{}, output.path());
        ASSERT_TRUE(process.waitForExit(seconds(10)));
        EXPECT_EQ(process.exitCode(), 2);
        // Searching backwards from position 0 finds the text only at the very start, so the reason
        // must come first. What follows it, such as the usage after a bad argument, is left open.
        EXPECT_EQ(process.errors().rfind("trackref-listen: " + row.reason + "\n", 0), 0u)
            << process.errors();
    }
    // A refused start must leave everything as it was: the older recording, the file behind the
    // link, and the number of files in the folder.
    EXPECT_EQ(readFile(olderBytes), "GET / HTTP/1.1");
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(earlier),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace e2e
