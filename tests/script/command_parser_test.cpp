#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "support/script_run.h"

namespace microcosm {
namespace {

using testing::ScriptRun;

const char* const kWorld =
    "declare\n"
    "DIMENSION = 2D: 3x3\n"
    "VOLUME = 1\n"
    "NONSPECIFIC = 2\n"
    "SPECIFIC = 1\n"
    "SUBSTRATES_NS = 1, 1\n"
    "SUBSTRATES_SS = 0\n"
    "INFLOW_NS = 1, 2\n"
    "FLOW = 0.1\n"
    "POPULATION = 1\n"
    "SIZE = 1e6\n"
    "INCREASER = SYMBIOTIC\n"
    "GENE_N = 1; allele_values: 10; allele_concentrations: 1\n"
    "end pop\n"
    "end declare\n";

struct CommandCase {
    std::string commands;
    int iterationAfter;
    std::vector<std::string> inLog;
};

TEST(Commands, KeywordsSynonymsAndMessages) {
    const std::vector<CommandCase> cases{
        {"iterate = 3\n", 4, {}},
        {"ITERATE = 2\nS_ITERATE = 2\nSTOCHASTIC = 2\n", 7, {}},
        {"// ITERATE = 10\nITERATE\n/ITERATE = 5\n", 1, {}},
        {"ITERATE = many\n", 1, {"ITERATE: can't read the iteration count \"many\""}},
        {"ITERATE = -4\n", 1, {"ITERATE: bad iteration count \"-4\""}},
        {"SET_NSSC = 2 : 0.5\n",
         1,
         {"Iter 1:\tNON SPECIFIC SUBSTRATE concentration became 0.5 (was 2)\n"}},
        {"SET_NS = 3 : 0.5\n", 1, {"Warning! No such nonspecific substrate: 3"}},
        {"SET_NSPEC_CONCENTRATION = 0.5\n",
         1,
         {"Wrong number of arguments in command SET_NSSC: 1\n"}},
        {"ITERATE = 1\nSET_FLOW = (0.2, 0.1)\n",
         2,
         {"Iter 2:\tFlow became (x=0.2, y=0.1, z=0) (was (x=0.1, y=0, z=0))\n"}},
        {"SET_F = (1,2,3,4)\n",
         1,
         {"Bad flow instruction!\n",
          "Iter 1:\tFlow became (x=0.1, y=0, z=0) (was (x=0.1, y=0, z=0))\n"}},
        {"SET_FLOW = fast\n", 1, {"SET_FLOW at line 15: \"fast\" is not a number"}},
        {"SET_QUORV_XOPT = 42.5\n", 1, {"SET_QUORV_XOPT = 42.5\n"}},
        {"FROBNICATE = 3\n", 1, {}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.commands);
        ScriptRun run(std::string(kWorld) + c.commands);
        EXPECT_EQ(run.processor().iteration, c.iterationAfter);
        const std::string log = run.log();
        for (const std::string& text : c.inLog) {
            EXPECT_NE(log.find(text), std::string::npos) << log;
        }
    }
}

TEST(Commands, SetInflowReachesTheProcessorAndEveryBoundaryCell) {
    ScriptRun run(std::string(kWorld) + "SET_NSSC = 2 : 0.5\n");
    ECProcessor3D& processor = run.processor();
    EXPECT_FLOAT_EQ(processor.inflowConcentrations[1], 0.5f);
    for (std::size_t x = 0; x < 3; ++x) {
        for (std::size_t y = 0; y < 3; ++y) {
            // On a 3 x 3 x 1 lattice every cell lies on the boundary of the z axis.
            EXPECT_FLOAT_EQ(processor.lattice->cell(x, y, 0)->inflow[1], 0.5f);
            EXPECT_FLOAT_EQ(processor.lattice->cell(x, y, 0)->inflow[0], 1.0f);
        }
    }
    EXPECT_NE(run.file("events.txt").find("NON SPECIFIC SUBSTRATE"), std::string::npos);
}

TEST(Commands, AnErrorInOneCommandDoesNotStopTheRun) {
    ScriptRun run(std::string(kWorld) +
                  "MUTATION = LOCATION: (9, 9); POP: 1; SUB_NUM: 1; TO: 2; COUNT: 0.1\n"
                  "ITERATE = 2\n");
    EXPECT_EQ(run.processor().iteration, 3);
}

TEST(Commands, WithoutALatticeEveryCommandIsRefusedWithAMessage) {
    ECProcessor3D processor;
    processor.scriptLines = {"SET_FLOW = 0.2", "SET_NSSC = 1 : 0.5", "ITERATE = 2",
                             "S_ITERATE = 2"};
    std::ostringstream errors;
    std::streambuf* previous = std::cerr.rdbuf(errors.rdbuf());
    for (std::size_t index = 0; index < processor.scriptLines.size(); ++index) {
        processor.commandParser(index);
    }
    std::cerr.rdbuf(previous);
    EXPECT_EQ(errors.str(),
              "SET_FLOW at line 0: there is no lattice to work on (command ignored)\n"
              "SET_NSSC at line 1: there is no lattice to work on (command ignored)\n"
              "ITERATE at line 2: there is no lattice to work on (command ignored)\n"
              "S_ITERATE at line 3: there is no lattice to work on (command ignored)\n");
    EXPECT_FLOAT_EQ(processor.flowX, 0.0f);
    EXPECT_EQ(processor.iteration, 0);
}

}  // namespace
}  // namespace microcosm
