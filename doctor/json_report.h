#pragma once

#include <nlohmann/json.hpp>

#include "doctor/diagnosis.h"

namespace doctor {

/// The checkup as one JSON object, with the member names and in the order docs/doctor.md
/// describes.
nlohmann::ordered_json checkupJson(const Checkup& checkup);

/// The JSON as text: indented by `indent` (-1: on one line); bytes that are not UTF-8 become
/// U+FFFD; control characters, bidirectional controls and zero-width characters are escaped as
/// the human report escapes them (jsonTerminalSafe), so that the text is safe for a terminal.
std::string jsonText(const nlohmann::ordered_json& value, int indent);

}  // namespace doctor
