// The tools' command lines end to end: every tool refuses what it does not know in the same words
// and with the same exit code.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/process.h"

namespace e2e {
namespace {

TEST(ToolCommandLines, EveryToolWordsAnUnknownOptionTheSameWayAndExitsTwo) {
    struct Row {
        const char* tool;
        std::vector<std::string> arguments;
        std::string refusal;  // after "<tool>: "
    };
    const std::vector<Row> rows = {
        {"trackref-register", {"status", "--bogus"}, "unknown option '--bogus'"},
        {"trackref-doctor", {"--bogus"}, "unknown option '--bogus'"},
        {"trackref-listen", {"--bogus"}, "unknown option '--bogus'"},
        {"trackref-register", {"status", "--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
        {"trackref-doctor", {"--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
        {"trackref-listen", {"--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
        {"trackref-doctor", {"stray"}, "unexpected argument 'stray'"},
        {"trackref-listen", {"stray"}, "unexpected argument 'stray'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.tool) + " " + testing::PrintToString(row.arguments));
        if (row.tool == std::string("trackref-listen") && !programLauncher().empty()) {
            continue;  // a tool of this machine's, not among the programs under the launcher
        }
        TempDir dir;
        ChildProcess tool(row.tool, row.arguments, Environment{}, dir.path());
        ASSERT_TRUE(tool.waitForExit(std::chrono::seconds(20)));
        EXPECT_EQ(tool.exitCode(), 2);
        EXPECT_EQ(tool.output(), "");
        const std::string errors = tool.errors();
        EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
                  std::string(row.tool) + ": " + row.refusal + "\n")
            << errors;
    }
}

}  // namespace
}  // namespace e2e
