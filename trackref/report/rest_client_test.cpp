/*
 * Exercises RestClient::post over real loopback connections. Most tests set up an Answer, start a
 * Service with it, post once and then compare two sides: the response that the client returns and
 * the requests that the service recorded. The rest cover transport failures, where the response's
 * code is libcurl's own result number and not an HTTP status. libcurl's process-wide state is set
 * up once before the first test and released after the last.
 */
#include "trackref/report/rest_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "listen/loopback_service.h"

namespace {

using namespace std::chrono_literals;
using loopback::Answer;
using loopback::Service;

// 48 bytes long, the Content-Length that the first test expects; a change here changes that number
// too.
const std::string kBody = R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})";

class RestClientPost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RestClient::init(); }
    static void TearDownTestSuite() { RestClient::disable(); }
};

/// A port on which nothing listens.
int closedPort() {
    // The temporary Service is gone when the function returns, and only its port number is left.
    return Service().port();
}

TEST_F(RestClientPost, SendsThePostAsTheServiceSeesIt) {
    Service service;
    const RestClient::Response response =
        RestClient::post(service.url("/tracking_reference"), "application/json", kBody);
    EXPECT_EQ(response.code, 200);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/tracking_reference");
    EXPECT_EQ(request.body, kBody);
    EXPECT_EQ(request.header("Content-Length"), "48");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // libcurl adds a form content type to a POST by default; the given header must replace it, not
    // join it.
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_EQ(request.header("User-Agent"), "restclient-cpp/0.5.2");
    // The body's size is set on the handle, so it goes out with a declared length and not in
    // chunks.
    EXPECT_EQ(request.headerCount("Transfer-Encoding"), 0u);
    EXPECT_EQ(request.headerCount("Authorization"), 0u);
    EXPECT_EQ(request.headerCount("Cookie"), 0u);
}

TEST_F(RestClientPost, ResponseCarriesStatusBodyAndHeaders) {
    Answer answer;
    answer.status = 201;
    answer.body = "hello";
    answer.headers = {{"X-Reply", "yes"}};
    Service service(0, answer);
    const RestClient::Response response = RestClient::post(service.url("/"), "text/plain", "x");
    EXPECT_EQ(response.code, 201);
    EXPECT_EQ(response.body, "hello");
    // The header line arrives with a space after the colon and a line end; both are trimmed from
    // the value.
    EXPECT_EQ(response.headers.at("X-Reply"), "yes");
    EXPECT_EQ(response.headers.at("Content-Length"), "5");
}

TEST_F(RestClientPost, LongBodyKeepsOnlyItsStartAndItsStatus) {
    // The lengths stand on both sides of the bound, 4095, 4096 and 4097, and go up to 4 MiB. The
    // status of the longest comes back only because the body callback reports dropped bytes as
    // taken; a smaller count would make libcurl abort the transfer.
    constexpr size_t kKept = RestClient::kBodyBytesKept;
    for (const size_t length :
         {size_t{0}, size_t{1}, kKept - 1, kKept, kKept + 1, size_t{1} << 22}) {
        SCOPED_TRACE(length);
        Answer answer;
        answer.status = 404;
        for (size_t i = 0; i < length; ++i) {
            // Letters that run on with the position show a wrong piece being kept: index 4095 is
            // 'n' and index 4096, the first one dropped, is 'o'.
            answer.body.push_back(static_cast<char>('a' + i % 26));
        }
        Service service(0, answer);
        const RestClient::Response response = RestClient::post(service.url("/"), "text/plain", "x");
        EXPECT_EQ(response.code, 404);
        EXPECT_EQ(response.body, answer.body.substr(0, kKept));
    }
}

TEST_F(RestClientPost, ManyHeaderFieldsKeepOnlyWhatFitsTheBound) {
    Answer answer;
    // Names of 9 to 11 characters with 40-character values come to 10090 bytes, more than twice
    // the bound, so some fields must be dropped while the transfer still succeeds.
    for (int i = 0; i < 200; ++i) {
        answer.headers.emplace("X-Field-" + std::to_string(i), std::string(40, 'v'));
    }
    Service service(0, answer);
    const RestClient::Response response = RestClient::post(service.url("/"), "text/plain", "x");
    EXPECT_EQ(response.code, 200);
    size_t kept = 0;
    for (const auto& [name, value] : response.headers) {
        // Counts as keepHeaderField does: names and values, without colons, spaces or line ends.
        kept += name.size() + value.size();
    }
    EXPECT_LE(kept, RestClient::kHeaderBytesKept);
    EXPECT_FALSE(response.headers.empty());
}

TEST_F(RestClientPost, ErrorStatusesAndRedirectsComeBackAndRedirectsAreNotFollowed) {
    struct Row {
        int status;
        const char* location;
    };
    // A followed "/elsewhere" would show as a second request at this service; the absolute
    // location leads away from it, so following that one would lose the 301.
    for (const Row row : {Row{404, nullptr}, Row{500, nullptr}, Row{302, "/elsewhere"},
                          Row{307, "/elsewhere"}, Row{301, "http://127.0.0.1:1/"}}) {
        SCOPED_TRACE(row.status);
        Answer answer;
        answer.status = row.status;
        if (row.location != nullptr) {
            answer.headers = {{"Location", row.location}};
        }
        Service service(0, answer);
        const RestClient::Response response =
            RestClient::post(service.url("/tracking_reference"), "application/json", kBody);
        EXPECT_EQ(response.code, row.status);
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

TEST_F(RestClientPost, EveryRequestHasAConnectionOfItsOwn) {
    Service service;
    RestClient::post(service.url("/a"), "application/json", kBody);
    RestClient::post(service.url("/b"), "application/json", kBody);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Two client ports mean two connections: each post has a handle of its own, and reuse is
    // forbidden.
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[0].header("Connection"), "");
}

TEST_F(RestClientPost, NoServiceComesBackAsTheTransportFailure) {
    const auto start = std::chrono::steady_clock::now();
    const RestClient::Response response =
        RestClient::post("http://127.0.0.1:" + std::to_string(closedPort()) + "/tracking_reference",
                         "application/json", kBody);
    // CURLE_COULDNT_CONNECT is below 100, so post returns it unchanged as the code.
    EXPECT_EQ(response.code, 7) << "couldn't connect";
    EXPECT_FALSE(response.body.empty());
    // Less than the 3 s time limit, so a refused connection must be reported at once and not by
    // running into the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(RestClientPost, ServiceThatNeverAnswersIsLeftAfterTheTimeLimit) {
    Answer answer;
    answer.hang = true;
    Service service(0, answer);
    const auto start = std::chrono::steady_clock::now();
    const RestClient::Response response =
        RestClient::post(service.url("/tracking_reference"), "application/json", kBody);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.code, 28) << "timed out";
    // The request did reach the service, so it was the limit on the whole exchange that ended it,
    // not the one on connecting.
    EXPECT_EQ(service.requests().size(), 1u);
    // The lower bound allows 100 ms for timer inaccuracy, the upper one 5 s for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(RestClient::kTimeLimitMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(RestClient::kTimeLimitMs) + 5s);
}

TEST_F(RestClientPost, ProxyNamedInTheEnvironmentIsNotUsed) {
    Service service;
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
    const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    // libcurl reads some of these names in lower case only and others in both, so both spellings
    // are set.
    for (const char* name : names) {
        setenv(name, deadProxy.c_str(), 1);
    }
    // An exemption for this machine would keep the proxy out by itself, and the test would pass
    // without post's own proxy settings.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    const RestClient::Response response =
        RestClient::post(service.url("/tracking_reference"), "application/json", kBody);
    // Removed before the checks, so that the dead proxy does not stay in the environment of later
    // tests.
    for (const char* name : names) {
        unsetenv(name);
    }
    // Through the dead proxy the code would be a transport failure, whose error text is then in
    // the body.
    EXPECT_EQ(response.code, 200) << response.body;
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
