/*
 * Checks the parser through tables of command lines, one for accepted lines with the options they
 * give and one for refused lines with their exact message. A last test ties the usage text to the
 * options and exit codes.
 */
#include "doctor/doctor_options.h"

#include <gtest/gtest.h>

namespace doctor {
namespace {

using Action = DoctorOptions::Action;

struct OptionsCase {
    std::vector<std::string> arguments;
    Action action;
    bool json;
    bool watch;
};

// The rows also fix what combinations mean: order does not matter, a repeated option is harmless,
// and help beats version while json stays set.
TEST(DoctorOptions, ValidCommandLines) {
    const std::vector<OptionsCase> rows = {
        {{}, Action::check, false, false},
        {{"--json"}, Action::check, true, false},
        {{"--watch"}, Action::check, false, true},
        {{"--watch", "--json"}, Action::check, true, true},
        {{"--json", "--json"}, Action::check, true, false},
        {{"--help"}, Action::help, false, false},
        {{"-h"}, Action::help, false, false},
        {{"--version"}, Action::version, false, false},
        {{"--json", "--help", "--version"}, Action::help, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ParsedCommandLine<DoctorOptions> parsed = parseDoctorOptions(row.arguments);
        // This has to be an ASSERT, since the lines below dereference the options. It also ends
        // the test at the first refused row, and the later rows do not run.
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->action, row.action);
        EXPECT_EQ(parsed.options->json, row.json);
        EXPECT_EQ(parsed.options->watch, row.watch);
    }
}

struct BadCase {
    std::vector<std::string> arguments;
    std::string message;
};

// The row with --help shows that a request for help does not hide a bad word after it. In the last
// row the escape byte must come back as the four visible characters \x1B, so that the message
// cannot steer a terminal.
TEST(DoctorOptions, BadCommandLinesNameTheFault) {
    const std::vector<BadCase> rows = {
        {{"--jsn"}, "unknown option '--jsn'"},
        {{"--json", "-w"}, "unknown option '-w'"},
        {{"status"}, "unexpected argument 'status'"},
        {{"--help", "--bogus"}, "unknown option '--bogus'"},
        {{"--json=1"}, "unknown option '--json=1'"},
        {{""}, "unexpected argument ''"},
        {{"\x1b[2J"}, "unexpected argument '\\x1B[2J'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ParsedCommandLine<DoctorOptions> parsed = parseDoctorOptions(row.arguments);
        EXPECT_FALSE(parsed.options) << "accepted";
        EXPECT_EQ(parsed.error, row.message);
    }
}

TEST(DoctorOptions, UsageNamesEveryOptionAndExitCode) {
    const std::string usage = doctorUsage();
    // These fragments are searched as they stand, so rewrapping the usage text must not put a
    // newline inside one of them.
    for (const char* word : {"--json", "--watch", "--help", "--version", "0 both", "3 at least",
                             "1 the runtime", "2 bad usage"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace doctor
