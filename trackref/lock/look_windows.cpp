#include "trackref/lock/holder_record_windows.h"
#include "trackref/lock/look.h"
#include "trackref/lock/name.h"

RunningTrackref lookForRunningTrackref(std::chrono::milliseconds) {
    RunningTrackref found;
    found.lockName = lockName();
    // The holder publishes itself while it holds the mutex: nothing to wait for.
    one_instance::HolderRecord holder;
    if (one_instance::readHolderRecord(holder)) {
        found.state = RunningTrackref::State::runs;
        found.processId = static_cast<long>(holder.processId);
    }
    return found;
}
