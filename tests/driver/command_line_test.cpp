#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace microcosm {
namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string script;
    double runParameter;
    std::optional<std::uint64_t> seed;
    bool help;
    bool failed;
};

TEST(CommandLine, ReadsPositionalArgumentsAndOptions) {
    const std::vector<CommandLineCase> cases{
        {{}, "test3D.txt", 0.0, std::nullopt, false, false},
        {{"a.txt"}, "a.txt", 0.0, std::nullopt, false, false},
        {{"a.txt", "0.25"}, "a.txt", 0.25, std::nullopt, false, false},
        {{"a.txt", "0.5x", "7"}, "a.txt", 0.5, std::nullopt, false, false},
        {{"a.txt", "abc"}, "a.txt", 0.0, std::nullopt, false, false},
        {{"--seed", "42", "a.txt"}, "a.txt", 0.0, 42u, false, false},
        {{"a.txt", "--seed=7"}, "a.txt", 0.0, 7u, false, false},
        {{"--help"}, "test3D.txt", 0.0, std::nullopt, true, false},
        {{"--seed"}, "test3D.txt", 0.0, std::nullopt, false, true},
        {{"--seed", "x1"}, "test3D.txt", 0.0, std::nullopt, false, true},
        {{"--seed", "-3"}, "test3D.txt", 0.0, std::nullopt, false, true},
        {{"--frobnicate"}, "test3D.txt", 0.0, std::nullopt, false, true},
    };
    for (const CommandLineCase& c : cases) {
        CommandLine line = parseCommandLine(c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        EXPECT_EQ(line.error.empty(), !c.failed) << line.error;
        if (c.failed) {
            continue;
        }
        EXPECT_EQ(line.scriptPath, c.script);
        EXPECT_DOUBLE_EQ(line.runParameter, c.runParameter);
        EXPECT_EQ(line.seed, c.seed);
        EXPECT_EQ(line.showHelp, c.help);
    }
}

}  // namespace
}  // namespace microcosm
