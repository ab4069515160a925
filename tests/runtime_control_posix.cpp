#include "tests/runtime_control.h"

#include <dlfcn.h>

#include <cstdlib>

#include "tests/process.h"

namespace testing_runtime {

VRSimApplyActionFunction loadedRuntimeApplyAction() {
    const std::string library = e2e::simulatedRuntimeDir() + "/bin/linux64/vrclient.so";
    // RTLD_NOLOAD: only the library the client library has loaded, never a copy of our own.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* found = dlsym(handle, kVRSimApplyActionName);
    // Drops the reference that the lookup took; the client library's own keeps it loaded.
    dlclose(handle);
    return reinterpret_cast<VRSimApplyActionFunction>(found);
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace testing_runtime
