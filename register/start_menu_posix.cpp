#include "register/start_menu.h"

namespace registrar {

bool removeRegisterEntry(const std::string&) {
    return false;
}

}  // namespace registrar
