// How a newer trackref asks the holder of the session's mutex for it: it sets the holder's own
// hand-over event, named after the holder's stamp, and keeps the waiting mark of that holder open
// while it waits. A holder of an earlier version, which publishes no stamp, is asked through the
// session's stop event, as the installer asks. No process id is needed to reach either.
#pragma once

#include <windows.h>

#include "trackref/app/start_stamp.h"

/// The holder: after this call, waitForStopRequest takes a newer trackref's request on the
/// holder's own hand-over event.
void listenForHandOver();

/// Sets the hand-over event of the holder that started at `holder`; false when there is none.
bool requestHandOverFrom(const StartStamp& holder);

/// Opens the waiting mark of the holder that started at `holder`: it stands while the handle is
/// open. Null when it cannot be made.
HANDLE markWaitingFor(const StartStamp& holder);

/// Sets the session's stop event; false when it cannot.
bool requestStopOfHolder();

/// Clears the session's stop event: a request that no holder took is nobody's any more. A newer
/// trackref that still waits sets it again at its next look.
void withdrawStopRequests();
