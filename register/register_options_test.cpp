// The command line of trackref-register.
#include "register/register_options.h"

#include <gtest/gtest.h>

namespace registrar {
namespace {

struct Accepted {
    std::vector<std::string> arguments;
    Command command;
    std::optional<std::string> manifest;
    ClassToSet classToSet = {};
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
        {{"set-class", "left", "3"}, Command::SetClass, std::nullopt, {1, 3, std::nullopt}},
        {{"set-class", "right", "3"}, Command::SetClass, std::nullopt, {2, 3, std::nullopt}},
        {{"set-class", "right", "-2"}, Command::SetClass, std::nullopt, {2, -2, std::nullopt}},
        {{"set-class", "left", "--from-device", "5"},
         Command::SetClass,
         std::nullopt,
         {1, std::nullopt, 5}},
        {{"--from-device=63", "set-class", "right"},
         Command::SetClass,
         std::nullopt,
         {2, std::nullopt, 63}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ParsedOptions parsed = parseOptions(row.arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->command, row.command);
        EXPECT_EQ(parsed.options->manifest, row.manifest);
        EXPECT_EQ(parsed.options->classToSet.handRole, row.classToSet.handRole);
        EXPECT_EQ(parsed.options->classToSet.deviceClass, row.classToSet.deviceClass);
        EXPECT_EQ(parsed.options->classToSet.fromDevice, row.classToSet.fromDevice);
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
        {{"status", "left"}, "unexpected argument 'left'"},
        {{"set-class"},
         "set-class needs a hand, left or right, and a class or --from-device INDEX"},
        {{"set-class", "Left", "3"}, "set-class takes the hand left or right, not 'Left'"},
        {{"set-class", "both", "3"}, "set-class takes the hand left or right, not 'both'"},
        {{"set-class", "left"},
         "set-class left needs the class to set (3 for a generic tracker), or --from-device INDEX"},
        {{"set-class", "left", "tracker"},
         "the class is a whole number (3 for a generic tracker), not 'tracker'"},
        {{"set-class", "left", "3.0"},
         "the class is a whole number (3 for a generic tracker), not '3.0'"},
        {{"set-class", "left", "2147483648"},
         "the class is a whole number (3 for a generic tracker), not '2147483648'"},
        {{"set-class", "left", "3", "4"}, "unexpected argument '4'"},
        {{"set-class", "left", "3", "--from-device", "5"},
         "set-class takes a class or --from-device, not both"},
        {{"set-class", "left", "--from-device", "64"},
         "--from-device needs a device index from 0 to 63, not '64'"},
        {{"set-class", "left", "--from-device"}, "--from-device needs a device index from 0 to 63"},
        {{"install", "--from-device", "5"}, "--from-device goes with set-class only"},
        {{"set-class", "left", "3", "--manifest", "x"},
         "--manifest goes with install, uninstall and status, not set-class"},
        {{"install", "-3"}, "unknown option '-3'"},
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
    for (const char* word : {"install", "uninstall", "status", "set-class", "--from-device INDEX",
                             "--manifest PATH", "--help", "--version", "Exit status"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace registrar
