#include "test_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

// Debian's cpp-httplib is built without ThreadSanitizer, which then cannot see the library's own
// synchronisation (inlined atomics, the guards of its function-local static regexes) and reports
// races between its worker threads. This ignores only what the library itself calls.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}

namespace e2e {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return "";
}

size_t ReceivedRequest::headerCount(const std::string& name) const {
    return std::count_if(headers.begin(), headers.end(),
                         [&](const auto& header) { return sameName(header.first, name); });
}

struct TestService::Server {
    httplib::Server http;
};

TestService::TestService(int port, Answer answer)
    : server_(std::make_unique<Server>()), answer_(std::move(answer)) {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        ReceivedRequest received;
        received.method = request.method;
        received.target = request.target;
        received.body = request.body;
        received.headers.insert(request.headers.begin(), request.headers.end());
        received.remotePort = request.remote_port;
        received.at = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(std::move(received));
        changed_.notify_all();
        if (answer_.hang) {
            changed_.wait(lock, [this] { return stopping_; });
            return;
        }
        if (answer_.delay.count() > 0 &&
            request.body.find(answer_.delayOnlyIfBodyHas) != std::string::npos) {
            changed_.wait_for(lock, answer_.delay, [this] { return stopping_; });
        }
        response.status = answer_.status;
        for (const auto& [name, value] : answer_.headers) {
            response.set_header(name, value);
        }
        response.set_content(answer_.body, "text/plain");
    };
    // httplib's default sets SO_REUSEPORT, which would let this service share a port that
    // another listener holds; SO_REUSEADDR alone refuses it.
    server_->http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->http.Get(".*", handle);
    server_->http.Post(".*", handle);
    server_->http.Put(".*", handle);
    if (port == 0) {
        port_ = server_->http.bind_to_any_port("127.0.0.1");
    } else if (server_->http.bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0) {
        throw std::runtime_error("test service cannot listen on port " + std::to_string(port));
    }
    thread_ = std::thread([this] { server_->http.listen_after_bind(); });
}

TestService::~TestService() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A stop before the accept loop has begun would be missed, and the loop would run on.
    while (!server_->http.is_running()) {
        std::this_thread::yield();
    }
    server_->http.stop();
    thread_.join();
}

std::string TestService::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<ReceivedRequest> TestService::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace e2e
