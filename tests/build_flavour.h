// What this build of the tests was made with, where a row depends on it.
#pragma once

#include <string_view>

namespace e2e {

/// The sanitizer of this build: "" (none), "address" (with undefined behaviour) or "thread".
constexpr std::string_view kSanitizer = TRACKREF_SANITIZER;

/// UndefinedBehaviorSanitizer stops a program that loads an enum holding a value outside the
/// enum's range. The SDK's own VR_Init (header and client library) loads the init error as its
/// enum, so a negative code from the runtime stops the program inside the SDK under it.
constexpr bool kEnumLoadsChecked = kSanitizer == "address";

}  // namespace e2e
