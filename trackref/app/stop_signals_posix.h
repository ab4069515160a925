// The one flag that the system's stop signals set, for trackref and the tools alike: a process
// that catches them ends in order instead of dying in the middle of a pass or a write.
#pragma once

/// After this call, SIGTERM, SIGINT and SIGHUP raise the flag instead of ending the process.
void catchStopSignals();

/// Raises the flag as the signals do, for a stop that arrives another way.
void raiseStopFlag();

/// True once the flag has been raised, whenever and however.
bool stopFlagRaised();
