/*
 * Tests of the declare block reader through DeclareFixture. Its declare() reads a list of lines
 * into a Scenario, and output() and errors() give the printed text and the messages. Messages pile
 * up across declare calls until clearMessages(). The tests check that each keyword and synonym
 * sets its field, then how bad values are handled: text after a number, non-numbers, NaN and
 * infinity, zero divisors, negative or oversized counts, and dimension and flow texts. Substrate
 * declarations follow an order rule. A concentration list counts only after its count, and the set
 * is complete, so populations are accepted, only once both counts, the volume and both lists are
 * in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "declare_fixture.h"
#include "genetics/genetic_spectrum.h"

namespace microcosm::testing {
namespace {

using DeclareBlockTest = DeclareFixture;

// The line to declare, a reader that picks the field it should set, and the value expected there.
struct SettingCase {
    const char* line;
    std::function<double(const Scenario&)> read;
    double expected;
};

// Float fields are compared with float literals such as 0.01f. read widens the stored float to
// double, and EXPECT_DOUBLE_EQ against the double 0.01 would fail.
TEST_F(DeclareBlockTest, EveryKeywordAndSynonymSetsItsValue) {
    using P = const Scenario&;
    const std::vector<SettingCase> cases = {
        {"VOLUME = 1000", [](P p) { return p.volume; }, 1000},
        {"env_volume = 12.5", [](P p) { return p.volume; }, 12.5},
        {"ENVIRONMENT_VOLUME =  7 ", [](P p) { return p.volume; }, 7},
        {"DIFFUSION_RATE = 0.25", [](P p) { return p.settings.diffusionRate; }, 0.25},
        {"DIFR = 1e-3", [](P p) { return p.settings.diffusionRate; }, 1e-3},
        {"ANTIVISCOSITY = 4", [](P p) { return double(p.settings.antiviscosity); }, 4},
        {"MUT_PROBABILITY = 0.01 per step", [](P p) { return p.settings.mutationProbability; },
         0.01f},
        {"HOR_PROBABILITY = 0.2", [](P p) { return p.settings.hgtProbability; }, 0.2f},
        {"HGT_PROBABILITY = 0.3", [](P p) { return p.settings.hgtProbability; }, 0.3f},
        {"GENE_LOSS_PROBABILITY = 0.4", [](P p) { return p.settings.geneLossProbability; }, 0.4f},
        {"MIN_P_SIZE = 3", [](P p) { return p.settings.MIN_POP_SIZE; }, 3},
        {"MIN_POP_SIZE = 4", [](P p) { return p.settings.MIN_POP_SIZE; }, 4},
        {"MIN_POPULATION_SIZE = 5", [](P p) { return p.settings.MIN_POP_SIZE; }, 5},
        {"MUT_DENSITY = 5000", [](P p) { return p.settings.MUT_DENSITY; }, 5000},
        {"MUTATION_DENSITY = 6000", [](P p) { return p.settings.MUT_DENSITY; }, 6000},
        {"PENALTY_K = 0.5", [](P p) { return p.settings.PENALTY_K; }, 0.5},
        {"PENALTY_N = 3", [](P p) { return p.settings.PENALTY_N; }, 3},
        {"PENALTY_MAX_LEVEL = 0.7", [](P p) { return p.settings.PENALTY_MAX_LEVEL; }, 0.7f},
        {"PENALTY_MAX_GENES = 12", [](P p) { return p.settings.PENALTY_MAX_GENES; }, 12},
        {"HOR_NS_PROBABILITY = 0.1", [](P p) { return p.settings.hgtProbabilityNS; }, 0.1f},
        {"HGT_NS_PROBABILITY = 0.2", [](P p) { return p.settings.hgtProbabilityNS; }, 0.2f},
        {"HGT_NS_PROB = 0.3", [](P p) { return p.settings.hgtProbabilityNS; }, 0.3f},
        {"HOR_SS_PROBABILITY = 0.1", [](P p) { return p.settings.hgtProbabilitySS; }, 0.1f},
        {"HGT_SS_PROBABILITY = 0.2", [](P p) { return p.settings.hgtProbabilitySS; }, 0.2f},
        {"HGT_SS_PROB = 0.3", [](P p) { return p.settings.hgtProbabilitySS; }, 0.3f},
        {"HOR_SP_PROBABILITY = 0.1", [](P p) { return p.settings.hgtProbabilitySP; }, 0.1f},
        {"HGT_SP_PROBABILITY = 0.2", [](P p) { return p.settings.hgtProbabilitySP; }, 0.2f},
        {"HGT_SP_PROB = 0.3", [](P p) { return p.settings.hgtProbabilitySP; }, 0.3f},
        {"GENE_LOSS_NS_PROBABILITY = 0.1", [](P p) { return p.settings.geneLossProbabilityNS; },
         0.1f},
        {"GL_NS_PROB = 0.2", [](P p) { return p.settings.geneLossProbabilityNS; }, 0.2f},
        {"GENE_LOSS_SS_PROBABILITY = 0.1", [](P p) { return p.settings.geneLossProbabilitySS; },
         0.1f},
        {"GL_SS_PROB = 0.2", [](P p) { return p.settings.geneLossProbabilitySS; }, 0.2f},
        {"GENE_LOSS_SP_PROBABILITY = 0.1", [](P p) { return p.settings.geneLossProbabilitySP; },
         0.1f},
        {"GL_SP_PROB = 0.2", [](P p) { return p.settings.geneLossProbabilitySP; }, 0.2f},
        {"BETA_MEAN_NS = 0.11", [](P p) { return p.settings.BETA_MEAN_NS; }, 0.11f},
        {"BETA_DISP_NS = 0.12", [](P p) { return p.settings.BETA_DISP_NS; }, 0.12f},
        {"BETA_MEAN_SS = 0.13", [](P p) { return p.settings.BETA_MEAN_SS; }, 0.13f},
        {"BETA_DISP_SS = 0.14", [](P p) { return p.settings.BETA_DISP_SS; }, 0.14f},
        {"BETA_MEAN_SP = 0.15", [](P p) { return p.settings.BETA_MEAN_SP; }, 0.15f},
        {"BETA_DISP_SP = 0.16", [](P p) { return p.settings.BETA_DISP_SP; }, 0.16f},
        {"SEMI_INHIBITORY_STRATEGY_ACTIVATORS_NUM = 3", [](P p) { return p.settings.SIS_ACT; }, 3},
        {"SIS_ACT = 4", [](P p) { return p.settings.SIS_ACT; }, 4},
        {"SEMI_INHIBITORY_STRATEGY_INHIBITORS_NUM = 5", [](P p) { return p.settings.SIS_INH; }, 5},
        {"SIS_INH = 6", [](P p) { return p.settings.SIS_INH; }, 6},
        {"QUORVEN_C1 = 1.5", [](P p) { return p.settings.QUORVEN_C1; }, 1.5},
        {"QUORVEN_C2 = 2.5", [](P p) { return p.settings.QUORVEN_C2; }, 2.5},
        {"QUORVEN_C3 = 3.5", [](P p) { return p.settings.QUORVEN_C3; }, 3.5},
        {"QUORVEN_C4 = 4.5", [](P p) { return p.settings.QUORVEN_C4; }, 4.5},
        {"QUORVEN_C5 = 5.5", [](P p) { return p.settings.QUORVEN_C5; }, 5.5},
        {"QUORVEN_X0 = 6.5", [](P p) { return p.settings.QUORVEN_X0; }, 6.5},
        {"QUORVEN_SIGMA_X = 7.5", [](P p) { return p.settings.QUORVEN_SIGMA_X; }, 7.5},
        {"  quorven_sigma_x = 8.5", [](P p) { return p.settings.QUORVEN_SIGMA_X; }, 8.5},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line is declared alone, so only its own field differs from the defaults.
        EXPECT_DOUBLE_EQ(c.read(declare({c.line})), c.expected);
    }
    // Only MUT_PROBABILITY has trailing text. It is read leniently, and its warning is the one
    // message left after all the cases.
    EXPECT_EQ(errors(), "MUT_PROBABILITY: text \"per step\" after the number is ignored\n");
}

TEST_F(DeclareBlockTest, CommentsUnknownKeywordsAndMissingValuesChangeNothing) {
    // "// VOLUME" and "/VOLUME" are passed over silently, while "VOLUME" and "VOLUME 9", which
    // have no "=", each draw a message. SIS_ACT keeps its default of 1.
    const Scenario scenario = declare(
        {"// VOLUME = 5", "/VOLUME = 6", "VOLUME", "MYSTERY = 3", "VOLUME 9", "SIS_ACT = nothing"});
    EXPECT_EQ(scenario.volume, 0.0f);
    EXPECT_EQ(scenario.nsCount + scenario.ssCount, 0u);
    EXPECT_EQ(scenario.settings.SIS_ACT, 1);
    EXPECT_EQ(errors(),
              "VOLUME: no \"=\" after the keyword, so the line does nothing; write VOLUME = value\n"
              "MYSTERY: unknown keyword (line ignored)\n"
              "VOLUME: no \"=\" after the keyword, so the line does nothing; write VOLUME = value\n"
              "SIS_ACT: \"nothing\" is not a number (value unchanged)\n");
}

// The text after "DIMENSION =", the expected dimension and sizes, the printed output, and whether
// "Bad dimension instruction!" is expected.
struct DimensionCase {
    const char* value;
    int dimension;
    std::array<int, 3> sizes;
    const char* printed;
    bool bad;
};

TEST_F(DeclareBlockTest, DimensionTexts) {
    // Sizes without a "D:" part leave the dimension at 3 and print nothing; "4x7" also gets a z of
    // 1. A refused shape leaves 1 × 1 × 1, while a "D" part already read stays, 5D and 0D
    // excepted. Oversized shapes are refused: 2^21 × 2^21 × 2^22, 5000³ = 1.25e11, and a 1-D
    // 2147483647. The 1000 × 100 × 100 = 1e7 shape is accepted.
    const std::vector<DimensionCase> cases = {
        {" 2D: 10x10", 2, {10, 10, 1}, " 2D version is loading...\n", false},
        {" 3D: 20x20x5", 3, {20, 20, 5}, " 3D version is loading...\n", false},
        {" 1D: 50", 1, {50, 1, 1}, " 1D version is loading...\n", false},
        {" 10x10x10", 3, {10, 10, 10}, "", false},
        {" 4x7", 3, {4, 7, 1}, "", false},
        {" 2D 10", 2, {1, 1, 1}, " 2D version is loading...\n", true},
        {" 3D", 3, {1, 1, 1}, " 3D version is loading...\n", true},
        {" 0x5", 3, {1, 1, 1}, "", true},
        {" 1D: -3", 1, {1, 1, 1}, " 1D version is loading...\n", true},
        {" 2x2x2x2", 3, {1, 1, 1}, "", true},
        {" 5D: 3x3", 3, {1, 1, 1}, " 5D version is loading...\n", true},
        {" 0D: 3x3", 3, {1, 1, 1}, " 0D version is loading...\n", true},
        {" 3D: 2097152x2097152x4194304", 3, {1, 1, 1}, " 3D version is loading...\n", true},
        {" 5000x5000x5000", 3, {1, 1, 1}, "", true},
        {" 1D: 2147483647", 1, {1, 1, 1}, " 1D version is loading...\n", true},
        {" 1000x100x100", 3, {1000, 100, 100}, "", false},
    };
    for (const DimensionCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Messages pile up across calls, so they are cleared for each row.
        clearMessages();
        const Scenario scenario = declare({std::string("DIMENSION =") + c.value});
        EXPECT_EQ(scenario.lattice.dimension, c.dimension);
        EXPECT_EQ(scenario.lattice.size, c.sizes);
        EXPECT_EQ(output(), c.printed);
        EXPECT_EQ(errors(), c.bad ? "Bad dimension instruction!\n" : "");
    }
}

// The 1D of the second line is kept although its size 0 is refused, and the 4 × 5 sizes of the
// first line remain.
TEST_F(DeclareBlockTest, BadDimensionKeepsEarlierShape) {
    const Scenario scenario = declare({"DIM = 2D: 4x5", "DIM = 1D: 0"});
    EXPECT_EQ(scenario.lattice.dimension, 1);
    EXPECT_EQ(scenario.lattice.size, (std::array<int, 3>{4, 5, 1}));
    EXPECT_EQ(errors(), "Bad dimension instruction!\n");
}

// The "D" part is read before the sizes: a shape given later without it keeps that dimension
// (it used to stay 3, and every two-coordinate cell text was refused).
TEST_F(DeclareBlockTest, DimensionPartHoldsWhenItsSizesAreBad) {
    const Scenario scenario = declare({"DIMENSION = 2D", "DIM = 2x2"});
    EXPECT_EQ(scenario.lattice.dimension, 2);
    EXPECT_EQ(scenario.lattice.size, (std::array<int, 3>{2, 2, 1}));
    EXPECT_EQ(errors(), "Bad dimension instruction!\n");
}

// A negative period used to be dropped without a word.
TEST_F(DeclareBlockTest, NegativeAntiviscosityIsReportedLikeZero) {
    const Scenario scenario = declare({"ANTIVISCOSITY = 3", "ANTIVISCOSITY = -2"});
    EXPECT_EQ(scenario.settings.antiviscosity, 3u);
    EXPECT_EQ(errors(), "ANTIVISCOSITY at line 3: -2 is not allowed (previous value 3 kept)\n");
}

struct FlowCase {
    const char* line;
    std::array<float, 3> flow;
    const char* message;  // a fragment of the expected message, or "" for none
};

TEST_F(DeclareBlockTest, FlowTexts) {
    // The first line seeds (9, 9, 9). One value sets only x and two set x and y; a refused line
    // leaves all three at 9.
    const std::vector<FlowCase> cases = {
        {"FLOW = 0.1", {0.1f, 9, 9}, ""},
        {"FLOW = (0.1, 0.2)", {0.1f, 0.2f, 9}, ""},
        {"FLOW = (0.1,0.2,0.3)", {0.1f, 0.2f, 0.3f}, ""},
        {"FLOW = (1,2,3,4)", {9, 9, 9}, "Bad flow instruction!\n"},
        {"FLOW = (1)", {9, 9, 9}, "Bad flow instruction!\n"},
        {"FLOW = (1, x)", {9, 9, 9}, "FLOW at line 3: \"x\" is not a number (line ignored)"},
        {"FLOW = 0.1 per step", {9, 9, 9}, "\"0.1 per step\" is not a number"},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.line);
        clearMessages();
        EXPECT_EQ(declare({"FLOW = (9, 9, 9)", c.line}).settings.flow, c.flow);
        // An empty fragment means no message at all.
        if (*c.message == '\0') {
            EXPECT_EQ(errors(), "");
        } else {
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

TEST_F(DeclareBlockTest, StrictValuesThatAreNotNumbersAreReportedAndSkipped) {
    // These quantities are strict: "5 ml" is refused whole, whereas MUT_PROBABILITY keeps the
    // number and warns about the rest.
    const Scenario scenario =
        declare({"VOLUME = 10", "DIFR = 0.5", "VOLUME = abc", "DIFR = 1e", "VOLUME = 5 ml"});
    EXPECT_EQ(scenario.volume, 10.0f);
    EXPECT_EQ(scenario.settings.diffusionRate, 0.5);
    EXPECT_EQ(errors(),
              "VOLUME at line 4: \"abc\" is not a number (line ignored)\n"
              "DIFR at line 5: \"1e\" is not a number (line ignored)\n"
              "VOLUME at line 6: \"5 ml\" is not a number (line ignored)\n");
}

// The strict reader takes nan and infinity as numbers; the quantities refuse them.
TEST_F(DeclareBlockTest, StrictQuantitiesRefuseNanAndInfinity) {
    // DIFR keeps its default of 0, since no earlier line set it.
    const Scenario scenario = declare({"VOLUME = 5", "VOLUME = -Infinity", "DIFR = NaN"});
    EXPECT_EQ(scenario.volume, 5.0f);
    EXPECT_EQ(scenario.settings.diffusionRate, 0.0);
    EXPECT_EQ(errors(),
              "VOLUME: \"-Infinity\" is not a finite number (line ignored)\n"
              "DIFR: \"NaN\" is not a finite number (line ignored)\n");
}

TEST_F(DeclareBlockTest, ZeroIsRefusedWhereItWouldBeADivisor) {
    // "0.0" counts as zero too. The defaults 0.37, 10, 30 and 1 stay.
    const Scenario scenario =
        declare({"PENALTY_K = 0", "PENALTY_N = 0.0", "PENALTY_MAX_GENES = 0", "ANTIVISCOSITY = 0"});
    EXPECT_EQ(scenario.settings.PENALTY_K, 0.37f);
    EXPECT_EQ(scenario.settings.PENALTY_N, 10.0f);
    EXPECT_EQ(scenario.settings.PENALTY_MAX_GENES, 30);
    EXPECT_EQ(scenario.settings.antiviscosity, 1u);
    EXPECT_EQ(errors(),
              "PENALTY_K at line 2: 0 is not allowed (previous value 0.37 kept)\n"
              "PENALTY_N at line 3: 0 is not allowed (previous value 10 kept)\n"
              "PENALTY_MAX_GENES at line 4: 0 is not allowed (previous value 30 kept)\n"
              "ANTIVISCOSITY at line 5: 0 is not allowed (previous value 1 kept)\n");
}

TEST_F(DeclareBlockTest, SubstrateCountsResetTheirListsAndRefuseNegatives) {
    // The -1 and 99999999 counts are refused, so 3 and 2 stay. The count sizes the lists: the
    // one-value NS list gives {1, 0, 0}, the inflow list has three zeros, and the empty SS list
    // leaves two zeros.
    const Scenario scenario =
        declare({"NONSPEC = 3", "SPEC = 2", "NONSPECIFIC SUBSTRATES = -1", "SPECIFIC = 99999999",
                 "VOLUME = 1", "SUBSTRATES_NS = 1", "SUBSTRATES_SS ="});
    EXPECT_EQ(scenario.nsCount, 3u);
    EXPECT_EQ(scenario.ssCount, 2u);
    EXPECT_EQ(scenario.substrates.getNsConcentrations(), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(scenario.settings.inflowConcentrations, std::vector<float>(3, 0.0f));
    EXPECT_EQ(scenario.substrates.getSsConcentrations(), std::vector<float>(2, 0.0f));
    EXPECT_NE(errors().find("NONSPECIFIC SUBSTRATES at line 4: \"-1\""), std::string::npos);
    EXPECT_NE(errors().find("SPECIFIC at line 5: 99999999 substrates"), std::string::npos);
}

TEST_F(DeclareBlockTest, InflowNeedsTheNonspecificCountAndDropsExtraItems) {
    // Trace: the 7 comes before the count and is ignored. "1.5, 2" gives {1.5, 2}, the synonym
    // COMSUB sets the first value to 3, and "4, , 5, 6" sets it to 4, leaves the second at 2 for
    // the empty item, and drops 5 and 6 past the count. The result is {4, 2}.
    const Scenario scenario = declare({"INFLOW_NS = 7", "NONSPECIFIC = 2", "INFLOW_NS = 1.5, 2",
                                       "COMSUB = 3", "COMMON SUBSTRATE CONCENTRATION = 4, , 5, 6"});
    EXPECT_EQ(scenario.settings.inflowConcentrations, (std::vector<float>{4, 2}));
    // The list before the count, the short list and the empty item were silent before.
    EXPECT_EQ(errors(),
              "INFLOW_NS: ignored, as NONSPECIFIC has not been declared before it\n"
              "COMSUB: 1 value(s) for 2 declared substrate(s); the others keep their value (0 "
              "unless given before)\n"
              "COMMON SUBSTRATE CONCENTRATION: \"\" is not a number (value unchanged)\n"
              "COMMON SUBSTRATE CONCENTRATION at line 6: 2 value(s) beyond the 2 declared "
              "substrate(s) ignored\n");
}

TEST_F(DeclareBlockTest, ConcentrationListsNeedTheirCountsAndNeverWritePastThem) {
    const std::vector<std::string> lines = {"SUBSTRATES_NS = 1",    "SUBSTRATES_SS = 1",
                                            "NONSPECIFIC = 1",      "SPECIFIC = 2",
                                            "SUBSTRATES_NS = 5, 6", "SUBSTRATES_SS = 0.5"};
    // Without a volume the set never completes, so no substance declarations are made.
    EXPECT_TRUE(declare(lines).nonspecific.empty()) << "complete without a volume";
    std::vector<std::string> withVolume = lines;
    withVolume.push_back("VOLUME = 1");
    const Scenario scenario = declare(withVolume);
    EXPECT_EQ(scenario.substrates.getNsConcentrations(), (std::vector<float>{5}));
    EXPECT_EQ(scenario.substrates.getSsConcentrations(), (std::vector<float>{0.5f, 0}));
    // Both reads warn about the lists given before their counts and the short SUBSTRATES_SS.
    const std::string once =
        "SUBSTRATES_NS: ignored, as NONSPECIFIC has not been declared before it\n"
        "SUBSTRATES_SS: ignored, as SPECIFIC has not been declared before it\n"
        "SUBSTRATES_NS at line 6: 1 value(s) beyond the 1 declared substrate(s) ignored\n"
        "SUBSTRATES_SS: 1 value(s) for 2 declared substrate(s); the others keep their value (0 "
        "unless given before)\n";
    // The second declare adds the same four messages to the first's.
    EXPECT_EQ(errors(), once + once);
}

// The fifth of the substrate declarations, in any order, completes the set; a population
// opened before that is refused.
TEST_F(DeclareBlockTest, SubstrateSetIsCompletedByTheFifthDeclarationInAnyOrder) {
    // POPULATION = 1 follows every declaration but the last, so each order tries to open four
    // populations.
    std::vector<std::string> lines = {"NONSPECIFIC = 2", "SPECIFIC = 1", "VOLUME = 100",
                                      "SUBSTRATES_NS = 5, 6", "SUBSTRATES_SS = 0.5"};
    std::vector<int> order = {0, 1, 2, 3, 4};
    int permutations = 0;
    do {
        std::vector<std::string> script;
        for (int k : order) {
            script.push_back(lines[k]);
            script.push_back("POPULATION = 1");
        }
        script.pop_back();
        clearMessages();
        const Scenario scenario = declare(script);
        // A count given after its concentrations leaves them unread (zeros) and incomplete.
        const auto position = [&order](int line) {
            return std::find(order.begin(), order.end(), line) - order.begin();
        };
        // Complete only when NONSPECIFIC comes before SUBSTRATES_NS and SPECIFIC before
        // SUBSTRATES_SS. Each holds in half the orders, independently, so 120 / 4 = 30 orders are
        // complete.
        const bool complete = position(0) < position(3) && position(1) < position(4);
        SCOPED_TRACE(::testing::PrintToString(order));
        if (!complete) {
            EXPECT_TRUE(scenario.nonspecific.empty() && scenario.specific.empty());
            continue;
        }
        ++permutations;
        EXPECT_EQ(scenario.substrates.getNsConcentrations(), (std::vector<float>{5, 6}));
        EXPECT_EQ(scenario.substrates.getSsConcentrations(), (std::vector<float>{0.5f}));
        EXPECT_EQ(scenario.substrates.getVolume(), 100.0f);
        ASSERT_EQ(scenario.nonspecific.size(), 2u);
        ASSERT_EQ(scenario.specific.size(), 1u);
        for (const SubstanceDeclaration& substance :
             {scenario.nonspecific[0], scenario.nonspecific[1], scenario.specific[0]}) {
            EXPECT_EQ(substance.distribution.text, "HOMOGENEOUS");
        }
        // All four POPULATION lines come before the fifth declaration, so all are refused with the
        // same message.
        const std::string refusal =
            "Can't initialize population while Substrates Set is undefined.\n";
        std::string expected;
        for (int k = 0; k < 4; ++k) {
            expected += refusal;
        }
        EXPECT_EQ(errors(), expected);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 30);
}

TEST_F(DeclareBlockTest, RepeatedCompletionKeepsOneDistributionPerSubstrate) {
    // withSubstrates completes the set, and the new list and volume complete it again. The two
    // nonspecific entries are updated in place, not added a second time.
    const Scenario scenario = declare(withSubstrates({"SUBSTRATES_NS = 7, 8", "VOLUME = 50"}));
    ASSERT_EQ(scenario.nonspecific.size(), 2u);
    EXPECT_EQ(scenario.nonspecific[1].distribution.text, "HOMOGENEOUS");
    EXPECT_EQ(scenario.nonspecific[1].concentration, 8.0f);
    EXPECT_EQ(scenario.specific.size(), 1u);
    EXPECT_EQ(scenario.substrates.getNsConcentrations(), (std::vector<float>{7, 8}));
    EXPECT_EQ(scenario.substrates.getVolume(), 50.0f);
}

TEST_F(DeclareBlockTest, PopulationNumbersAreChecked) {
    // Population 2, phage 3 and number 0 are refused, and "x" is not read as a number. The
    // reported lines start at 8, so the lines from withSubstrates come before these.
    const Scenario scenario =
        declare(withSubstrates({"POPULATION = 2", "PHAGE = 3", "P = x", "PH = 0"}));
    EXPECT_TRUE(scenario.populations.empty());
    EXPECT_EQ(errors(),
              "Wrong number of a population at line: 8\n"
              "Wrong number of a population (phage) at line: 9\n"
              "P: \"x\" is not a number (value unchanged)\n"
              "Wrong number of a population at line: 10\n"
              "Wrong number of a population (phage) at line: 11\n");
}

// Nothing a line may hold, in any keyword's value, may bring the reader down.
TEST_F(DeclareBlockTest, NoLineContentCrashesTheReader) {
    // These values include an embedded NUL, invalid UTF-8, a carriage return, 100000 nines, empty
    // and unbalanced parentheses, and NaN.
    const std::vector<std::string> values = {"",
                                             "=",
                                             "==",
                                             std::string("1\0 2", 4),
                                             "\xff\xfe\x80",
                                             "1\r",
                                             "(",
                                             ")",
                                             "((,",
                                             ",,,,",
                                             "D",
                                             "DDD:x",
                                             "x",
                                             "1D:",
                                             "3D: xx",
                                             std::string(100000, '9'),
                                             "-",
                                             ";;;",
                                             "user_defined:",
                                             "GRAD",
                                             "nan",
                                             "-1"};
    std::vector<std::string> lines = {"=", "==", "\r", std::string("\0\0\0", 3), "\xc3\x28"};
    const std::vector<std::string> keywords = {
        "VOLUME",    "DIMENSION", "DIFR",       "ANTIVISCOSITY", "NONSPECIFIC",
        "SPECIFIC",  "FLOW",      "INFLOW_NS",  "SUBSTRATES_NS", "SUBSTRATES_SS",
        "PENALTY_K", "SIS_ACT",   "MUT_DENSITY"};
    for (const std::string& keyword : keywords) {
        for (const std::string& value : values) {
            lines.push_back(keyword + " = " + value);
        }
    }
    // Every keyword with every value, after a complete substrate set. Then an empty SUBSTRATES,
    // and a population and a phage each opened and never closed.
    declare(withSubstrates(lines));
    declare({"SUBSTRATES ="});
    declare(withSubstrates({"POPULATION = 1"}));
    declare(withSubstrates({"PHAGE = 1"}));
    // The test passes as long as every call returns without crashing or throwing.
    SUCCEED();
}

}  // namespace
}  // namespace microcosm::testing

namespace microcosm::testing {
namespace {

TEST_F(DeclareBlockTest, SmallCompleteScriptDeclaresOnePopulation) {
    const Scenario scenario =
        declare({"DIMENSION = 2D: 10x10", "VOLUME = 100", "NONSPECIFIC = 1", "SPECIFIC = 1",
                 "SUBSTRATES_NS = 5", "SUBSTRATES_SS = 0.5", "POPULATION = 1", "SIZE = 1000",
                 "INCREASER = LIEBIG", "GENE_N = 1; allele_values: 0.5; allele_concentrations: 1",
                 "end pop", "end declare", "ITERATE = 100"});
    EXPECT_TRUE(scenario.declareClosed);
    ASSERT_EQ(scenario.commands.size(), 1u);
    // ITERATE is the thirteenth item, and its line.index is 13.
    EXPECT_EQ(scenario.commands[0].line.index, 13u);
    EXPECT_EQ(output(), " 2D version is loading...\n");
    EXPECT_EQ(scenario.lattice.dimension, 2);
    EXPECT_EQ(scenario.lattice.size, (std::array<int, 3>{10, 10, 1}));
    EXPECT_EQ(scenario.substrates.getNsCount(), 1);
    ASSERT_EQ(scenario.populations.size(), 1u);
    const PolymorphPopulation& population = *scenario.populations[0].population;
    EXPECT_EQ(population.getSize(), 1000.0);
    EXPECT_EQ(population.getIncreaserName(), "LIEBIG");
    ASSERT_EQ(population.getGenome().genesCount(kGeneN), 1u);
    // The name is made from the gene kind and its GENE_N number, 1.
    EXPECT_EQ(population.getGenome().genes(kGeneN)[0].getName(), "N1");
    // With no POP_NAME given, the name comes from the population number.
    EXPECT_EQ(scenario.populations[0].name, "P1");
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace microcosm::testing
