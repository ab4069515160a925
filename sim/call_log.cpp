#include "sim/call_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vrsim {

CallLog::~CallLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void CallLog::writeTo(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write call log " + path + ": " + std::strerror(errno));
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = file;
}

void CallLog::startConnection(std::chrono::steady_clock::time_point connectedAt) {
    origin_ = connectedAt;
    threadNumbers_.clear();
    threadNumbers_[std::this_thread::get_id()] = 0;
}

int CallLog::threadNumber() {
    const auto inserted =
        threadNumbers_.emplace(std::this_thread::get_id(), static_cast<int>(threadNumbers_.size()));
    return inserted.first->second;
}

void CallLog::record(std::chrono::steady_clock::time_point at, const char* call,
                     nlohmann::json arguments) {
    if (!enabled()) {
        return;
    }
    nlohmann::json line = std::move(arguments);
    if (!line.is_object()) {
        line = nlohmann::json::object();
    }
    line["t_ms"] = std::chrono::duration<double, std::milli>(at - origin_).count();
    line["thread"] = threadNumber();
    line["call"] = call;
    if (file_ != nullptr) {
        // A program may pass any bytes, UTF-8 or not; the record must still be written.
        const std::string text =
            line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fflush(file_);
    }
    if (keep_) {
        kept_.push_back(std::move(line));
    }
}

void CallLog::recordViolation(std::chrono::steady_clock::time_point at, const char* call) {
    record(at, "violation", {{"what", call}});
}

}  // namespace vrsim
