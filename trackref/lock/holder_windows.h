// The holder's primitives on Windows: it holds the session's mutex and publishes its record
// (trackref/lock/holder_record_windows.h); a newer trackref asks through the holder's own
// hand-over event and keeps the holder's waiting mark open while it waits, which stands as its
// answer to the offer.
#pragma once

#include <windows.h>

#include <memory>

#include "trackref/lock/holder.h"

namespace one_instance {

/// The holder's side over `mutex`, the session's mutex, held by this thread and owned now by the
/// holder's side: it publishes the record and listens for a newer trackref's request.
std::unique_ptr<HolderSystem> holderSystemOnMutex(HANDLE mutex);

}  // namespace one_instance
