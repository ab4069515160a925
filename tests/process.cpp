/*
 * Starts the programs under test as child processes and gives the tests what those processes
 * print, log and hold. Where the programs lie, how they are launched and how they write paths
 * comes from environment variables, read once into a value that the functions here share.
 * ChildProcess builds the environment and the argument list, sends the output to numbered files
 * and spawns; waitForExit then polls and reaps the child, and must have returned true before the
 * exit code or signal means anything. Call logs are read as one JSON value per line, also while a
 * child is still writing them.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

// mkdtemp replaces the six X's in place, so it needs the string's own writable buffer; `pattern`
// then holds the real name.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trackref-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    // As the system names it, links resolved: a program that resolves a path prints it so.
    path_ = std::filesystem::canonical(pattern).string();
}

// The overload with an error code is used because an exception leaving a destructor would end the
// test program.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// The unnamed stream is closed at the end of its statement, so the content has left the stream's
// buffer before the path is returned. Binary mode keeps line ends as given.
std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Not wait4's ru_maxrss: a child started by posix_spawn counts there the peak of its parent,
// whose memory it shared until exec.
long residentHighWaterKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // For "VmHWM:  5124 kB", the text after the 6 characters of the label is "  5124 kB";
            // stol skips the blanks and stops at " kB", giving 5124.
            return std::stol(line.substr(6));
        }
    }
    // Reached when the process is gone, or has ended and is not yet reaped, since its status then
    // has no such line.
    return 0;
}

// Gives the sockets' inode numbers, so two descriptors of one socket count once. A process whose
// folder cannot be opened gives an empty set, which looks the same as one without sockets.
std::set<std::string> socketsOf(pid_t pid) {
    std::set<std::string> sockets;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) {
            // For "socket:[12345]", 14 characters long, this takes 14 - 9 = 5 characters from
            // position 8: "12345". The 9 are the 8 in front and the closing bracket.
            sockets.insert(target.substr(8, target.size() - 9));
        }
    }
    return sockets;
}

// Compares the end of each line, where the mapped file's path stands, without regard to case. So
// "openvr_api.dll" matches whatever its folder, but a file whose name merely ends so, such as
// "my_openvr_api.dll", matches too.
bool mapsFile(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const auto lower = [](std::string text) {
        // Taken as unsigned char because tolower is undefined for the negative values that a plain
        // char can have.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string wanted = lower(name);
    for (std::string line; std::getline(maps, line);) {
        line = lower(line);
        if (line.size() >= wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Output file names by number, not by address: a later child at a freed object's address would
// otherwise share its files.
std::atomic<unsigned> nextChildNumber{0};

// A variable that is set but empty counts as unset, so the default applies to it too.
std::string variable(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

/// The session's folder that CTest gave this test, of those in `sessions`; empty: none.
std::string sessionGiven(const std::string& sessions) {
    // "id:N,slots:1"
    const std::string given = variable("CTEST_RESOURCE_GROUP_0_SESSION", "");
    const size_t id = given.find("id:");
    if (sessions.empty() || id == std::string::npos) {
        return "";
    }
    // For "id:3,slots:1", `id` is 0 and the comma is at 4, so 4 - 0 - 3 = 1 character is taken and
    // the result ends in "/3". Without a comma the length is huge and substr stops at the text's
    // end.
    return sessions + "/" + given.substr(id + 3, given.find(',', id) - id - 3);
}

// Each field is set from its variable when the object is made; the defaults describe programs of
// this build, started directly.
struct ProgramsUnderTest {
    std::string folder = variable("TRACKREF_E2E_PROGRAMS", TRACKREF_BIN_DIR);
    std::string suffix = variable("TRACKREF_E2E_SUFFIX", "");
    std::string launcher = variable("TRACKREF_E2E_LAUNCHER", "");
    std::string runtime = variable("TRACKREF_E2E_RUNTIME", TRACKREF_VRSIM_DIR);
    std::string drive = variable("TRACKREF_E2E_DRIVE", "");
    bool crlf = variable("TRACKREF_E2E_CRLF", "") == "1";
    std::string session = sessionGiven(variable("TRACKREF_E2E_SESSIONS", ""));
};

// Made at the first call and kept: a variable changed by a test after that has no effect here.
const ProgramsUnderTest& programsUnderTest() {
    static const ProgramsUnderTest programs;
    return programs;
}

// Only a text that begins with '/' is taken for a path. An argument such as "--log=/tmp/x" goes
// through unchanged, so a test must convert the path in it with printedPath itself.
std::string asTheProgramsSeeIt(const std::string& text) {
    return text.rfind('/', 0) == 0 ? printedPath(text) : text;
}

// Drops a '\r' only where '\n' follows: "a\r\nb\rc" becomes "a\nb\rc". A lone '\r' was printed by
// the program itself and stays visible to the test.
std::string foldLineEnds(std::string text) {
    if (!programsUnderTest().crlf) {
        return text;
    }
    std::string folded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') {
            folded += text[i];
        }
    }
    return folded;
}
}  // namespace

std::string builtProgram(const std::string& name) {
    // A name with a slash is already a path and gets neither folder nor suffix. This is how the
    // result of ProgramsCopy::program or copyBuiltProgram can be given to ChildProcess.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    return programsUnderTest().folder + "/" + programFileName(name);
}

std::string programFileName(const std::string& name) {
    return name + programsUnderTest().suffix;
}

std::string copyBuiltProgram(const std::string& name, const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(folder) / programFileName(name);
    fs::copy_file(builtProgram(name), copy, fs::copy_options::overwrite_existing);
    // Windows looks for a program's DLLs in the program's own folder first, so they have to move
    // with it. Each call copies them again, over those of an earlier call.
    if (windowsPrograms()) {
        for (const auto& entry : fs::directory_iterator(programsUnderTest().folder)) {
            if (entry.path().extension() == ".dll") {
                fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    return copy.string();
}

ProgramsCopy::ProgramsCopy(const std::string& folder, const std::vector<std::string>& names)
    : folder_(folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    for (const std::string& name : names) {
        copyBuiltProgram(name, folder_);
    }
    if (!windowsPrograms()) {
        for (const auto& entry : fs::directory_iterator(programsUnderTest().folder)) {
            // Looks at the last extension only: "libx.so" is copied, "libx.so.1" is not.
            if (entry.path().extension() == ".so") {
                fs::copy_file(entry.path(), fs::path(folder_) / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    // The folder name "vrsim" is the one that environment() points to. The copy comes before the
    // loop below, so that the runtime's files get the same permissions.
    fs::copy(programsUnderTest().runtime, fs::path(folder_) / "vrsim",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        // Within reach of any user, as an installed program is.
        fs::permissions(entry.path(),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
}

std::string ProgramsCopy::program(const std::string& name) const {
    return folder_ + "/" + programFileName(name);
}

Environment ProgramsCopy::environment() const {
    // The build's programs find its libraries by a run path into the build.
    Environment environment = {{"LD_LIBRARY_PATH", folder_}};
    const Environment runtime = simulatedRuntimeEnvironment(folder_ + "/vrsim");
    environment.insert(environment.end(), runtime.begin(), runtime.end());
    return environment;
}

// With the drive "Z:", "/tmp/a" becomes "Z:\tmp\a"; the replacing starts after the drive's own
// characters. Without a drive the path is returned as it is.
std::string printedPath(const std::string& path) {
    const std::string& drive = programsUnderTest().drive;
    if (drive.empty()) {
        return path;
    }
    std::string shown = drive + path;
    std::replace(shown.begin() + static_cast<std::ptrdiff_t>(drive.size()), shown.end(), '/', '\\');
    return shown;
}

bool windowsPrograms() {
    return programsUnderTest().suffix == ".exe";
}

std::string programLauncher() {
    return programsUnderTest().launcher;
}

nlohmann::json pathRegistry(const std::string& runtimeDir, const std::string& steamFolder) {
    // The JSON library makes an object of the outer list, because each entry is a pair that starts
    // with a string, and a one-element array of each inner `{...}`.
    return {{"version", 1},
            {"jsonid", "vrpathreg"},
            {"runtime", {runtimeDir}},
            {"config", {steamFolder + "/config"}},
            {"log", {steamFolder + "/logs"}}};
}

std::string programsSession() {
    return programsUnderTest().session;
}

// The build's own runtime folder, whatever TRACKREF_E2E_RUNTIME says; a child gets the folder from
// that variable unless its environment says otherwise.
std::string simulatedRuntimeDir() {
    return TRACKREF_VRSIM_DIR;
}

Environment simulatedRuntimeEnvironment(const std::string& runtimeDir) {
    return {{"VR_OVERRIDE", runtimeDir},
            {"VR_CONFIG_PATH", runtimeDir + "/config"},
            {"VR_LOG_PATH", runtimeDir + "/logs"}};
}

// The child's environment is laid in steps, a later one winning: this process's variables, the
// simulated runtime's, then the caller's `environment`. A map holds them, so each name reaches the
// child once.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, const std::string& outputDir,
                           StandardOutput standardOutput, const std::vector<std::string>& wrapper) {
    const std::string number = std::to_string(nextChildNumber++);
    outputPath_ = outputDir + "/stdout-" + number;
    errorsPath_ = outputDir + "/stderr-" + number;
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    Environment layered = simulatedRuntimeEnvironment(programsUnderTest().runtime);
    layered.insert(layered.end(), environment.begin(), environment.end());
    for (const auto& [name, value] : layered) {
        // An empty value removes the variable, also an inherited one; a caller cannot pass a
        // variable that is set but empty.
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = asTheProgramsSeeIt(value);
        }
    }
    // For the launcher, as this machine names it.
    if (!programsUnderTest().session.empty()) {
        variables["WINEPREFIX"] = programsUnderTest().session + "/prefix";
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once `envText` is complete: a push_back that moves its strings would
    // leave earlier pointers dangling. `argText` below is handled in the same order for the same
    // reason.
    for (auto& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    // Outermost first: wrapper, launcher, program, arguments. Whichever is in front is what gets
    // started, and posix_spawn does not search PATH, so it has to be a path. Only the arguments
    // are converted to the programs' view.
    std::vector<std::string> argText = wrapper;
    if (!programsUnderTest().launcher.empty()) {
        argText.push_back(programsUnderTest().launcher);
    }
    argText.push_back(builtProgram(program));
    for (const auto& argument : arguments) {
        argText.push_back(asTheProgramsSeeIt(argument));
    }
    const std::string path = argText.front();
    std::vector<char*> argv;
    for (auto& text : argText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input meets the end at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int pipeEnds[2] = {-1, -1};
    if (standardOutput == StandardOutput::kPipeWithNoReader) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed: " + std::string(std::strerror(errno)));
        }
        // With the read end gone before the child starts, its first write already fails with a
        // broken pipe. The copy made by dup2 stays open across exec, although the pipe's own ends
        // do not.
        close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else if (standardOutput == StandardOutput::kFull) {
        // Opening and writing /dev/full works like any file until the data goes out, which fails
        // with "no space left". In this case and in the other special ones no stdout file is made,
        // and output() is empty.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    } else if (standardOutput == StandardOutput::kClosed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without this, a test runner that ignores
    // SIGPIPE would change how the child ends when it writes to a broken pipe.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int failed =
        posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    // posix_spawn returns the error number itself and does not promise to set errno. The throw
    // comes after the cleanup above because a constructor that throws gets no destructor call.
    if (failed != 0) {
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
    }
}

ChildProcess::~ChildProcess() {
    // A child already reaped is left alone, since its number may by now belong to another process.
    // One still running is killed and then waited for, so that no zombie stays behind.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (exited_) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Sampled before waitpid, because reaping removes the process's /proc entry. An ended
        // child reads as 0, and the maximum keeps the earlier sample; growth after the last sample
        // is not seen.
        peakResidentKb_ = std::max(peakResidentKb_, residentHighWaterKb(pid_));
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // Only the exit code or only the signal is set, by how the child ended; the other
            // keeps its initial value.
            if (WIFEXITED(status)) {
                exitCode_ = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                exitSignal_ = WTERMSIG(status);
            }
            return true;
        }
        // Checked after waitpid, so a limit of 0 still notices a child that has already ended.
        // False leaves the child running, and the wait can be called again.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::signal(int number) {
    if (!exited_) {
        kill(pid_, number);
    }
}

std::string ChildProcess::output() const {
    return foldLineEnds(readFile(outputPath_));
}

std::string ChildProcess::errors() const {
    return foldLineEnds(readFile(errorsPath_));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

/// Parses the whole lines of `text` onto `calls`; how much of `text` they took.
size_t parseWholeLines(const std::string& text, std::vector<nlohmann::json>& calls) {
    size_t start = 0;
    // A line without its line end is still being written: it is left for the next read.
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        calls.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    // The start of the unfinished line: for `{}` and a line end followed by `{"a`, one call is
    // added and 3 is returned.
    return start;
}

}  // namespace

std::vector<nlohmann::json> readCallLog(const std::string& path) {
    std::vector<nlohmann::json> calls;
    parseWholeLines(readFile(path), calls);
    return calls;
}

const std::vector<nlohmann::json>& GrowingCallLog::calls() const {
    // Reads only from where the last whole line ended, so frequent polling does not parse the log
    // anew. A half-written line is not counted in `parsed_` and is read again next time. While the
    // file does not exist, the calls found so far are returned. The reference is to the growing
    // list itself: a later call may move its elements.
    std::ifstream file(path_, std::ios::binary);
    if (file && file.seekg(parsed_)) {
        std::ostringstream added;
        added << file.rdbuf();
        parsed_ += static_cast<std::streamoff>(parseWholeLines(added.str(), calls_));
    }
    return calls_;
}

std::vector<std::string> callNames(const std::vector<nlohmann::json>& calls) {
    std::vector<std::string> names;
    for (const auto& call : calls) {
        // An entry without a "call" gives an empty name, so names and calls keep the same
        // positions.
        names.push_back(call.value("call", ""));
    }
    return names;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so it runs at least once, even with a limit of 0,
    // and once more after the last sleep. A slow condition can make the wait exceed the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace e2e
