#pragma once

#include <nlohmann/json.hpp>

#include "doctor/diagnosis.h"

namespace doctor {

/// The checkup as one JSON object, with the member names and in the order docs/doctor.md
/// describes.
nlohmann::ordered_json checkupJson(const Checkup& checkup);

}  // namespace doctor
