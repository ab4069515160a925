// What the holder of the session's mutex publishes for newer trackrefs, the installer and
// trackref-doctor: its process id (first, where an installer of any version reads it) and its
// start stamp, in a named mapping of the session that lasts while the holder keeps it.
#pragma once

#include <windows.h>

#include "trackref/lock/start_stamp.h"

namespace one_instance {

struct HolderRecord {
    DWORD processId = 0;
    /// False for a holder of an earlier version, which publishes its process id alone.
    bool stamped = false;
    StartStamp stamp;
};

/// False when no holder has published one.
bool readHolderRecord(HolderRecord& record);

/// Publishes this process as the holder: its id and startStamp().
void publishHolderRecord();

/// Withdraws what publishHolderRecord published.
void withdrawHolderRecord();

}  // namespace one_instance
