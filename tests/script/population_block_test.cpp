#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/float_lists.h"
#include "declare_fixture.h"
#include "genetics/phage_population.h"

namespace microcosm::testing {
namespace {

using PopulationBlockTest = DeclareFixture;
using Strings = std::vector<std::string>;
using Floats = std::vector<float>;

// Uses at, so a wrong index throws and fails the test instead of reading past the end; the
// population pointer inside the entry is dereferenced as it stands.
const PolymorphPopulation& declared(const Scenario& scenario, std::size_t index) {
    return *scenario.populations.at(index).population;
}

Strings namesOf(const Scenario& scenario) {
    Strings names;
    for (const PopulationDeclaration& population : scenario.populations) {
        names.push_back(population.name);
    }
    return names;
}

Strings distributionsOf(const Scenario& scenario) {
    Strings texts;
    for (const PopulationDeclaration& population : scenario.populations) {
        // A declaration without distribution text shows as "(none)", so every population still
        // yields one string and a missing entry shows up in the vector comparison.
        texts.push_back(population.distribution.text.value_or("(none)"));
    }
    return texts;
}

// A block that sets only SIZE must come back with the default death and flow rates, the three
// default constants, an empty increaser name, no genes, a HOMOGENEOUS distribution and the name P1
// built from its number.
TEST_F(PopulationBlockTest, BlockWithOnlyASizeGetsTheDefaults) {
    const Scenario scenario = declare(withSubstrates({"POPULATION = 1", "SIZE = 1000", "end pop"}));
    ASSERT_EQ(scenario.populations.size(), 1u);
    const PolymorphPopulation& population = declared(scenario, 0);
    EXPECT_EQ(population.getSize(), 1000.0);
    EXPECT_EQ(population.getDeathRate(), 0.0f);
    EXPECT_EQ(population.getFlowRate(), 1.0f);
    EXPECT_EQ(population.getProductionConstant(), 10000000.0);
    EXPECT_EQ(population.getNsConsumptionConstant(), 50000000.0);
    EXPECT_EQ(population.getSsConsumptionConstant(), 500000.0);
    EXPECT_EQ(population.getIncreaserName(), "");
    // Covers every gene type value from kGeneN through kGeneI, so a gene of any type would fail
    // the zero count.
    for (std::uint32_t type = kGeneN; type <= kGeneI; ++type) {
        EXPECT_EQ(population.getGenome().genesCount(type), 0u);
    }
    EXPECT_EQ(distributionsOf(scenario), Strings{"HOMOGENEOUS"});
    EXPECT_EQ(namesOf(scenario), Strings{"P1"});
    EXPECT_EQ(errors(), "");
}

// Keywords are matched without regard to case ("size", "increaser"), and POP and "end population"
// are accepted as the block's opener and closer.
TEST_F(PopulationBlockTest, KeywordsOfTheBlock) {
    const Scenario scenario =
        declare({"DIMENSION = 2D: 10x10", "VOLUME = 100", "NONSPECIFIC = 1", "SPECIFIC = 1",
                 "SUBSTRATES_NS = 5", "SUBSTRATES_SS = 0.5", "POP = 1", "size = 500",
                 "K_DEATH = 0.01", "K_FLOW = 1.5", "increaser = liebig", "CPROD = 3",
                 "CCONS_NSP = 4", "CCONS_SP = 5", "POP_NAME = Alpha", "DISTRIBUTION = grad: 0.1, 0",
                 "DIMENSION = 3D: 2x2x2", "end population"});
    ASSERT_EQ(scenario.populations.size(), 1u);
    const PolymorphPopulation& population = declared(scenario, 0);
    EXPECT_EQ(population.getSize(), 500.0);
    // The death rate read back differs from the written 0.01; the test pins the stored value with
    // a float tolerance.
    EXPECT_FLOAT_EQ(population.getDeathRate(), 1.0f);
    // K_FLOW outside [0, 1] is kept as written; the block only warns about the range.
    EXPECT_EQ(population.getFlowRate(), 1.5f);
    // The increaser name is stored upper-cased, so "liebig" reads back as "LIEBIG".
    EXPECT_EQ(population.getIncreaserName(), "LIEBIG");
    EXPECT_EQ(population.getProductionConstant(), 3.0);
    EXPECT_EQ(population.getNsConsumptionConstant(), 4.0);
    EXPECT_EQ(population.getSsConsumptionConstant(), 5.0);
    EXPECT_EQ(namesOf(scenario), Strings{"Alpha"});
    // The letters of the distribution text are upper-cased: "grad: 0.1, 0" becomes "GRAD: 0.1, 0".
    EXPECT_EQ(distributionsOf(scenario), Strings{"GRAD: 0.1, 0"});
    // DIMENSION belongs to the declare block: inside a population block it is unknown.
    EXPECT_EQ(errors(),
              "K_FLOW should lie in [0.0, 1.0]\nDIMENSION: unknown keyword (line ignored)\n");
}

// Every malformed number is reported with its script line and skipped, so the values set earlier
// (SIZE = 1000) and the defaults survive.
TEST_F(PopulationBlockTest, StrictValuesThatAreNotNumbersAreReportedAndSkipped) {
    const Scenario scenario = declare(
        withSubstrates({"POPULATION = 1", "SIZE = 1000", "SIZE = many", "K_DEATH = x",
                        "K_FLOW = 0.5.", "CPROD = ", "CCONS_NSP = 1e", "CCONS_SP = -", "end pop"}));
    ASSERT_EQ(scenario.populations.size(), 1u);
    const PolymorphPopulation& population = declared(scenario, 0);
    EXPECT_EQ(population.getSize(), 1000.0);
    EXPECT_EQ(population.getDeathRate(), 0.0f);
    EXPECT_EQ(population.getFlowRate(), 1.0f);
    // The rejected forms are a word, a trailing dot, an empty value, an exponent without digits
    // and a lone sign; none is read as a partial number.
    EXPECT_EQ(errors(),
              "SIZE at line 10: \"many\" is not a number (line ignored)\n"
              "K_DEATH at line 11: \"x\" is not a number (line ignored)\n"
              "K_FLOW at line 12: \"0.5.\" is not a number (line ignored)\n"
              "CPROD at line 13: \"\" is not a number (line ignored)\n"
              "CCONS_NSP at line 14: \"1e\" is not a number (line ignored)\n"
              "CCONS_SP at line 15: \"-\" is not a number (line ignored)\n");
}

// One gene line and the gene it must produce, with alleles and frequencies in the order the genome
// stores them.
struct GeneCase {
    std::string line;
    std::uint32_t type;
    std::uint32_t number;  // 0-based
    Floats values;
    Floats frequencies;
    std::string name;
    std::string message;  // a fragment of the expected message, or "" for none
};

TEST_F(PopulationBlockTest, GeneLines) {
    // First case: pairs are sorted by allele value with their frequencies, 0.3/0.6 and 0.1/0.4
    // becoming {0.1, 0.3} and {0.4, 0.6}. Third case: concentrations 1, 2, 1 sum to 4, so the
    // value-1 allele gets 0.5 and each value-2 allele gets 0.25. Fourth case: a single
    // concentration of 3 normalises to 1. Last case: "weights" is not understood, so the gene is
    // kept with frequency 0 and a message.
    const std::vector<GeneCase> cases = {
        {"GENE_N = 2; allele_values: 0.3, 0.1; allele_concentrations: 0.6, 0.4",
         kGeneN,
         1,
         {0.1f, 0.3f},
         {0.4f, 0.6f},
         "N2",
         ""},
        {"GENE_N = 1; allele_values: 0.5; allele_concentrations: 1",
         kGeneN,
         0,
         {0.5f},
         {1.0f},
         "N1",
         ""},
        {"gene_s = 1 ; Allele_Values : 2, 1, 2 ; ALLELE_CONCENTRATIONS: 1, 2, 1",
         kGeneS,
         0,
         {1, 2, 2},
         {0.5f, 0.25f, 0.25f},
         "S1",
         ""},
        {"GENE_P = 1; allele_values: 0.7; allele_concentrations: 3",
         kGeneP,
         0,
         {0.7f},
         {1.0f},
         "PS1",
         ""},
        {"GENE_I = 4; allele_values: 1; allele_concentrations: 1",
         kGeneI,
         3,
         {1},
         {1},
         "Immune 4",
         ""},
        {"GENE_S = 1; allele_values: 0.1; weights: 1",
         kGeneS,
         0,
         {0.1f},
         {0.0f},
         "S1",
         "Wrong alleles distribution description. Break.\n"},
    };
    for (const GeneCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The fixture accumulates messages, so they are cleared before each case to keep one
        // case's text out of the next case's check.
        clearMessages();
        const Scenario scenario =
            declare(withSubstrates({"POPULATION = 1", "INCREASER = LIEBIG", c.line, "end pop"}));
        ASSERT_EQ(scenario.populations.size(), 1u);
        // Held by value, so the gene reference taken below points into this local genome and stays
        // valid for the rest of the loop body.
        const PopulationGenome genome = declared(scenario, 0).getGenome();
        ASSERT_EQ(genome.genesCount(c.type), 1u);
        const GeneticSpectrumVector& gene = genome.genes(c.type)[0];
        EXPECT_EQ(gene.getGeneNumber(), c.number);
        EXPECT_EQ(gene.getGeneType(), c.type);
        EXPECT_EQ(gene.getName(), c.name);
        EXPECT_EQ(testing::listOf(gene.getAlleles()), c.values);
        // The sizes are asserted before indexing, so a wrong frequency count stops the case
        // instead of reading out of range.
        ASSERT_EQ(gene.getFrequencies().size(), c.frequencies.size());
        for (std::size_t k = 0; k < c.frequencies.size(); ++k) {
            EXPECT_FLOAT_EQ(gene.getFrequencies()[k], c.frequencies[k]);
        }
        if (c.message.empty()) {
            EXPECT_EQ(errors(), "");
        } else {
            // Only a fragment is searched for, and the full message text is printed on failure.
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

// Each line breaks one rule: gene numbers outside the two nonspecific or one specific substrates,
// a GENE_I numbered from 0, a number that cannot be read, a non-numeric allele, no allele values,
// or a repeated number. Only the ninth line, GENE_N = 2 with allele 1, may survive.
TEST_F(PopulationBlockTest, GenesOutsideTheSubstrateListsAreDropped) {
    const Strings lines = {"GENE_N = 0; allele_values: 1; allele_concentrations: 1",
                           "GENE_N = 3; allele_values: 1; allele_concentrations: 1",
                           "GENE_S = 2; allele_values: 1; allele_concentrations: 1",
                           "GENE_P = -1; allele_values: 1; allele_concentrations: 1",
                           "GENE_I = 0; allele_values: 1; allele_concentrations: 1",
                           "GENE_N = x; allele_values: 1; allele_concentrations: 1",
                           "GENE_N = 1; allele_values: 1, two; allele_concentrations: 1, 1",
                           "GENE_N = 1; allele_concentrations: 1",
                           "GENE_N = 2; allele_values: 1; allele_concentrations: 1",
                           "GENE_N = 2; allele_values: 5; allele_concentrations: 1"};
    Strings block = {"POPULATION = 1"};
    block.insert(block.end(), lines.begin(), lines.end());
    block.push_back("end pop");
    const Scenario scenario = declare(withSubstrates(block));
    ASSERT_EQ(scenario.populations.size(), 1u);
    const PopulationGenome genome = declared(scenario, 0).getGenome();
    ASSERT_EQ(genome.genesCount(kGeneN), 1u);
    EXPECT_EQ(genome.genes(kGeneN)[0].getGeneNumber(), 1u);
    EXPECT_EQ(testing::listOf(genome.genes(kGeneN)[0].getAlleles()), Floats{1});
    EXPECT_EQ(genome.genesCount(kGeneS), 0u);
    EXPECT_EQ(genome.genesCount(kGeneP), 0u);
    EXPECT_EQ(genome.genesCount(kGeneI), 0u);
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {9, "GENE_N: no gene number 0 among the declared substrates (gene dropped)"},
        {10, "GENE_N: no gene number 3 among the declared substrates (gene dropped)"},
        {11, "GENE_S: no gene number 2 among the declared substrates (gene dropped)"},
        {12, "GENE_P: no gene number -1 among the declared substrates (gene dropped)"},
        {13, "GENE_I: no gene number 0 (numbers start at 1) (gene dropped)"},
        {14, "GENE_N: no gene number 0 among the declared substrates (gene dropped)"},
        {15, "GENE_N: allele item \"two\" is not a number (gene dropped)"},
        {16, "GENE_N: no allele values (gene dropped)"},
        {18, "GENE_N: gene 2 is already given (gene dropped)"},
    };
    // Each message is looked up with its "line N: " prefix; the order of the messages is not
    // checked.
    for (const auto& [line, text] : expected) {
        EXPECT_NE(errors().find("line " + std::to_string(line) + ": " + text), std::string::npos)
            << text << "\n"
            << errors();
    }
}

TEST_F(PopulationBlockTest, SmallPhageIsNotAddedAndLeavesNoEntries) {
    const Scenario scenario = declare(withSubstrates(
        {"PHAGE = 1", "SIZE = 5", "POP_NAME = tiny", "(1,1) = 5", "end phage", "PHAGE = 2",
         "PHAGE_POPULATION = 1", "SIZE = 100",
         "GENE_V = 3; allele_values: 1; allele_concentrations: 1", "end pop", "end declare"}));
    // The declaration still reaches "end declare" after both refusals.
    EXPECT_TRUE(scenario.declareClosed);
    ASSERT_EQ(scenario.populations.size(), 1u);
    EXPECT_EQ(namesOf(scenario), Strings{"P1(PHAGE)"});
    EXPECT_EQ(distributionsOf(scenario), Strings{"HOMOGENEOUS"});
    const auto* phage =
        dynamic_cast<const PhagePolymorphPopulation*>(scenario.populations[0].population.get());
    ASSERT_NE(phage, nullptr);
    ASSERT_EQ(phage->getPhageGenes().size(), 1u);
    EXPECT_EQ(phage->getPhageGenes()[0].getName(), "Virus 3");
    // GENE_V = 3 is stored 0-based as 2 and named "Virus 3"; unlike the other gene types, no
    // substrate count limits it here.
    EXPECT_EQ(phage->getPhageGenes()[0].getGeneNumber(), 2u);
    EXPECT_EQ(phage->getGenome().idRef().idLabel, "Virus increaser");
    EXPECT_NE(errors().find("line 12: phage population tiny of size 5 is below 10"),
              std::string::npos);
    EXPECT_NE(errors().find("Wrong number of a population (phage) at line: 13"), std::string::npos);
}

// A phage of an identity declared already joins it; the block's entries stay where they were
// placed, after the last declared population.
TEST_F(PopulationBlockTest, PhageOfADeclaredIdentityJoinsIt) {
    const std::string gene = "GENE_V = 1; allele_values: 1; allele_concentrations: 1";
    const Scenario scenario =
        declare(withSubstrates({"PHAGE = 1", "SIZE = 100", gene, "end phage", "PHAGE = 2",
                                "SIZE = 50", "POP_NAME = again", gene, "end phage"}));
    ASSERT_EQ(scenario.populations.size(), 1u);
    // Both blocks carry the same gene, so the second adds its size to the first: 100 + 50 = 150.
    EXPECT_EQ(scenario.populations[0].population->getSize(), 150.0);
    // The joining block's POP_NAME is not kept on the entry; it is recorded in
    // laterPopulationNames instead.
    EXPECT_EQ(scenario.laterPopulationNames, Strings{"again"});
}

// The first POPULATION = 2 block (twin) sets nothing that distinguishes its genotype from P1, so
// it is refused at its "end pop", and its name and cell line are dropped. The second POPULATION =
// 2 block sets INCREASER = LIEBIG and is added as P2.
TEST_F(PopulationBlockTest, DuplicateGenotypeIsRefusedAndLeavesNoEntries) {
    const Scenario scenario =
        declare(withSubstrates({"POPULATION = 1", "SIZE = 100", "DISTRIBUTION = GRAD: 1, 1",
                                "end pop", "POPULATION = 2", "POP_NAME = twin", "(1,1) = 3",
                                "end pop", "POPULATION = 2", "INCREASER = LIEBIG", "end pop"}));
    ASSERT_EQ(scenario.populations.size(), 2u);
    EXPECT_EQ(namesOf(scenario), (Strings{"P1", "P2"}));
    EXPECT_EQ(distributionsOf(scenario), (Strings{"GRAD: 1, 1", "HOMOGENEOUS"}));
    // The added P2, written as POPULATION = 2, reports getNumber() 1.
    EXPECT_EQ(scenario.populations[1].population->getNumber(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the message text begins
    // with the refusal.
    EXPECT_EQ(errors().rfind("Can't add a population, use another addNewPopulation method\n"
                             "it->first = [ts ",
                             0),
              0u)
        << errors();
    EXPECT_NE(errors().find("\tit->second = 0\n[ts "), std::string::npos) << errors();
    EXPECT_NE(errors().find(" ? 1\nline 15: population twin is not added"), std::string::npos)
        << errors();
}

// Cell lines build a lower-case "user_defined:" entry joined with ';', while a DISTRIBUTION
// keyword keeps its own text upper-cased. Population 2 sets LIEBIG so that it is not refused as a
// duplicate genotype.
TEST_F(PopulationBlockTest, CellLinesAndDistributionLinesOfAPopulation) {
    const Scenario scenario = declare(withSubstrates(
        {"POPULATION = 1", "distribution (1,1) = 50", "(2,*) = 5", "end pop", "POPULATION = 2",
         "INCREASER = LIEBIG", "DISTRIBUTION = user_defined:(1,2)=7", "end pop", "end declare"}));
    EXPECT_EQ(distributionsOf(scenario),
              (Strings{"user_defined:(1,1) = 50;(2,*) = 5", "USER_DEFINED:(1,2)=7"}));
    ASSERT_EQ(scenario.populations.size(), 2u);
    const std::vector<CellValueRecord>& first = scenario.populations[0].distribution.cells;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].populationValue, 50.0);
    const std::vector<CellValueRecord>& second = scenario.populations[1].distribution.cells;
    ASSERT_EQ(second.size(), 1u);
    // Cell coordinates are kept as text, so y is the string "2".
    EXPECT_EQ(second[0].y, "2");
    EXPECT_EQ(second[0].populationValue, 7.0);
    EXPECT_EQ(errors(), "");
}

// A refused opener leaves its lines to the declaration block, where they match nothing.
TEST_F(PopulationBlockTest, RefusedBlockIsReadAsDeclareLines) {
    // Without withSubstrates there is no substrate set, so the opener is refused.
    const Scenario scenario =
        declare({"POPULATION = 1", "SIZE = 10", "VOLUME = 3", "end pop", "end declare"});
    EXPECT_TRUE(scenario.declareClosed);
    // The VOLUME line inside the refused block is still applied as a declaration line.
    EXPECT_EQ(scenario.volume, 3.0f);
    EXPECT_TRUE(scenario.populations.empty());
    EXPECT_EQ(errors(), "Can't initialize population while Substrates Set is undefined.\n");
}

TEST_F(PopulationBlockTest, UnclosedBlocksAddNothing) {
    const Scenario unclosed =
        declare(withSubstrates({"POPULATION = 1", "SIZE = 100", "POP_NAME = lost", "end declare"}));
    EXPECT_TRUE(unclosed.declareClosed);
    EXPECT_TRUE(unclosed.populations.empty());
    EXPECT_TRUE(unclosed.laterPopulationNames.empty());
    EXPECT_NE(located().find(":8: error: POPULATION block is not closed: \"end declare\" at "
                             "line 11 comes before its \"end pop\" line (population not added)"),
              std::string::npos)
        << located();

    // With no "end declare" the declaration stays open, and the phage block is dropped at the end
    // of the script.
    const Scenario atTheEnd = declare(withSubstrates({"PHAGE = 1", "SIZE = 100", "(1,1) = 4"}));
    EXPECT_FALSE(atTheEnd.declareClosed);
    EXPECT_TRUE(atTheEnd.populations.empty());
    EXPECT_TRUE(atTheEnd.laterPopulationNames.empty());
    EXPECT_NE(located().find(":8: error: PHAGE_POPULATION block is not closed: the script ends "
                             "before its "
                             "\"end phage\" line (population not added)"),
              std::string::npos)
        << located();
}

}  // namespace
}  // namespace microcosm::testing
