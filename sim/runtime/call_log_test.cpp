// The call log as a file that connections and programs share.
#include "sim/runtime/call_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/process.h"

namespace vrsim {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

/// Each line of the file, parsed; a line that is not a JSON object fails the test.
std::vector<json> linesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<json> lines;
    for (std::string line; std::getline(file, line);) {
        const json parsed = json::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "a broken line: " << line.substr(0, 80);
        lines.push_back(parsed);
    }
    return lines;
}

/// One connection of a program that writes `calls` records into the log at `path`.
void writeConnection(const std::string& path, const std::string& program, int calls,
                     const std::string& padding = "") {
    CallLog log;
    log.writeTo(path);
    const Clock::time_point at = Clock::now();
    log.startConnection(at);
    log.record(at, "VR_Init", {{"program", program}});
    for (int i = 0; i < calls; ++i) {
        log.record(Clock::now(), "GetString",
                   {{"program", program}, {"number", i}, {"key", padding}});
    }
}

TEST(CallLogFile, EachConnectionAppendsToWhatTheFileHolds) {
    e2e::TempDir dir;
    const std::string path = dir.write("calls.jsonl", "{\"call\":\"earlier\"}\n");
    for (const char* connection : {"first", "second", "third"}) {
        writeConnection(path, connection, 1);
    }
    std::vector<std::string> seen;
    for (const json& line : linesOf(path)) {
        seen.push_back(line["call"].get<std::string>() + " " + line.value("program", ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"earlier ", "VR_Init first", "GetString first",
                                              "VR_Init second", "GetString second", "VR_Init third",
                                              "GetString third"}));
}

// Two processes at once, each line longer than a stdio buffer: a line written in pieces, or at
// an offset of the writer's own, would break or overwrite the other's.
TEST(CallLogFile, TwoProcessesWritingAtOnceKeepEveryLineWhole) {
    constexpr int kCalls = 100;
    const std::string padding(9000, 'x');
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // For a hang: a round takes well under a second, and a sanitizer on busy cores slows it
        // many times over.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        e2e::TempDir dir;
        const std::string path = dir.file("calls.jsonl");
        std::vector<pid_t> children;
        for (const char* program : {"one", "two"}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                writeConnection(path, program, kCalls, padding);
                _exit(0);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            while (waitpid(child, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    kill(child, SIGKILL);
                    waitpid(child, &status, 0);
                    FAIL() << "a writer did not finish in time";
                }
                usleep(1000);
            }
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::map<std::string, int> linesPerProgram;
        for (const json& line : linesOf(path)) {
            ++linesPerProgram[line.value("program", "")];
        }
        EXPECT_EQ(linesPerProgram,
                  (std::map<std::string, int>{{"one", kCalls + 1}, {"two", kCalls + 1}}));
    }
}

}  // namespace
}  // namespace vrsim
