// trackref-listen run as a process, with httplib's client on the other end.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "process.h"

namespace e2e {
namespace {

using std::chrono::seconds;

// Both the search text and the length to cut off: what follows it on the line is the port.
const std::string kListening = "trackref-listen: listening on 127.0.0.1:";

// "16:42:07.123". Not std::regex: with it, GCC 12 under -fsanitize=address warns falsely.
bool isClockTime(const std::string& text) {
    const std::string shape = "00:00:00.000";
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape stands for any digit, and other characters must match exactly.
        // "16:42:7.1234" has the right length but fails at index 7, where '.' stands in place of a
        // digit. Ranges are not checked.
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
    // Text after the last newline is dropped: "a\nb\nc" gives "a" and "b".
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Runs one listener at a time for a test. start() has to succeed before client(), lines() or
// expectCleanExit() is used, since they rely on process_ and port_. Its assertions return only
// from start() itself, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
class Listen : public ::testing::Test {
  protected:
    /// Starts trackref-listen on a free port with `arguments` and waits for its listening line.
    void start(std::vector<std::string> arguments) {
        // Port 0 lets the system choose, so tests do not compete for a fixed port; the real number
        // is read back from the listening line.
        arguments.insert(arguments.end(), {"--port", "0"});
        process_ = std::make_unique<ChildProcess>("trackref-listen", arguments, Environment{},
                                                  dir_.path());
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
        // listeningLine gives an empty string both before the line appears and while it lacks its
        // newline, so this wait ends only on a complete line.
        ASSERT_TRUE(waitUntil([&] { return !listeningLine().empty(); }, seconds(10)))
            << process_->errors();
        const std::string port = listeningLine().substr(kListening.size());
        ASSERT_FALSE(port.empty()) << process_->errors();
        // std::stoi throws when there is no number and ignores trailing text after one, so the
        // port is checked to be all digits first.
        ASSERT_TRUE(std::all_of(port.begin(), port.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) << port;
        port_ = std::stoi(port);
    }

    std::unique_ptr<httplib::Client> client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client->set_connection_timeout(seconds(5));
        // Longer than the 10 second waits, so that a held client normally stops waiting because
        // its connection closed and not because its own read timed out.
        client->set_read_timeout(seconds(30));
        client->set_write_timeout(seconds(5));
        return client;
    }

    std::vector<std::string> lines() const { return linesOf(process_->output()); }

    // Returns as soon as at least `count` complete lines are there. A test that needs an exact
    // number has to compare it afterwards.
    bool waitForLines(size_t count) const {
        return waitUntil([&] { return lines().size() >= count; }, seconds(10));
    }

    // Does not stop the listener: the caller sends a signal first or relies on --count.
    void expectCleanExit() {
        if (!process_->waitForExit(seconds(10))) {
            process_->signal(SIGKILL);  // so that its clients stop waiting too
            FAIL() << "still running";
        }
        // A stop signal has to be turned into a normal exit with code 0; a process killed by the
        // signal fails these checks.
        EXPECT_EQ(process_->exitCode(), 0) << process_->errors();
        EXPECT_EQ(process_->exitSignal(), -1);
    }

    // Declared before process_ and therefore destroyed after it, so the directory object outlives
    // the process object that was given its path.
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
    // The bodies sent hold real line breaks, while the raw strings expected hold a backslash and a
    // letter. The target is expected as sent, with %20 undecoded and the query in place.
    const std::vector<SentRequest> rows = {
        {"tracker message", "POST", "/tracking_reference",
         R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})",
         R"(POST /tracking_reference {"openvr_class":3,"openvr_id":5,"openvr_role":1})"},
        {"no body, query kept", "GET", "/a/b?x=1&y=%20", "", "GET /a/b?x=1&y=%20"},
        {"line breaks escaped", "PUT", "/other", "one\ntwo\r\n", R"(PUT /other one\ntwo\r\n)"},
        {"delete", "DELETE", "/tracking_reference", "", "DELETE /tracking_reference"},
    };
    ASSERT_NO_FATAL_FAILURE(start({}));
    auto http = client();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        httplib::Result result =
            row.method == "POST"  ? http->Post(row.target, row.body, "application/json")
            : row.method == "PUT" ? http->Put(row.target, row.body, "text/plain")
            : row.method == "GET" ? http->Get(row.target)
                                  : http->Delete(row.target);
        // Has to be fatal: a failed request leaves no response for the lines below to read through
        // `result`.
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "");
        // One listener serves all rows, so after request i there must be i + 1 lines. Waiting
        // first allows for output that arrives after the answer.
        ASSERT_TRUE(waitForLines(i + 1)) << process_->output();
        const auto printed = lines();
        ASSERT_EQ(printed.size(), i + 1) << process_->output();
        // The time fills characters 0 to 11 and a space is at 12, so the rest of the line starts
        // at 13.
        EXPECT_TRUE(isClockTime(printed[i].substr(0, 12))) << printed[i];
        EXPECT_EQ(printed[i].substr(13), row.printed);
    }
    process_->signal(SIGTERM);
    expectCleanExit();
    // Counted again after the exit, when a late extra line would show up too.
    EXPECT_EQ(lines().size(), rows.size());
}

TEST_F(Listen, VerboseAddsTheHeadersOnIndentedLines) {
    ASSERT_NO_FATAL_FAILURE(start({"--verbose"}));
    ASSERT_TRUE(
        client()->Post("/tracking_reference", {{"X-Drill", "seven"}}, "{}", "application/json"));
    ASSERT_TRUE(waitForLines(2)) << process_->output();
    const std::string output = process_->output();
    const auto printed = lines();
    EXPECT_EQ(printed[0].substr(13), "POST /tracking_reference {}");
    // The leading newline and four spaces tie the match to the start of an indented line, so the
    // same text inside a body would not do.
    EXPECT_NE(output.find("\n    X-Drill: seven\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n    Content-Type: application/json\n"), std::string::npos) << output;
    // REMOTE_ADDR is one of the entries httplib's server adds to a request's headers; the client
    // never sent it.
    EXPECT_EQ(output.find("REMOTE_ADDR"), std::string::npos) << output;
}

TEST_F(Listen, JsonLineCarriesHeadersAndBody) {
    ASSERT_NO_FATAL_FAILURE(start({"--json"}));
    const std::string body = R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})";
    ASSERT_TRUE(
        client()->Post("/tracking_reference", {{"X-Drill", "seven"}}, body, "application/json"));
    ASSERT_TRUE(waitForLines(1)) << process_->output();
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 1u);
    // Parsing throws on malformed JSON, which fails the test. Members are then looked up by name,
    // so their order on the line is not checked.
    auto line = nlohmann::json::parse(printed[0]);
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["target"], "/tracking_reference");
    EXPECT_EQ(line["body"], body);
    EXPECT_TRUE(isClockTime(line["time"])) << line;
    ASSERT_TRUE(line["headers"].is_object()) << line;
    EXPECT_EQ(line["headers"]["Content-Type"], "application/json") << line;
    EXPECT_EQ(line["headers"]["X-Drill"], "seven") << line;
    EXPECT_FALSE(line["headers"].contains("REMOTE_ADDR")) << line;
}

struct Answer {
    std::vector<std::string> arguments;
    int status;
    // Empty when no Location is expected, because get_header_value also returns an empty string
    // for an absent header.
    std::string location;
};

TEST_F(Listen, AnswersAsAsked) {
    const std::vector<Answer> rows = {
        {{"--status", "500"}, 500, ""},
        {{"--status", "204"}, 204, ""},
        {{"--redirect", "http://127.0.0.1:9/elsewhere"}, 302, "http://127.0.0.1:9/elsewhere"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        // The answer is fixed by the command line, so each row needs its own listener. The one
        // before has already been stopped at the end of its row.
        ASSERT_NO_FATAL_FAILURE(start(row.arguments));
        auto http = client();
        // httplib's client does not follow redirects by default, so the 302 itself comes back and
        // nothing contacts the address in Location.
        const auto result = http->Post("/tracking_reference", "{}", "application/json");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, row.status);
        EXPECT_EQ(result->get_header_value("Location"), row.location);
        process_->signal(SIGTERM);
        expectCleanExit();
    }
}

TEST_F(Listen, CountStopsAfterThatManyAnswers) {
    ASSERT_NO_FATAL_FAILURE(start({"--count", "2"}));
    auto http = client();
    for (int i = 0; i < 2; ++i) {
        const auto result = http->Post("/tracking_reference", "{}", "application/json");
        ASSERT_TRUE(result) << "request " << i << ": " << httplib::to_string(result.error());
        // The second answer has to arrive in full as well: reaching the count must not cut off the
        // request that reaches it.
        EXPECT_EQ(result->status, 200);
    }
    // No signal is sent here; the count alone has to end the process.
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
        // The post blocks while the request is held, so it runs on its own thread. `held` is
        // declared after `http` and is destroyed first; its destructor waits for the thread, which
        // still uses the client.
        auto held = std::async(std::launch::async, [&] {
            return http->Post("/tracking_reference", "{}", "application/json");
        });
        // The printed line shows that the listener has the request. A signal sent earlier could
        // stop it before there was anything to hold.
        ASSERT_TRUE(waitForLines(1)) << process_->output();
        if (row.signal != 0) {
            process_->signal(row.signal);
        }
        expectCleanExit();
        // Checked with a limit because get() alone would block for as long as the client waits.
        ASSERT_EQ(held.wait_for(seconds(10)), std::future_status::ready) << "client still waits";
        const httplib::Result result = held.get();
        // The stop has to close the connection without a response, which the client sees as an
        // error and not as a status.
        EXPECT_FALSE(result) << "answered " << result->status;
    }
}

// A listening socket of the test's own on a free port of 127.0.0.1.
class Blocker {
  public:
    Blocker() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname takes the buffer size in here and writes the address length back, so this
        // cannot be const.
        socklen_t size = sizeof address;
        // The zeroed port makes bind pick a free one, and getsockname then puts the chosen number
        // into `address`. The order matters, as each call builds on the one before.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            // FAIL() contains a return with a value expression, which a constructor does not
            // allow; ADD_FAILURE only records the failure.
            ADD_FAILURE() << "cannot set up the blocking socket";
        }
        port_ = ntohs(address.sin_port);
    }
    // The destructor closes fd_, so a copy would close the same descriptor twice.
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
    // httplib's default socket options would let a second listener share the first one's port.
    ASSERT_NO_FATAL_FAILURE(start({}));
    // The first port is held by a plain socket and the second by the listener started above, which
    // has to be still running here.
    for (const int taken : {socketOfItsOwn.port(), port_}) {
        const std::string port = std::to_string(taken);
        SCOPED_TRACE(taken == port_ ? "another trackref-listen" : "a plain listening socket");
        ChildProcess second("trackref-listen", {"--port", port}, Environment{}, dir_.path());
        ASSERT_TRUE(second.waitForExit(seconds(10))) << "it listens on a port in use";
        EXPECT_EQ(second.exitCode(), 2);
        // Compared whole, so a listening line printed before the error would fail the test too.
        EXPECT_EQ(second.errors(), "trackref-listen: port " + port + " on 127.0.0.1 is in use\n");
        EXPECT_EQ(second.output(), "");
    }
}

struct CommandLine {
    std::vector<std::string> arguments;
    int exitCode;
    // True when the usage text belongs on standard output, as for --help; false when it goes to
    // standard error with a bad argument.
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
        const std::string usageOn = row.usageOnOutput ? run.output() : run.errors();
        EXPECT_NE(usageOn.find("Usage: trackref-listen"), std::string::npos) << usageOn;
        // Standard output is kept for request lines, so a rejected command line must leave it
        // empty.
        if (!row.usageOnOutput) {
            EXPECT_EQ(run.output(), "");
        }
    }
}

}  // namespace
}  // namespace e2e
