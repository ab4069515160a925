/*
 * Builds one JSON object per call, stamped with a time and a thread number, and sends it to a
 * file, to memory or to both; startConnection resets the origin and the numbering that record
 * reads.
 */
#include "sim/runtime/call_log.h"

namespace vrsim {

CallLog::~CallLog() = default;

void CallLog::writeTo(const std::string& path) {
    file_ = std::make_unique<AppendOnlyFile>(path);
}

void CallLog::startConnection(std::chrono::steady_clock::time_point connectedAt) {
    origin_ = connectedAt;
    threadNumbers_.clear();
    threadNumbers_[std::this_thread::get_id()] = 0;
}

// emplace keeps an existing entry, and the size is taken before the insertion, so with thread 0
// registered the next new thread gets 1.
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
    // Anything but an object, null included, gives way to an empty object that can take the named
    // members below.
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
        file_->append(text);
    }
    // Comes last, because the move gives the line away.
    if (keep_) {
        kept_.push_back(std::move(line));
    }
}

void CallLog::recordViolation(std::chrono::steady_clock::time_point at, const char* call) {
    record(at, "violation", {{"what", call}});
}

}  // namespace vrsim
