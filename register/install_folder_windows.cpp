#include "register/install_folder.h"

namespace registrar {

std::string installFolderFor(SteamKind) {
    return "";
}

FolderChange copyPackage(const std::string&, const std::string&) {
    return FolderChange{0, "trackref's installer puts it in place on Windows"};
}

FolderChange removePackage(const std::string&) {
    return FolderChange{};
}

}  // namespace registrar
