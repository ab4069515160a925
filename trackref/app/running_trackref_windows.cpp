#include "trackref/app/running_trackref.h"

#include <string>

#include "trackref/app/holder_record_windows.h"
#include "trackref/app/instance_names_windows.h"

RunningTrackref lookForRunningTrackref(std::chrono::milliseconds) {
    RunningTrackref found;
    const std::wstring name = kInstanceMutexName;
    found.lockName.assign(name.begin(), name.end());
    // The holder publishes itself while it holds the mutex: nothing to wait for.
    HolderRecord holder;
    if (readHolderRecord(holder)) {
        found.state = RunningTrackref::State::runs;
        found.processId = static_cast<long>(holder.processId);
    }
    return found;
}
