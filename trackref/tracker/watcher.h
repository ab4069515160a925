#pragma once

#include <atomic>
#include <cstdint>

#include "trackref/tracker/tracker_found_handler.h"

/// Whether the system runs: raised after the runtime connection stands, before the watchers
/// start; cleared when the system is to stop. The process entry is its only writer; the
/// watchers read it.
extern std::atomic<bool> isRunning;

/// The body of one hand's watcher thread: scans the devices once a second and calls `handler`
/// with the index of the hand's tracker each time it is found at an index other than the one
/// last reported. Returns once it finds isRunning cleared, tested before the first scan and
/// after each pause.
void watchHandTracker(int32_t role, TrackerFoundHandler handler);
