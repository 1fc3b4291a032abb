#include "dynamics/cell_step.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../support/population_fixtures.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice_cell.h"

namespace microcosm {
namespace {

using testing::genomeOf;

constexpr double kMoleculesPerUnit = 6.02e23 * 0.001;

struct PopulationEntry {
    PopulationGenome genome;
    double size;
    float deathRate = 0.0f;
    float nsConsumption = 2.0f;
};

// One cell with one nonspecific and one specific substrate.
std::unique_ptr<LatticeCell> makeCell(const std::vector<PopulationEntry>& populations,
                                      float nsConcentration = 0.0f, float poolVolume = 1.0f,
                                      float cellVolume = 1.0f) {
    auto community = std::make_unique<CellCommunity>();
    for (const auto& entry : populations) {
        community->adopt(
            testing::newPopulation(entry.genome, entry.size, 1, 1, "LIEBIG",
                                   {entry.deathRate, 0.0f, 0.5f, entry.nsConsumption, 3.0f}));
    }
    SubstratesSet substrates(1, {nsConcentration}, 1, {0.0f}, poolVolume);
    return std::make_unique<LatticeCell>(std::move(community), substrates,
                                         std::array<float, 3>{0.0f, 0.0f, 0.0f},
                                         std::vector<float>{}, cellVolume);
}

// The run around a cell step: the settings it reads, its draws and its messages.
struct StepRun {
    explicit StepRun(std::size_t antiviscosity = 3) { settings.antiviscosity = antiviscosity; }

    std::vector<PolymorphPopulation*> step(LatticeCell& cell, long long iteration) {
        return cellStep(cell, iteration, StepContext{settings, lysis, journal});
    }

    Settings settings;
    CellStream lysis{1, 1, 0, DrawPurpose::kLysis};
    CellJournal journal;
};

TEST(CellStep, PopulationsGrowOnlyOnAntiviscosityIterations) {
    // Without substrates LIEBIG gives size - size * total * death: a visible, certain change.
    for (long long iteration = 1; iteration <= 8; ++iteration) {
        auto cell = makeCell({{genomeOf({0}), 1000.0, 1e-5f}});
        StepRun().step(*cell, iteration);
        bool grew = cell->community->at(0).getSize() != 1000.0;
        EXPECT_EQ(grew, (iteration - 1) % 3 == 0) << "iteration " << iteration;
    }
}

TEST(CellStep, AnAntiviscosityOfZeroGrowsEveryIteration) {
    auto cell = makeCell({{genomeOf({0}), 1000.0, 1e-5f}});
    StepRun(0).step(*cell, 2);
    EXPECT_NE(cell->community->at(0).getSize(), 1000.0);
}

struct ConsumptionCase {
    const char* name;
    double size;
    float nsConsumption;
    float concentration;
    float poolVolume;
    bool emptied;
};

class Consumption : public ::testing::TestWithParam<ConsumptionCase> {};

// The molecules that leave the pool are exactly those granted to the population, unless the
// pool cannot cover the demand, in which case it is emptied and never driven negative.
TEST_P(Consumption, RemovesTheGrantedMoleculesFromThePool) {
    const ConsumptionCase& c = GetParam();
    auto cell =
        makeCell({{genomeOf({0}), c.size, 0.0f, c.nsConsumption}}, c.concentration, c.poolVolume);
    StepRun().step(*cell, 2);  // no growth on iteration 2, so the uptake stays as granted
    float after = cell->substrates.getNsConcentrations()[0];
    double granted = cell->community->at(0).nsUptakeRef()[0];
    double before = static_cast<double>(c.poolVolume) * c.concentration * kMoleculesPerUnit;
    ASSERT_GE(after, 0.0f);
    if (c.emptied) {
        EXPECT_EQ(after, 0.0f);
        EXPECT_GT(granted, before);
    } else {
        double removed = (c.concentration - after) * c.poolVolume * kMoleculesPerUnit;
        EXPECT_NEAR(removed / granted, 1.0, 1e-5);
    }
    EXPECT_EQ(cell->nsWork[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(CellStep, Consumption,
                         ::testing::Values(
                             // The pool holds 6.02e9 molecules and the population asks for 3.25e9
                             // of them. Capacity 1000 * 1e6 molecules is below the request.
                             ConsumptionCase{"CapacityBound", 1e6, 1000.0f, 1e-6f, 1e-5f, false},
                             // Capacity huge: the request decides.
                             ConsumptionCase{"RequestBound", 1e6, 1e12f, 1e-6f, 1e-5f, false},
                             // A pool ten times smaller holds less than the request.
                             ConsumptionCase{"OverDemanded", 1e6, 1e12f, 1e-6f, 1e-6f, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CellStep, ACrowdedCellScalesTheRequestsToItsVolume) {
    // 1e12 individuals occupy 5.4 volume units in a cell of 1: requests shrink by 1 / 5.4.
    auto cell = makeCell({{genomeOf({0}), 1e12, 0.0f, 1e12f}}, 1e-9f, 1.0f, 1.0f);
    StepRun().step(*cell, 2);
    double expected = static_cast<double>(1.0f * 0.001f) * 6.02e23 * 1e-9f;
    EXPECT_NEAR(cell->community->at(0).nsUptakeRef()[0] / expected, 1.0, 1e-5);
}

struct InfectionCase {
    const char* name;
    double host;
    double phage;
    bool infects;
    double hostAfter;
    double infected;
};

class Infection : public ::testing::TestWithParam<InfectionCase> {};

TEST_P(Infection, FollowsTheThresholdOfTenInfections) {
    const InfectionCase& c = GetParam();
    auto cell = makeCell({{genomeOf({0}), c.host}});
    StepRun run;
    cell->community->addPhagePopulation(testing::genesOf(kGeneV, {0}), c.phage, 0, 0, run.journal);
    const double phageBefore = cell->community->phageList()[0]->getSize();

    std::vector<PolymorphPopulation*> created = run.step(*cell, 2);

    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0] != nullptr, c.infects);
    EXPECT_NEAR(cell->community->at(0).getSize(), c.hostAfter, 1e-6 * c.host);
    if (c.infects) {
        EXPECT_NEAR(created[0]->getSize(), c.infected, 1e-9 * c.infected);
        EXPECT_EQ(created[0]->getKind(), kInfected);
        EXPECT_LT(cell->community->phageList()[0]->getSize(), phageBefore);
    } else {
        EXPECT_EQ(cell->community->phageList()[0]->getSize(), phageBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CellStep, Infection,
    ::testing::Values(
        // 1e6 * 1e6 / 1 * 2e-16 = 2e-4 infections: below the threshold, nothing changes.
        InfectionCase{"BelowThreshold", 1e6, 1e6, false, 1e6, 0.0},
        // 1e9 * 1e9 * 2e-16 = 200 infections.
        InfectionCase{"Infects", 1e9, 1e9, true, 1e9 - 200.0, 200.0},
        // 20 * 3e15 * 2e-16 = 12 infections leave 8 hosts, which count as none.
        InfectionCase{"HostWipedOut", 20.0, 3e15, true, 0.0, 12.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CellStep, AnImmuneHostIsNotInfected) {
    auto cell = makeCell({{genomeOf({0}, {}, {}, {0}), 1e9}});
    StepRun run;
    cell->community->addPhagePopulation(testing::genesOf(kGeneV, {0}), 1e9, 0, 0, run.journal);
    EXPECT_TRUE(run.step(*cell, 2).empty());
    EXPECT_EQ(cell->community->at(0).getSize(), 1e9);
}

}  // namespace
}  // namespace microcosm
