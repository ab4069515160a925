// JSON on its way to a terminal, as the tools' --json writes it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

/// `value` as JSON text, indented by `indent` (-1: on one line), safe to show on a terminal:
/// bytes of its strings that are no UTF-8 written as \uFFFD, and every character that terminalSafe
/// escapes as \uNNNN (jsonTerminalSafe). A JSON reader gets the same strings but for those bytes.
std::string terminalSafeJson(const nlohmann::ordered_json& value, int indent = -1);
