// The command line of trackref-register.
#include "register/register_options.h"

#include <gtest/gtest.h>

namespace registrar {
namespace {

struct Accepted {
    std::vector<std::string> arguments;
    Command command;
    std::optional<std::string> manifest;
};

TEST(RegisterOptions, AcceptedCommandLines) {
    const std::vector<Accepted> rows = {
        {{"install"}, Command::Install, std::nullopt},
        {{"uninstall"}, Command::Uninstall, std::nullopt},
        {{"status"}, Command::Status, std::nullopt},
        {{"install", "--manifest", "a b/x.vrmanifest"}, Command::Install, "a b/x.vrmanifest"},
        {{"--manifest", "x.vrmanifest", "uninstall"}, Command::Uninstall, "x.vrmanifest"},
        {{"status", "--manifest=/p/x.vrmanifest"}, Command::Status, "/p/x.vrmanifest"},
        {{"install", "--manifest=a=b"}, Command::Install, "a=b"},
        {{"install", "--manifest", "-"}, Command::Install, "-"},
        {{"--help"}, Command::Help, std::nullopt},
        {{"-h"}, Command::Help, std::nullopt},
        {{"install", "--help"}, Command::Help, std::nullopt},
        {{"bogus", "--help"}, Command::Help, std::nullopt},
        {{"--version"}, Command::Version, std::nullopt},
        {{"status", "--version", "--bogus"}, Command::Version, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ParsedOptions parsed = parseOptions(row.arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->command, row.command);
        EXPECT_EQ(parsed.options->manifest, row.manifest);
    }
}

struct Refused {
    std::vector<std::string> arguments;
    std::string error;
};

TEST(RegisterOptions, RefusedCommandLinesSayWhy) {
    const std::vector<Refused> rows = {
        {{}, "no command given"},
        {{"--manifest", "x.vrmanifest"}, "no command given"},
        {{"instal"}, "unknown command 'instal'"},
        {{"INSTALL"}, "unknown command 'INSTALL'"},
        {{""}, "unknown command ''"},
        {{"install", "status"}, "one command at a time: 'install' and 'status'"},
        {{"install", "install"}, "one command at a time: 'install' and 'install'"},
        {{"install", "--force"}, "unknown option '--force'"},
        {{"-v"}, "unknown option '-v'"},
        {{"install", "--manifest"}, "--manifest needs a path"},
        {{"install", "--manifest="}, "--manifest needs a path, not an empty one"},
        {{"install", "--manifest", ""}, "--manifest needs a path, not an empty one"},
        {{"install", "--manifest", "a", "--manifest", "b"}, "--manifest is given twice"},
        {{"install", "--manifestx"}, "unknown option '--manifestx'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ParsedOptions parsed = parseOptions(row.arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.error, row.error);
    }
}

TEST(RegisterOptions, UsageNamesEveryCommandAndOption) {
    const std::string text = usage();
    for (const char* word : {"install", "uninstall", "status", "--manifest PATH", "--help",
                             "--version", "Exit status"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace registrar
