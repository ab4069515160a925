#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "register/trackref_start.h"
#include "trackref/lock/look.h"

extern char** environ;

namespace registrar {
namespace {

constexpr std::chrono::milliseconds kLookInterval{50};
constexpr std::chrono::milliseconds kGreetingWait{200};

/// The first line of what a program that ended wrote into `pipe`, without its newline.
std::string firstLine(int pipe) {
    std::string text;
    char chunk[512];
    for (ssize_t got; text.size() < 4096 && (got = read(pipe, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

TrackrefStart startTrackref(const std::string& program, std::chrono::milliseconds wait) {
    TrackrefStart started;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        started.failure = std::strerror(errno);
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    const std::string folder = std::filesystem::path(program).parent_path().string();
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a terminal closed after this program ends takes it along neither.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        started.failure = std::strerror(spawned);
        return started;
    }
    started.processId = child;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    started.outcome = TrackrefStart::Outcome::kNotYetRunning;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            started.outcome = TrackrefStart::Outcome::kEnded;
            started.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            started.printed = firstLine(output[0]);
            break;
        }
        const RunningTrackref running = lookForRunningTrackref(kGreetingWait);
        if (running.state == RunningTrackref::State::runs && running.processId == child) {
            started.outcome = TrackrefStart::Outcome::kRuns;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    close(output[0]);
    return started;
}

}  // namespace registrar
