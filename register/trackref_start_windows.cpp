#include <windows.h>

#include <filesystem>
#include <thread>

#include "register/trackref_start.h"
#include "toolkit/utf8_windows.h"
#include "trackref/lock/look.h"

namespace registrar {
namespace {

constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

TrackrefStart startTrackref(const std::string& program, std::chrono::milliseconds wait) {
    TrackrefStart started;
    const std::wstring path = wideFromUtf8(program);
    const std::wstring folder = std::filesystem::path(path).parent_path().wstring();
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of this process's: trackref.exe has no console, and outlives this one.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(),
                        &startup, &process)) {
        started.failure = "Windows error " + std::to_string(GetLastError());
        return started;
    }
    CloseHandle(process.hThread);
    started.processId = static_cast<long>(process.dwProcessId);
    started.outcome = TrackrefStart::Outcome::kNotYetRunning;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            started.outcome = TrackrefStart::Outcome::kEnded;
            started.exitStatus = static_cast<int>(code);
            break;
        }
        const RunningTrackref running = lookForRunningTrackref(kLookInterval);
        if (running.state == RunningTrackref::State::runs &&
            running.processId == started.processId) {
            started.outcome = TrackrefStart::Outcome::kRuns;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    CloseHandle(process.hProcess);
    return started;
}

}  // namespace registrar
