/*
 * Checks firstRequest on complete, partial and refused input. The first two tests run tables of
 * rows through it and compare both state and length, where length is 0 unless the state is Whole.
 * The last test probes the head limit one byte to either side.
 */
#include "request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recorder {
namespace {

using State = RequestExtent::State;

// The body is exactly the five declared bytes, so cutting one off makes the request incomplete and
// anything appended belongs to the next one.
const std::string kPost =
    "POST /tracking_reference HTTP/1.1\r\nHost: 127.0.0.1:52061\r\n"
    "Content-Type: application/json\r\nContent-Length: 5\r\n\r\nhello";

struct Row {
    const char* name;
    std::string bytes;
    State state;
    size_t length;
};

TEST(RequestFraming, FramesTheFirstRequest) {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // Builds a head with an oddly cased name and blanks on both sides of the 3, so the row passes
    // only if case is ignored and the value is trimmed.
    const std::string withLength = [](const char* header) {
        return std::string("POST / HTTP/1.1\r\n") + header + "\r\n\r\n";
    }("content-LENGTH:  3 ");
    // Literal lengths count the bytes: the request line takes 17 and "Content-Length: 0" with its
    // line end 19, so with the empty line the head is 38 and the "GET" after it is left out. Two
    // such headers and a one-byte body give 17 + 19 + 19 + 2 + 1 = 58.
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
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RequestExtent extent = firstRequest(row.bytes);
        EXPECT_EQ(extent.state, row.state);
        EXPECT_EQ(extent.length, row.length);
    }
}

TEST(RequestFraming, RefusesWhatCannotBeFramed) {
    const auto post = [](const std::string& lengthLines) {
        // Ten body bytes are more than the lengths 1 and 2 need, so the differing pair is refused
        // for the conflict and not for missing data. The largest allowed length still lacks bytes
        // and stays Incomplete.
        return "POST / HTTP/1.1\r\n" + lengthLines + "\r\n" + std::string(10, 'x');
    };
    const std::vector<Row> rows = {
        {"a length that is not a number", post("Content-Length: ten\r\n"), State::Refused, 0},
        {"a negative length", post("Content-Length: -1\r\n"), State::Refused, 0},
        {"an empty length", post("Content-Length:\r\n"), State::Refused, 0},
        {"two lengths that differ", post("Content-Length: 1\r\nContent-Length: 2\r\n"),
         State::Refused, 0},
        {"the largest body allowed, not yet sent",
         post("Content-Length: " + std::to_string(kMaxBodyBytes) + "\r\n"), State::Incomplete, 0},
        {"one byte over the largest body",
         post("Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n"), State::Refused, 0},
        {"a length past any size", post("Content-Length: 99999999999999999999999\r\n"),
         State::Refused, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RequestExtent extent = firstRequest(row.bytes);
        EXPECT_EQ(extent.state, row.state);
        EXPECT_EQ(extent.length, row.length);
    }
}

TEST(RequestFraming, BoundsTheHead) {
    const std::string start = "GET / HTTP/1.1\r\nX: ";
    // Pads the header value until the head is exactly kMaxHeadBytes long, blank line not counted.
    const std::string longest = start + std::string(kMaxHeadBytes - start.size(), 'a');
    EXPECT_EQ(firstRequest(longest + "\r\n\r\n").state, State::Whole);
    EXPECT_EQ(firstRequest(longest + "a\r\n\r\n").state, State::Refused);
    // Without its blank line, a head is refused as soon as no blank line could still end it in
    // time, not only once it ends.
    EXPECT_EQ(firstRequest(longest + "\r\n\r").state, State::Incomplete);
    // One byte more than the case above, 65540 instead of 65539: even if the final newline came
    // next, the head would be over the limit.
    EXPECT_EQ(firstRequest(longest + "a\r\n\r").state, State::Refused);
}

}  // namespace
}  // namespace recorder
