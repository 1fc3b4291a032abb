/*
 * Checks the growth strategies against hand-worked sizes, and checks the registry that names them.
 * Each case fills a Growth with genes, alleles, substrate indices and amounts. It then calls a
 * strategy made fresh by name through createIncreaser, either through the plain increase call or,
 * when Settings must change, through SettingsAwareIncreaser::increaseWith. The gene penalty is
 * checked both alone, through genePenalty, and inside the penalty strategies. The registry tests
 * check the byte-ordered name list, the index lookups and their diagnostics, and that synonyms
 * grow alike while keeping their own indices.
 */
#include "metabolism/increaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {
namespace {

// One call of a growth operation.
struct Growth {
    // The defaults describe a population of size 100 with no genes, no substrates and no death, so
    // each case sets only the fields it uses.
    double size = 100.0;
    std::int32_t nGenesN = 0;
    std::int32_t nGenesS = 0;
    std::int32_t nGenesP = 0;
    // Alleles are listed with the N genes first and then the S genes, one per gene, and substrates
    // holds the index each gene reads, in the same order; the symbiotic case puts its S gene on
    // substrate 1 that way.
    std::vector<float> alleles;
    std::vector<std::int32_t> substrates;
    std::vector<double> nsAmounts;
    std::vector<double> ssAmounts;
    float deathRate = 0.0f;
    double populationSize = 1.0;

    // Through the plug-in interface, which grows by the default settings.
    double by(const Increaser& strategy) const {
        // The 0.5f passed between deathRate and populationSize is the same in both overloads, so
        // none of these cases vary it.
        return strategy.increase(size, nGenesN, nGenesS, nGenesP, alleles, substrates, nsAmounts,
                                 ssAmounts, deathRate, 0.5f, populationSize);
    }
    double by(const Increaser& strategy, const Settings& settings) const {
        // Only strategies that also derive from SettingsAwareIncreaser can take custom settings;
        // the EXPECT flags a strategy that cannot.
        const auto* aware = dynamic_cast<const SettingsAwareIncreaser*>(&strategy);
        EXPECT_NE(aware, nullptr);
        return aware->increaseWith(settings, size, nGenesN, nGenesS, nGenesP, alleles, substrates,
                                   nsAmounts, ssAmounts, deathRate, 0.5f, populationSize);
    }
};

std::unique_ptr<Increaser> strategy(const std::string& name) {
    // Each call makes a new object, so no strategy carries state from an earlier case, and the
    // name is printed if creation gives null.
    std::unique_ptr<Increaser> made = createIncreaser(name);
    EXPECT_NE(made, nullptr) << name;
    return made;
}

struct FormulaCase {
    std::string name;
    Growth growth;
    double expected;
};

// With noGenes, LIEBIG gives 200 minus the death term while SYMBIOTIC gives 100 minus it, so
// without genes LIEBIG doubles the size and SYMBIOTIC only holds it.
TEST(IncreaserTest, Formulas) {
    // One N gene (allele 2, concentration 1) and one S gene (allele 0.5, concentration 4).
    Growth symbiotic;
    symbiotic.nGenesN = 1;
    symbiotic.nGenesS = 1;
    symbiotic.alleles = {2.0f, 0.5f};
    symbiotic.substrates = {0, 1};
    symbiotic.nsAmounts = {10.0};
    symbiotic.ssAmounts = {0.0, 40.0};
    symbiotic.populationSize = 10.0;

    Growth liebigN;
    liebigN.nGenesN = 1;
    liebigN.alleles = {1.0f};
    liebigN.substrates = {0};
    liebigN.nsAmounts = {100.0};
    liebigN.populationSize = 10.0;
    liebigN.deathRate = 0.001f;

    Growth liebigS;
    liebigS.nGenesS = 1;
    liebigS.alleles = {1.0f};
    liebigS.substrates = {0};
    liebigS.ssAmounts = {40.0};
    liebigS.populationSize = 10.0;

    // No genes at all and a large population, so only the death term and each strategy's gene-free
    // base remain.
    Growth noGenes;
    noGenes.populationSize = 1000.0;
    noGenes.deathRate = 0.0005f;

    Growth semi;
    semi.nGenesN = 1;
    semi.nGenesS = 2;
    semi.alleles = {2.0f, 1.0f, 0.125f};
    semi.substrates = {0, 0, 1};
    semi.nsAmounts = {1.0};
    semi.ssAmounts = {2.0, 1.0};
    semi.deathRate = 0.001f;

    // Same genes as symbiotic, plus a small death rate for the RUBEL_PENALTY case.
    Growth symbioticDying = symbiotic;
    symbioticDying.deathRate = 0.0001f;

    // A huge N amount with no S gene leaves SYMBIOTIC at the starting 100, so it cannot grow on N
    // alone.
    Growth richButNoS = liebigN;
    richButNoS.nsAmounts = {1e9};
    richButNoS.deathRate = 0.0f;

    // The rates are widened from the same float literals the cases hold, so the expected values
    // use exactly the numbers the strategies receive; a double 0.001 would differ in its last
    // digits.
    const double death = static_cast<double>(0.001f);
    const double smallDeath = static_cast<double>(0.0005f);
    const double tinyDeath = static_cast<double>(0.0001f);
    const std::vector<FormulaCase> cases = {
        {"LIEBIG", liebigN, 2.0 / 3.0 * 100.0 + 100.0 - 100.0 * 10.0 * death},
        {"LIEBIG", liebigS, 2.0 / (1.0 + 16.0 / 36.0) * 100.0 + 100.0},
        {"LIEBIG", noGenes, 200.0 - 100.0 * 1000.0 * smallDeath},
        {"SYMBIOTIC", noGenes, 100.0 - 100.0 * 1000.0 * smallDeath},
        {"SYMBIOTIC", symbiotic, 300.0},
        {"SYMBIOTIC", richButNoS, 100.0},
        {"INHIBITORY", symbiotic, 2.0 * 100.0 + 100.0 - 2.0 * 100.0},
        {"SEMI_INHIBITORY", semi, 262.5 - 262.5 * 262.5 * death},
        {"SEMI_INHIBITORY", symbiotic, 0.0},
        // Two counted genes cost about 1e-8 per individual.
        {"RUBEL_PENALTY", symbioticDying, 300.0 - 300.0 * 300.0 * tinyDeath},
    };
    // The tolerance of 1e-5 absorbs float alleles and rates meeting double sizes.
    for (const FormulaCase& c : cases) {
        EXPECT_NEAR(c.growth.by(*strategy(c.name)), c.expected, 1e-5)
            << c.name << ", expected " << c.expected;
    }
}

// The non-default SIS_ACT reaches the strategy only through increaseWith, hence the overload of by
// that takes settings.
TEST(IncreaserTest, SemiInhibitoryStopsActivatingAtTheFirstHighSubstrate) {
    Settings settings;
    settings.SIS_ACT = 2;
    Growth growth;
    growth.nGenesN = 1;
    growth.nGenesS = 3;
    growth.alleles = {1.0f, 4.0f, 0.125f, 0.25f};
    growth.substrates = {0, 0, 2, 1};
    growth.nsAmounts = {1.0};
    growth.ssAmounts = {1.0, 1.0, 1.0};
    // Activation 4 gives a doubling; the genes on substrates 2 and then 1 both inhibit.
    EXPECT_DOUBLE_EQ(growth.by(*strategy("SEMI_INHIBITORY"), settings), 300.0 - 0.375 * 300.0);
}

// SYMBIOTIC with no genes and no death returns the size it is given, which isolates the limits:
// 9.99 drops to 0 even with 1e9 of N, and 10.0 stays at 10. At death rate 0.5, the death term
// takes half of 19.98, leaving 9.99, which is then zeroed.
TEST(IncreaserTest, SizeAndResultThresholds) {
    Growth tooSmall;
    tooSmall.size = 9.99;
    tooSmall.nsAmounts = {1e9};
    Growth nanSize;
    nanSize.size = std::numeric_limits<double>::quiet_NaN();
    Growth exactlyTen;
    exactlyTen.size = 10.0;
    Growth justBelow;
    justBelow.size = 19.98;
    justBelow.deathRate = 0.5f;
    Growth nanAmount;
    nanAmount.nGenesN = 1;
    nanAmount.nGenesS = 1;
    nanAmount.alleles = {1.0f, 1.0f};
    nanAmount.substrates = {0, 0};
    nanAmount.nsAmounts = {std::numeric_limits<double>::quiet_NaN()};
    nanAmount.ssAmounts = {1.0};

    // symbiotic holds the exact result SYMBIOTIC must return; the other strategies are checked
    // only on the three inputs that must give 0.
    const struct {
        const Growth* growth;
        double symbiotic;
    } cases[] = {
        {&tooSmall, 0.0},  {&nanSize, 0.0},   {&exactlyTen, 10.0},
        {&justBelow, 0.0}, {&nanAmount, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.growth->by(*strategy("SYMBIOTIC")), c.symbiotic);
    }
    for (const char* name :
         {"LIEBIG", "INHIBITORY", "SEMI_INHIBITORY", "LIEBIG_PENALTY", "RUBEL_PENALTY"}) {
        EXPECT_EQ(tooSmall.by(*strategy(name)), 0.0) << name;
        EXPECT_EQ(nanSize.by(*strategy(name)), 0.0) << name;
        EXPECT_EQ(nanAmount.by(*strategy(name)), 0.0) << name;
    }
}

// The values rise steeply between 5 and 15 genes and level off near 0.3 at 30. A tolerance of 0
// selects EXPECT_FLOAT_EQ, which compares to float precision.
TEST(IncreaserTest, GenePenaltyIsAHillCurveInTheGeneCount) {
    const struct {
        std::int32_t genes;
        float expected;
        float tolerance;
    } cases[] = {
        {30, 0.29999989f, 0.0f}, {15, 0.286f, 0.0005f}, {10, 0.078f, 0.0005f},
        {5, 0.0001f, 0.00005f},  {0, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        if (c.tolerance == 0.0f) {
            EXPECT_FLOAT_EQ(genePenalty(c.genes, Settings{}), c.expected) << c.genes << " genes";
        } else {
            EXPECT_NEAR(genePenalty(c.genes, Settings{}), c.expected, c.tolerance)
                << c.genes << " genes";
        }
    }
}

// With no N or S genes, the base results are 200 for LIEBIG_P and 100 for RUBEL_P, so the drop
// from each is the penalty for 30 genes, 0.29999989 times the size 100.
TEST(IncreaserTest, PenaltyStrategiesSubtractThePenaltyPerIndividual) {
    Growth growth;
    growth.nGenesP = 30;
    const double penalty = static_cast<double>(0.29999989f) * 100.0;
    EXPECT_DOUBLE_EQ(growth.by(*strategy("LIEBIG_P")), 200.0 - penalty);
    EXPECT_DOUBLE_EQ(growth.by(*strategy("RUBEL_P")), 100.0 - penalty);
    // Zero P genes give zero penalty, leaving HILL_1_3_P at LIEBIG's 200.
    growth.nGenesP = 0;
    EXPECT_DOUBLE_EQ(growth.by(*strategy("HILL_1_3_P")), 200.0);
}

// Each case zeroes one of PENALTY_K, PENALTY_N or PENALTY_MAX_GENES. Any one of them alone must
// make the penalty for 12 genes 0 rather than NaN, so LIEBIG_PENALTY grows to 200 as if there were
// no P genes.
TEST(IncreaserTest, ZeroPenaltySettingsGiveNoPenaltyInsteadOfNaN) {
    const struct {
        float k;
        float n;
        int maxGenes;
    } cases[] = {{0.0f, 10.0f, 30}, {0.37f, 0.0f, 30}, {0.37f, 10.0f, 0}};
    for (const auto& c : cases) {
        Settings settings;
        settings.PENALTY_K = c.k;
        settings.PENALTY_N = c.n;
        settings.PENALTY_MAX_GENES = c.maxGenes;
        EXPECT_EQ(genePenalty(12, settings), 0.0f);
        Growth growth;
        growth.nGenesP = 12;
        EXPECT_DOUBLE_EQ(growth.by(*strategy("LIEBIG_PENALTY"), settings), 200.0);
    }
}

// Substrate index 3 against a single N amount, index -1, and two S genes with one allele must each
// throw std::out_of_range from every built-in family.
TEST(IncreaserTest, ListsTooShortForTheGenesAreCheckedErrors) {
    Growth badSubstrate;
    badSubstrate.nGenesN = 1;
    badSubstrate.alleles = {1.0f};
    badSubstrate.substrates = {3};
    badSubstrate.nsAmounts = {1.0};
    Growth negativeSubstrate = badSubstrate;
    negativeSubstrate.substrates = {-1};
    Growth missingAllele;
    missingAllele.nGenesS = 2;
    missingAllele.alleles = {1.0f};
    missingAllele.substrates = {0, 0};
    missingAllele.ssAmounts = {1.0};
    for (const char* name : {"LIEBIG", "SYMBIOTIC", "INHIBITORY", "SEMI_INHIBITORY",
                             "LIEBIG_PENALTY", "RUBEL_PENALTY"}) {
        EXPECT_THROW(badSubstrate.by(*strategy(name)), std::out_of_range) << name;
        EXPECT_THROW(negativeSubstrate.by(*strategy(name)), std::out_of_range) << name;
        EXPECT_THROW(missingAllele.by(*strategy(name)), std::out_of_range) << name;
    }
}

// Only built-in names are kept from the registry, so installed plug-ins cannot disturb the order
// check. The index checks run only when nothing else is registered, since extra names would shift
// the indices.
TEST(IncreaserRegistryTest, BuiltInNamesInByteOrder) {
    const std::vector<std::string> builtIns = {
        "HILL_1_3", "HILL_1_3_P",      "INH",      "INHIBITORY", "LIEBIG",
        "LIEBIG_P", "LIEBIG_PENALTY",  "RUBEL",    "RUBEL_P",    "RUBEL_PENALTY",
        "SEMI_INH", "SEMI_INHIBITORY", "SYMBIOTIC"};
    const StrategyRegistry<Increaser>& registry = increaserRegistry();
    std::vector<std::string> registered;
    for (const std::string& name : registry.names()) {
        if (std::find(builtIns.begin(), builtIns.end(), name) != builtIns.end()) {
            registered.push_back(name);
        }
    }
    EXPECT_EQ(registered, builtIns);
    CapturedDiagnostics diagnostics;
    if (registry.size() == builtIns.size()) {
        for (std::size_t i = 0; i < builtIns.size(); ++i) {
            EXPECT_EQ(increaserIndex(builtIns[i], diagnostics), static_cast<std::int32_t>(i))
                << builtIns[i];
            EXPECT_EQ(increaserNameAt(static_cast<std::uint32_t>(i)), builtIns[i]);
        }
        // LIEBIG is fifth in byte order, so its index is 4.
        EXPECT_EQ(increaserIndex("LIEBIG", diagnostics), 4);
    }
    // One past the end gives an empty name, and none of the lookups above wrote any diagnostics.
    EXPECT_EQ(increaserNameAt(static_cast<std::uint32_t>(registry.size())), "");
    EXPECT_EQ(diagnostics.text(), "");

    // An unknown name gives -1 and one warning; createIncreaser on the same name then gives null
    // without adding to this captured text.
    EXPECT_EQ(increaserIndex("LIEBIG_X", diagnostics), -1);
    EXPECT_EQ(diagnostics.text(), "Bad increaser index!\n");
    EXPECT_EQ(createIncreaser("LIEBIG_X"), nullptr);
    EXPECT_EQ(diagnostics.text(), "Bad increaser index!\n");
}

// add returns false for a taken name or a null factory and keeps the first factory. Names and
// indices follow sorted order, so B, though added first, sits at index 1.
TEST(StrategyRegistryTest, ATakenNameKeepsItsFirstFactory) {
    StrategyRegistry<Increaser> registry;
    EXPECT_TRUE(registry.add("B", []() -> Increaser* { return new SymbioticIncreaser(); }));
    EXPECT_TRUE(registry.add("A", []() -> Increaser* { return new LiebigIncreaser(); }));
    EXPECT_FALSE(registry.add("B", []() -> Increaser* { return new LiebigIncreaser(); }));
    EXPECT_FALSE(registry.add("C", nullptr));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_NE(dynamic_cast<SymbioticIncreaser*>(registry.create("B").get()), nullptr);
    EXPECT_NE(dynamic_cast<LiebigIncreaser*>(registry.createAt(0).get()), nullptr);
    // createAt past the two entries gives null.
    EXPECT_EQ(registry.createAt(2), nullptr);
    EXPECT_EQ(registry.indexOf("B"), std::optional<std::size_t>(1));
    EXPECT_EQ(registry.indexOf("C"), std::nullopt);
}

// The growth mixes an N gene and an S gene on substrate 0 with a small death rate. Each family
// must give one result for all its names, and the six families must all differ.
TEST(IncreaserRegistryTest, SynonymsGrowAlikeButHaveTheirOwnIndices) {
    SilentDiagnostics ignored;
    Growth growth;
    growth.nGenesN = 1;
    growth.nGenesS = 1;
    growth.alleles = {1.5f, 0.75f};
    growth.substrates = {0, 0};
    growth.nsAmounts = {3.0};
    growth.ssAmounts = {5.0};
    growth.deathRate = 0.0001f;
    const std::vector<std::vector<std::string>> families = {
        {"SYMBIOTIC", "RUBEL"},
        {"LIEBIG", "HILL_1_3"},
        {"LIEBIG_P", "LIEBIG_PENALTY", "HILL_1_3_P"},
        {"RUBEL_P", "RUBEL_PENALTY"},
        {"INHIBITORY", "INH"},
        {"SEMI_INHIBITORY", "SEMI_INH"},
    };
    std::vector<double> familyResults;
    for (const auto& family : families) {
        const double first = growth.by(*strategy(family.front()));
        for (const std::string& name : family) {
            EXPECT_EQ(growth.by(*strategy(name)), first) << name;
            EXPECT_NE(increaserIndex(name, ignored), -1);
        }
        familyResults.push_back(first);
    }
    // Sorting puts equal results side by side, so adjacent_find finding none shows that every
    // family's result is distinct.
    std::sort(familyResults.begin(), familyResults.end());
    EXPECT_EQ(std::adjacent_find(familyResults.begin(), familyResults.end()), familyResults.end())
        << "every strategy family grows differently";
    EXPECT_NE(increaserIndex("INH", ignored), increaserIndex("INHIBITORY", ignored));
}

}  // namespace
}  // namespace microcosm
