#include "listen/request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loopback {
namespace {

using State = RequestExtent::State;

const std::string kPost =
    "POST /tracking_reference HTTP/1.1\r\nHost: 127.0.0.1:52061\r\n"
    "Content-Type: application/json\r\nContent-Length: 5\r\n\r\nhello";

struct Row {
    const char* name;
    std::string bytes;
    State state;
    size_t length;
};

void expectFramed(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RequestExtent extent = firstRequest(row.bytes);
        EXPECT_EQ(extent.state, row.state);
        EXPECT_EQ(extent.length, row.length);
    }
}

TEST(RequestFraming, FramesTheFirstRequest) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string withLength = [](const char* header) {
        return std::string("POST / HTTP/1.1\r\n") + header + "\r\n\r\n";
    }("content-LENGTH:  3 ");
    const std::vector<Row> rows = {
        {"nothing yet", "", State::Incomplete, 0},
        {"part of the head", "POST /tracking_reference HTTP/1.1\r\nHost:", State::Incomplete, 0},
        {"the head but for its last byte", head.substr(0, head.size() - 1), State::Incomplete, 0},
        {"a head without a body", head, State::Whole, head.size()},
        {"a body one byte short", kPost.substr(0, kPost.size() - 1), State::Incomplete, 0},
        {"a whole POST", kPost, State::Whole, kPost.size()},
        {"a second request after it", kPost + head, State::Whole, kPost.size()},
        {"a name in any case, blanks round the value", withLength + "abc", State::Whole,
         withLength.size() + 3},
        {"Content-Length: 0", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET", State::Whole, 38},
        {"the same length twice",
         "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", State::Whole, 58},
        {"a chunked body: the head alone",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", State::Whole, 47},
    };
    expectFramed(rows);
}

TEST(RequestFraming, RefusesWhatCannotBeFramed) {
    const auto post = [](const std::string& lengthLines) {
        return "POST / HTTP/1.1\r\n" + lengthLines + "\r\n" + std::string(10, 'x');
    };
    const std::vector<Row> rows = {
        {"a length that is not a number", post("Content-Length: ten\r\n"), State::Refused, 0},
        {"a negative length", post("Content-Length: -1\r\n"), State::Refused, 0},
        {"an empty length", post("Content-Length:\r\n"), State::Refused, 0},
        {"two lengths that differ", post("Content-Length: 1\r\nContent-Length: 2\r\n"),
         State::Refused, 0},
        {"a transfer coding other than chunked", post("Transfer-Encoding: gzip\r\n"),
         State::Refused, 0},
    };
    expectFramed(rows);
}

TEST(RequestFraming, BoundsTheWholeRequest) {
    // The head of a POST whose Content-Length has five digits, and the longest body after it.
    const auto post = [](size_t length) {
        return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const size_t longestBody = kMaxRequestBytes - post(10000).size();
    const std::vector<Row> rows = {
        {"the largest body allowed, not yet sent", post(longestBody), State::Incomplete, 0},
        {"the largest body allowed, sent", post(longestBody) + std::string(longestBody, 'x'),
         State::Whole, kMaxRequestBytes},
        {"one byte over the largest body", post(longestBody + 1), State::TooLarge, 0},
        {"a length past any size",
         "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::TooLarge, 0},
    };
    expectFramed(rows);
}

TEST(RequestFraming, BoundsTheHead) {
    const std::string start = "GET / HTTP/1.1\r\nX: ";
    const std::string longest = start + std::string(kMaxRequestBytes - 4 - start.size(), 'a');
    EXPECT_EQ(firstRequest(longest + "\r\n\r\n").state, State::Whole);
    EXPECT_EQ(firstRequest(longest + "a\r\n\r\n").state, State::TooLarge);
    // Without its blank line, a head is refused as soon as no blank line could still end it in
    // time, not only once it ends.
    EXPECT_EQ(firstRequest(longest + "\r\n\r").state, State::Incomplete);
    EXPECT_EQ(firstRequest(longest + "a\r\n\r").state, State::TooLarge);
}

TEST(RequestFraming, FramesAChunkedBody) {
    struct ChunkedRow {
        const char* name;
        std::string bytes;
        size_t limit;
        State state;
        size_t length;
        std::string data;
    };
    const std::string twoChunks = "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n";
    const std::vector<ChunkedRow> rows = {
        {"two chunks and the last", twoChunks, 1000, State::Whole, twoChunks.size(), "hello world"},
        {"a request after it", twoChunks + "GET", 1000, State::Whole, twoChunks.size(),
         "hello world"},
        {"hex sizes in any case", "A\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n", 1000,
         State::Whole, 35, "01234567890123456789"},
        {"a trailer field", "1\r\nx\r\n0\r\nX-Sum: 1\r\n\r\n", 1000, State::Whole, 21, "x"},
        {"no last chunk yet", "5\r\nhello\r\n", 1000, State::Incomplete, 0, ""},
        {"no blank line after the last chunk yet", "0\r\n", 1000, State::Incomplete, 0, ""},
        {"a size that is not hex", "5x\r\nhello\r\n0\r\n\r\n", 1000, State::Refused, 0, ""},
        {"a chunk longer than its size", "2\r\nhello\r\n0\r\n\r\n", 1000, State::Refused, 0, ""},
        {"exactly the limit", twoChunks, twoChunks.size(), State::Whole, twoChunks.size(),
         "hello world"},
        {"one byte over the limit", twoChunks, twoChunks.size() - 1, State::TooLarge, 0, ""},
        {"a chunk declared past the limit", "ffffffffffffffffffff\r\n", 1000, State::TooLarge, 0,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ChunkedBody body = chunkedBody(row.bytes, row.limit);
        EXPECT_EQ(body.extent.state, row.state);
        EXPECT_EQ(body.extent.length, row.length);
        EXPECT_EQ(body.data, row.data);
    }
}

TEST(RequestFraming, ParsesTheHead) {
    RequestHead head;
    ASSERT_TRUE(parseHead("POST /a?b=1 HTTP/1.1\r\nHost: x\r\nX-Two:  a b \r\nhost: y", head));
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/a?b=1");
    EXPECT_EQ(head.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Host", "x"}, {"X-Two", "a b"}, {"host", "y"}}));
    for (const char* requestLine :
         {"GET /", "GET  / HTTP/1.1", " / HTTP/1.1", "GET / FTP/1", "GET / HTTP/1.1 extra"}) {
        SCOPED_TRACE(requestLine);
        EXPECT_FALSE(parseHead(requestLine, head));
    }
}

}  // namespace
}  // namespace loopback
