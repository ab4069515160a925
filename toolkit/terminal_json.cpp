#include "toolkit/terminal_json.h"

#include "toolkit/terminal_text.h"

std::string terminalSafeJson(const nlohmann::ordered_json& value, int indent) {
    // The encoder replaces what is no UTF-8 rather than fail on it; the replacement is escaped.
    return jsonTerminalSafe(
        value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}
