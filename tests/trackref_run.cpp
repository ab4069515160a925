#include "tests/trackref_run.h"

namespace e2e {

void TrackrefRun::start(const nlohmann::json& scenario, const std::vector<std::string>& arguments,
                        Environment environment, const std::vector<std::string>& wrapper) {
    if (!scenario.is_null()) {
        environment.emplace_back("VRSIM_SCENARIO", dir_.write("scenario.json", scenario.dump()));
    } else {
        environment.emplace_back("VRSIM_SCENARIO", "");
    }
    environment.emplace_back("VRSIM_CALL_LOG", callLogPath());
    process_ = std::make_unique<ChildProcess>("trackref", arguments, environment, dir_.path(),
                                              StandardOutput::kFile, wrapper);
}

void TrackrefRun::run(const nlohmann::json& scenario, const std::vector<std::string>& arguments,
                      Environment environment, std::chrono::milliseconds limit) {
    start(scenario, arguments, std::move(environment));
    waitForExit(limit);
}

void TrackrefRun::waitForExit(std::chrono::milliseconds limit) {
    ASSERT_TRUE(process_->waitForExit(limit)) << "trackref did not exit in time";
    ASSERT_EQ(process_->exitSignal(), -1) << "trackref died of a signal\n" << errors();
}

std::vector<nlohmann::json> callsNamed(const std::vector<nlohmann::json>& calls,
                                       const std::string& name) {
    std::vector<nlohmann::json> named;
    for (const auto& call : calls) {
        if (call.value("call", "") == name) {
            named.push_back(call);
        }
    }
    return named;
}

size_t firstCall(const std::vector<nlohmann::json>& calls, const std::string& name) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].value("call", "") == name) {
            return i;
        }
    }
    return calls.size();
}

std::vector<nlohmann::json> deliveredEvents(const std::vector<nlohmann::json>& calls) {
    std::vector<nlohmann::json> delivered;
    for (const auto& poll : callsNamed(calls, "PollNextEvent")) {
        if (poll["result"] == true) {
            delivered.push_back(poll);
        }
    }
    return delivered;
}

}  // namespace e2e
