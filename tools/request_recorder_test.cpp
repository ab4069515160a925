// trackref_request_recorder run as a process, with raw sockets on the other end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace e2e {
namespace {

using std::chrono::seconds;

const std::string kListening = "trackref_request_recorder: listening on 127.0.0.1:";
// The body is exactly the 48 bytes that Content-Length announces, so the request is whole at the
// closing brace.
const std::string kPost =
    "POST /tracking_reference HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: 48\r\n\r\n{\"openvr_class\":3,\"openvr_id\":5,\"openvr_role\":1}";

/// One client connection to the recorder.
class RawClient {
  public:
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { close(fd_); }

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, which the
        // assertion reports; without it SIGPIPE would end the whole test process. A short write
        // fails as well.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    /// What arrives until `count` bytes have come, the recorder closes, or `limit` passes.
    std::string receive(size_t count, std::chrono::milliseconds limit) {
        // 1500 ms becomes 1 s and 500000 us. To SO_RCVTIMEO a limit of 0 would mean no timeout at
        // all, and the timeout holds for each recv anew, not for the whole loop.
        timeval timeout{};
        timeout.tv_sec = limit.count() / 1000;
        timeout.tv_usec = (limit.count() % 1000) * 1000;
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string received;
        char buffer[4096];
        while (received.size() < count) {
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                // Only 0 is an orderly close; a timeout or a reset gives -1 and leaves the flag
                // false.
                closedByPeer_ = got == 0;
                break;
            }
            // Everything recv returned is kept, even past `count`, so surplus bytes arriving with
            // an answer make the caller's comparison fail.
            received.append(buffer, static_cast<size_t>(got));
        }
        return received;
    }
    bool closedByPeer() const { return closedByPeer_; }
    void closeNow() {
        close(fd_);
        // The destructor's close then gets -1 and closes nothing; the old number could by then
        // belong to a descriptor opened since.
        fd_ = -1;
    }

  private:
    int fd_;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

// Only lines ended by a newline become rows, so a row still being written is left out: "a\t\tb\nc"
// gives one row of a, an empty field and b.
std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        const std::string line = text.substr(start, end - start);
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

class Recorder : public ::testing::Test {
  protected:
    /// Starts the recorder on a free port, answering as `answer` says, and waits until it listens.
    void start(const std::string& answer) {
        process_ = std::make_unique<ChildProcess>(
            "trackref_request_recorder",
            std::vector<std::string>{"--into", into_.path(), "--port", "0", "--answer", answer},
            Environment{}, output_.path());
        const auto port = [&] {
            const std::string errors = process_->errors();
            const size_t start = errors.find(kListening);
            // Without the prefix `start` is npos and this search finds nothing either. Requiring
            // the newline keeps a half-written port, such as 54 of 54321, from being taken.
            const size_t end = errors.find('\n', start);
            return start == std::string::npos || end == std::string::npos
                       ? std::string()
                       : errors.substr(start + kListening.size(), end - start - kListening.size());
        };
        ASSERT_TRUE(waitUntil([&] { return !port().empty(); }, seconds(10))) << process_->errors();
        port_ = std::stoi(port());
    }

    /// Stops the recorder and waits for its clean exit; the files are complete then.
    void stop() {
        process_->signal(SIGTERM);
        ASSERT_TRUE(process_->waitForExit(seconds(10)));
        EXPECT_EQ(process_->exitCode(), 0) << process_->errors();
    }

    /// The connections.tsv rows without their times, which no test can know.
    std::vector<std::vector<std::string>> connections() const {
        auto rows = tsvRows(readFile(into_.file("connections.tsv")));
        for (auto& row : rows) {
            // A row with another number of fields stays as it is and so shows up in the
            // comparison.
            if (row.size() == 5) {
                row[1] = "t";
                // "-" marks a connection still open at the stop and "refused" a dropped one;
                // anything else is taken for an end time.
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
    /// Until the recorder has noted `count` ended connections.
    bool waitForEnded(size_t count) const {
        return waitUntil(
            [&] { return tsvRows(readFile(into_.file("connections.tsv"))).size() >= count; },
            seconds(10));
    }

    TempDir into_;
    TempDir output_;
    // Declared after the directories, so it is destroyed before them.
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

TEST_F(Recorder, KeepsEveryByteOfEachConnectionAndAnswersEachWholeRequest) {
    start("ok");
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    RawClient first(port_);
    ASSERT_TRUE(first.connected());
    // A request in two pieces, answered once whole; then a second one on the same connection.
    first.send(kPost.substr(0, 30));
    // The cut falls inside the request line, just after "HTTP/". An answer to each piece would
    // show as surplus, here or in the next receive.
    first.send(kPost.substr(30));
    EXPECT_EQ(first.receive(ok.size(), seconds(10)), ok);
    first.send("GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first.receive(ok.size(), seconds(10)), ok);
    first.closeNow();
    // Waiting for this row before the second client connects fixes the order of the rows.
    ASSERT_TRUE(waitForEnded(1));

    RawClient second(port_);
    ASSERT_TRUE(second.connected());
    // Announces 10 body bytes but carries 3, so it counts as no whole request, yet its bytes must
    // be kept.
    const std::string partial = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
    second.send(partial);
    second.closeNow();
    ASSERT_TRUE(waitForEnded(2));

    RawClient third(port_);  // still open at the stop
    ASSERT_TRUE(third.connected());
    // Nothing waits for these two bytes to be read before the stop, so the recorder is expected to
    // keep what had already reached it.
    third.send("GE");
    stop();

    // The last two columns are the bytes received and the whole requests among them; 19 is the
    // length of the GET request sent after kPost.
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

TEST_F(Recorder, AnswersAsToldOrNotAtAll) {
    struct Row {
        const char* answer;
        std::string response;
    };
    const std::vector<Row> rows = {
        {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"redirect",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n"},
        {"hang", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Each round uses the same into_ directory, so the check of connection 1 below also needs
        // a new recorder to start that file over.
        start(row.answer);
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        client.send(kPost);
        // A hanging recorder is given a moment to show that it sends nothing.
        const auto limit = row.response.empty() ? std::chrono::milliseconds(300) : seconds(10);
        // At least one byte is asked for: with a count of 0 receive would return at once, and the
        // hang row would pass without having waited its 300 ms.
        EXPECT_EQ(client.receive(std::max<size_t>(row.response.size(), 1), limit), row.response);
        EXPECT_FALSE(client.closedByPeer());
        stop();
        EXPECT_EQ(bytesOf(1), kPost);
    }
}

TEST_F(Recorder, DropsAConnectionWhoseRequestCannotBeFramed) {
    start("ok");
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    const std::string bad = "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\nabcdefghij";
    client.send(bad);
    // An empty result alone could also be a timeout; the next check tells the two apart, as only
    // an orderly close sets the flag.
    EXPECT_EQ(client.receive(1, seconds(10)), "");
    EXPECT_TRUE(client.closedByPeer());
    stop();
    EXPECT_EQ(connections(), (std::vector<std::vector<std::string>>{
                                 {"1", "t", "refused", std::to_string(bad.size()), "0"}}));
    EXPECT_EQ(bytesOf(1), bad);
    EXPECT_NE(process_->errors().find("connection 1: cannot frame a request, dropped"),
              std::string::npos)
        << process_->errors();
}

TEST(RecorderCommandLine, RefusesBadArgumentsWithAReason) {
    struct Row {
        std::vector<std::string> arguments;
        std::string reason;
    };
    TempDir dir;
    const std::vector<Row> rows = {
        {{}, "--into DIR is required"},
        {{"--into"}, "--into needs a value"},
        {{"--into", dir.path(), "--port", "65536"},
         "--port takes a number from 0 to 65535, not 65536"},
        {{"--into", dir.path(), "--port", "5x"}, "--port takes a number from 0 to 65535, not 5x"},
        {{"--into", dir.path(), "--answer", "later"},
         "--answer takes ok, redirect or hang, not later"},
        {{"--into", dir.path(), "--bogus", "1"}, "unknown argument --bogus"},
        {{"--into", dir.path() + "/missing", "--port", "0"},
         "cannot write in " + dir.path() + "/missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        TempDir output;
        ChildProcess process("trackref_request_recorder", row.arguments, Environment{},
                             output.path());
        // Bad arguments must end the process unasked; one that went on to listen would fail here
        // after 10 seconds.
        ASSERT_TRUE(process.waitForExit(seconds(10)));
        EXPECT_EQ(process.exitCode(), 2);
        // With position 0 rfind can match only at the very start, so the reason must be the whole
        // first line of the error output.
        EXPECT_EQ(process.errors().rfind("trackref_request_recorder: " + row.reason + "\n", 0), 0u)
            << process.errors();
    }
}

}  // namespace
}  // namespace e2e
