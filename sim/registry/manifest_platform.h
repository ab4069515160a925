// What of an application manifest depends on the platform the runtime runs on.
#pragma once

namespace vrsim {

/// The manifest member that names the program to start on this platform.
const char* manifestBinaryPathMember();

}  // namespace vrsim
