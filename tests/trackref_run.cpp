/*
 * Holds one trackref at a time and numbers each start, so that the files of a later one
 * (trackref-1) do not overwrite those of an earlier one (trackref-0).
 */
#include "tests/trackref_run.h"

namespace e2e {

TrackrefProcess& TrackrefRun::start(const nlohmann::json& scenario, const Launch& launch) {
    // Destroys the old one first; the assignment alone would start the new one while the old still
    // existed.
    trackref_.reset();
    trackref_ = std::make_unique<TrackrefProcess>(dir_, "trackref-" + std::to_string(started_++),
                                                  scenario, launch);
    return *trackref_;
}

TrackrefProcess& TrackrefRun::run(const nlohmann::json& scenario, const Launch& launch,
                                  std::chrono::milliseconds limit) {
    start(scenario, launch).expectExitWithin(limit);
    return *trackref_;
}

}  // namespace e2e
