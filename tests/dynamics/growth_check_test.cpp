#include "dynamics/growth_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/world.h"

namespace microcosm {
namespace {

using testing::World;

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// One cell of volume 1e-3 with one population of 1e6, every substrate at 1 and a consumption
// constant of 1e8: each individual could take 3.3e9 molecules, so the constant caps the uptake.
// From the third growth on the record holds 0.001 of a full uptake: every gene sees
// c = 0.001 (the population is the whole cell).
std::string oneCell(const std::string& strategy, const std::string& genes, double death,
                    const std::string& extra = "") {
    return "declare\nDIMENSION = 1D: 1\nVOLUME = 1e-3\nNONSPECIFIC = 1\nSPECIFIC = 1\n"
           "SUBSTRATES_NS = 1\nSUBSTRATES_SS = 1\nINFLOW_NS = 1\n" +
           extra + "POPULATION = 1\nPOP_NAME = probe\nSIZE = 1e6\nK_DEATH = " + numberText(death) +
           "\nCCONS_NSP = 1e8\nCCONS_SP = 1e8\nINCREASER = " + strategy + "\n" + genes +
           "end pop\nend declare\nITERATE = 1\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

const char* kN50 = "GENE_N = 1; allele_values: 50; allele_concentrations: 1\n";
const char* kS50 = "GENE_S = 1; allele_values: 50; allele_concentrations: 1\n";

TEST(GrowthCheck, SettledRateOfOneCellMatchesTheStrategyFormula) {
    const double c = 0.001;
    const double td = 1e6 * 1e-10;  // T * d
    struct Case {
        const char* strategy;
        std::string genes;
        std::string extra;
        double rate;
        double death = 1e6 * 1e-10;  // what death takes: T d, and R^2 d / n for SEMI_INHIBITORY
    };
    const double liebig = (c / 5.0) / (1.0 + c / 54.0);
    const double semiR = 1.0 + std::sqrt(50 * c * 50 * c);
    const std::vector<Case> cases{
        {"LIEBIG", kN50, "", liebig - td},
        {"INHIBITORY", kN50, "", 50 * c - td},
        // The specific substrate inhibits.
        {"INHIBITORY", std::string(kN50) + kS50, "", 50 * c - 50 * c - td},
        {"SYMBIOTIC", std::string(kN50) + kS50, "", std::sqrt(50 * c * 50 * c) - td},
        // r = R - R^2 d with R = n (1 + sqrt(A B_act)).
        {"SEMI_INHIBITORY", std::string(kN50) + kS50, "", semiR - semiR * semiR * td - 1.0,
         semiR * semiR * td},
        // The flow takes K_FLOW * FLOW of what grew.
        {"INHIBITORY", kN50, "FLOW = 0.1\n", (1.0 + 50 * c - td) * (1.0 - 0.1) - 1.0},
    };
    for (const Case& one : cases) {
        World world(oneCell(one.strategy, one.genes, 1e-10, one.extra));
        const std::vector<PopulationGrowth> growth = checkGrowth(world.simulation());
        ASSERT_EQ(growth.size(), 1u) << one.strategy;
        EXPECT_EQ(growth[0].startingCells, 1u);
        EXPECT_NEAR(growth[0].median, one.rate, 1e-6) << one.strategy << " " << one.genes;
        EXPECT_EQ(growth[0].lowest, growth[0].median);
        // The parts add up: growth without death and flow, minus death, minus the wash-out.
        EXPECT_NEAR(growth[0].gross - growth[0].death - growth[0].washout, growth[0].median, 1e-12);
        EXPECT_NEAR(growth[0].death, one.death, 1e-9) << one.strategy;
        // The first growth sees the whole uptake, c = 1: a jump (none where N and S cancel).
        EXPECT_GE(growth[0].firstStep, growth[0].median) << one.strategy;
    }
}

TEST(GrowthCheck, LeavesTheSimulationAsItWas) {
    World world(oneCell("INHIBITORY", kN50, 1e-10, "FLOW = 0.1\n"));
    const double size = world.cell(0, 0, 0).community->at(0).getSize();
    const float substrate = world.cell(0, 0, 0).substrates.getNsConcentrations()[0];
    checkGrowth(world.simulation());
    EXPECT_EQ(world.cell(0, 0, 0).community->at(0).getSize(), size);
    EXPECT_EQ(world.cell(0, 0, 0).substrates.getNsConcentrations()[0], substrate);
    EXPECT_EQ(world.simulation().iteration(), 1);
}

// Each scenario shrinks for one reason; the check names it and the value that holds the size.
TEST(GrowthCheck, AShrinkingPopulationIsWarnedWithItsLimit) {
    struct Case {
        std::string script;
        GrowthFactor factor;
        double holdingLow;
        double holdingHigh;
    };
    // INHIBITORY, c = 0.001: net 50 c - T d; with d = 1e-7 the death term is 0.1 and the size
    // holds for d below 5e-8.
    // With flow 0.5 a growth of 5 % - 1e-4 cannot make up for losing half: FLOW below about
    // 1 - 1/1.0499 = 0.0475 holds it.
    // Uncapped (CCONS_NSP = 1e12 > 3.3e9 c): c_gene = 0.001 * 1.002 * 3.25e9 c / 1e12, so
    // substrate 1 needs to reach about T d / (50 * 3.26e-6) = 0.61 when d = 1e-10.
    const std::string lowSubstrate = replaced(
        replaced(oneCell("INHIBITORY", kN50, 1e-10), "CCONS_NSP = 1e8", "CCONS_NSP = 1e12"),
        "SUBSTRATES_NS = 1", "SUBSTRATES_NS = 0.05");
    const std::vector<Case> cases{
        {oneCell("INHIBITORY", kN50, 1e-7), GrowthFactor::kDeath, 4.9e-8, 5.1e-8},
        {oneCell("INHIBITORY", kN50, 1e-10, "FLOW = 0.5\n"), GrowthFactor::kFlow, 0.046, 0.049},
        {lowSubstrate, GrowthFactor::kNonspecific, 0.55, 0.65},
    };
    for (const Case& one : cases) {
        World world(one.script);
        const std::vector<PopulationGrowth> growth = checkGrowth(world.simulation());
        ASSERT_EQ(growth.size(), 1u);
        EXPECT_TRUE(growth[0].shrinksEverywhere()) << one.script;
        EXPECT_EQ(growth[0].limit.factor, one.factor) << one.script;
        ASSERT_TRUE(growth[0].limit.holding.has_value()) << one.script;
        EXPECT_GT(*growth[0].limit.holding, one.holdingLow) << one.script;
        EXPECT_LT(*growth[0].limit.holding, one.holdingHigh) << one.script;
    }
}

// A population that shrinks only because a competitor takes its share is not warned about.
TEST(GrowthCheck, CompetitionAloneIsNoWarning) {
    const std::string script =
        "declare\nDIMENSION = 1D: 1\nVOLUME = 1e-3\nNONSPECIFIC = 1\nSPECIFIC = 1\nSUBSTRATES_NS = "
        "1\nSUBSTRATES_SS = 0\n"
        "POPULATION = 1\nPOP_NAME = fast\nSIZE = 1e6\nK_DEATH = 1e-9\nCCONS_NSP = 1e8\n"
        "INCREASER = INHIBITORY\nGENE_N = 1; allele_values: 100; allele_concentrations: 1\n"
        "end pop\nPOPULATION = 2\nPOP_NAME = slow\nSIZE = 1e6\nK_DEATH = 1e-9\n"
        "CCONS_NSP = 1e8\nINCREASER = INHIBITORY\n"
        "GENE_N = 1; allele_values: 3; allele_concentrations: 1\n"
        "GENE_P = 1; allele_values: 1; allele_concentrations: 1\nend pop\nend declare\n"
        "ITERATE = 1\n";
    World world(script);
    const std::vector<PopulationGrowth> growth = checkGrowth(world.simulation());
    ASSERT_EQ(growth.size(), 2u) << world.log();
    EXPECT_GT(growth[0].median, 0.0);
    // slow: 3 * 0.0005 - 2e6 * 1e-9 < 0 in company, 3 * 0.001 - 1e-3 > 0 alone.
    EXPECT_LT(growth[1].median, 0.0);
    EXPECT_TRUE(growth[1].growsAlone);
    EXPECT_FALSE(growth[1].shrinksEverywhere());
    EXPECT_EQ(growth[1].limit.factor, GrowthFactor::kNeighbours);
}

}  // namespace
}  // namespace microcosm
