/*
 * Runs parseOptions over a table of accepted command lines and a table of refused ones. An
 * accepted row is compared with default Options changed only where the row says so, so a value
 * that lands in the wrong compared field fails too. A refused row must give no options and an
 * error containing the row's text.
 */
#include "listen/listen_options.h"

#include <gtest/gtest.h>

namespace listener {
namespace {

// Takes a plain function pointer, to which a lambda without captures converts, so a row can state
// just its difference from the defaults.
Options with(void (*change)(Options&)) {
    Options options;
    change(options);
    return options;
}

// EXPECT goes on after a mismatch, so one run reports each compared field that differs.
void expectSame(const Options& actual, const Options& expected) {
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.verbose, expected.verbose);
    EXPECT_EQ(actual.json, expected.json);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.delayMs, expected.delayMs);
    EXPECT_EQ(actual.hang, expected.hang);
    EXPECT_EQ(actual.redirect, expected.redirect);
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.help, expected.help);
}

struct GoodRow {
    const char* name;
    std::vector<std::string> arguments;
    Options expected;
};

TEST(ListenOptions, AcceptsGoodCommandLines) {
    const std::vector<GoodRow> rows = {
        {"defaults", {}, Options{}},
        {"port", {"--port", "8080"}, with([](Options& o) { o.port = 8080; })},
        {"port with equals", {"--port=8080"}, with([](Options& o) { o.port = 8080; })},
        {"any free port", {"--port", "0"}, with([](Options& o) { o.port = 0; })},
        {"highest port", {"--port", "65535"}, with([](Options& o) { o.port = 65535; })},
        {"verbose and json", {"--verbose", "--json"}, with([](Options& o) {
             o.verbose = true;
             o.json = true;
         })},
        {"status", {"--status", "500"}, with([](Options& o) { o.status = 500; })},
        {"delay", {"--delay-ms", "250"}, with([](Options& o) { o.delayMs = 250; })},
        {"redirect", {"--redirect", "http://127.0.0.1:9/x?a=b"}, with([](Options& o) {
             // The '=' in the URL survives, because only an argument that starts with "--" is
             // split.
             o.redirect = "http://127.0.0.1:9/x?a=b";
         })},
        {"hang with count", {"--hang", "--count", "3"}, with([](Options& o) {
             o.hang = true;
             o.count = 3;
         })},
        {"last value wins", {"--port", "1", "--port", "2"}, with([](Options& o) { o.port = 2; })},
        {"help among others", {"--json", "--help", "--bogus"}, with([](Options& o) {
             // "--bogus" would be refused, but --help ends the parse before it; the --json seen
             // earlier is kept.
             o.json = true;
             o.help = true;
         })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedOptions parsed = parseOptions(row.arguments);
        // Has to be fatal, since the next line dereferences the options.
        ASSERT_TRUE(parsed.options) << parsed.error;
        expectSame(*parsed.options, row.expected);
    }
}

struct BadRow {
    std::vector<std::string> arguments;
    // A part of the error, not the whole: some rows pin just the option's name, others the kind of
    // refusal.
    std::string errorNames;
};

TEST(ListenOptions, RefusesBadCommandLinesSayingWhy) {
    const std::vector<BadRow> rows = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "80x"}, "--port"},
        {{"--port", ""}, "--port"},
        {{"--port", "99999999999999999999"}, "--port"},
        {{"--status", "199"}, "--status"},
        {{"--status", "600"}, "--status"},
        {{"--delay-ms", "3600001"}, "--delay-ms"},
        {{"--count", "0"}, "--count"},
        {{"--redirect"}, "--redirect needs a value"},
        {{"--redirect", ""}, "--redirect"},
        {{"--redirect", "http://x/\r\nSet-Cookie: a=b"}, "--redirect"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--status", "404", "--redirect", "http://x/"}, "cannot be combined"},
        {{"--hang", "--status", "500"}, "--hang"},
        {{"--hang", "--redirect", "http://x/"}, "--hang"},
        {{"--hang", "--delay-ms", "5"}, "--hang"},
    };
    for (const auto& row : rows) {
        std::string line;
        // The brackets make an empty argument visible: "[--port][]".
        for (const auto& argument : row.arguments) {
            line += "[" + argument + "]";
        }
        SCOPED_TRACE(line);
        const ParsedOptions parsed = parseOptions(row.arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(row.errorNames), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace listener
