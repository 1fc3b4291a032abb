/*
 * Tests PopulationGenome. Its identity (GenomeId) combines the trophic and synthesis indices, one
 * bitmask of gene numbers per gene type, an extra number and a label. Checked queries write a
 * message to the passed diagnostics and return a negative sentinel instead of failing. Adding,
 * deleting and appending genes must keep each mask in step with its gene list, and must cut the
 * caller's request lists down to what was actually done. Each test builds its own genome from the
 * helpers below and compares the captured diagnostic text exactly, so the wording and order of
 * messages are part of what is checked.
 */
#include "genetics/population_genome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/float_lists.h"
#include "core/diagnostics.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {
namespace {

// Builds a multi-allele gene whose name carries the 1-based gene number, so gene number 3 is named
// "gene 4".
GeneticSpectrumVector gene(std::uint32_t number, std::uint32_t type, std::vector<float> alleles,
                           std::vector<float> frequencies) {
    return GeneticSpectrumVector(number, std::move(alleles), std::move(frequencies), type,
                                 "gene " + std::to_string(number + 1));
}

// Builds a gene with a single allele. Its default of 1.0 lets tests that care only about gene
// numbers omit the allele.
GeneticSpectrumVector single(std::uint32_t number, std::uint32_t type, float allele = 1.0f) {
    return GeneticSpectrumVector(number, allele, type, "gene " + std::to_string(number + 1));
}

// N genes 1 and 2, S gene 1, P gene 2, I gene 1 (0-based numbers 0, 1 / 0 / 1 / 0).
PopulationGenome sampleGenome() {
    // Trophic index 4, synthesis index 0. The S gene's second allele (2.0) is the more frequent
    // one, which the dominant-allele checks below rely on.
    return PopulationGenome(4, 0, {single(0, kGeneN, 0.5f), single(1, kGeneN, 0.7f)},
                            {gene(0, kGeneS, {1.0f, 2.0f}, {0.25f, 0.75f})},
                            {single(1, kGeneP, 0.3f)}, {single(0, kGeneI, 0.0f)});
}

// Keeps list order rather than sorting, so tests can check where new genes were placed.
std::vector<std::uint32_t> numbersOf(const GeneList& genes) {
    std::vector<std::uint32_t> numbers;
    for (const auto& g : genes) {
        numbers.push_back(g.getGeneNumber());
    }
    return numbers;
}

// Each number sets its own bit; numbers of 32 or more give 0 instead of shifting past the word.
TEST(PopulationGenomeTest, MasksArePowersOfTwoOfTheGeneNumbers) {
    const struct {
        std::uint32_t number;
        std::uint32_t mask;
    } cases[] = {{0, 1u},           {1, 2u},  {5, 32u},         {24, 16777216u},
                 {31, 2147483648u}, {32, 0u}, {4000000000u, 0u}};
    for (const auto& c : cases) {
        EXPECT_EQ(powerOfTwoMask(c.number), c.mask) << "gene number " << c.number;
    }
    // S genes 0, 2 and 5 give 1 + 4 + 32 = 37; the empty N list leaves its mask at 0.
    const PopulationGenome genome(
        0, 0, {}, {single(0, kGeneS), single(2, kGeneS), single(5, kGeneS)}, {}, {});
    EXPECT_EQ(genome.getId().geneMaskS, 37u);
    EXPECT_EQ(genome.getId().geneMaskN, 0u);
    // Bits 30 and 31 give 0xC0000000, and gene 0 adds 1.
    EXPECT_EQ(geneMaskOf({single(0, kGeneN), single(30, kGeneN), single(31, kGeneN)}), 0xC0000001u);
}

// Two genomes built alike have equal ids, and all four masks are zero when no genes are given.
TEST(PopulationGenomeTest, IdentityComparesSevenFieldsButNotTheLabel) {
    const PopulationGenome empty(3, 0, {}, {}, {}, {});
    GenomeId a = empty.getId();
    GenomeId b = PopulationGenome(3, 0, {}, {}, {}, {}).getId();
    EXPECT_EQ(a.geneMaskN | a.geneMaskS | a.geneMaskP | a.geneMaskI, 0u);
    // Only the label differs, yet the ids compare equal and neither orders before the other.
    b.idLabel = "other";
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b || b < a);

    // Pointers to members let one loop raise each compared field by one and check that it alone
    // breaks equality and orders the changed id after the original.
    const auto fields = {&GenomeId::trophicIndex, &GenomeId::synthesisIndex, &GenomeId::geneMaskN,
                         &GenomeId::geneMaskS,    &GenomeId::geneMaskP,      &GenomeId::geneMaskI,
                         &GenomeId::idExtra};
    for (auto field : fields) {
        GenomeId changed = a;
        changed.*field += 1;
        EXPECT_FALSE(a == changed);
        EXPECT_TRUE(a < changed);
        EXPECT_FALSE(changed < a);
    }
    // The order is lexicographic in field order: one more in trophicIndex outranks five more in
    // idExtra.
    GenomeId earlierFieldWins = a;
    earlierFieldWins.trophicIndex += 1;
    GenomeId laterField = a;
    laterField.idExtra += 5;
    EXPECT_TRUE(laterField < earlierFieldWins);
}

TEST(PopulationGenomeTest, WriteIdText) {
    PopulationGenome genome = sampleGenome();
    genome.setIdExtra(7);
    std::ostringstream out;
    PopulationGenome::writeId(out, genome.getId());
    EXPECT_EQ(out.str(), "[ts 4]\t[ss 0]\t[n 3]\t[c 1]\t[d 2]\t[i 1]\t[v 7]");
}

// Empty strategy names fall back to SYMBIOTIC and SIMPLE, looked up through the same registry
// functions the test calls.
TEST(PopulationGenomeTest, ConstructionByNamesUsesTheRegistries) {
    CapturedDiagnostics diagnostics;
    const PopulationGenome byDefault("", "", {}, {}, {}, {}, diagnostics);
    EXPECT_EQ(byDefault.getId().trophicIndex,
              static_cast<std::uint32_t>(increaserIndex("SYMBIOTIC", diagnostics)));
    EXPECT_EQ(byDefault.getId().synthesisIndex,
              static_cast<std::uint32_t>(synthesisStrategyIndex("SIMPLE", diagnostics)));
    const PopulationGenome named("LIEBIG", "SIMPLE", {single(2, kGeneN)}, {}, {}, {}, diagnostics);
    EXPECT_EQ(named.getId().trophicIndex,
              static_cast<std::uint32_t>(increaserIndex("LIEBIG", diagnostics)));
    EXPECT_EQ(named.getId().geneMaskN, 4u);
    EXPECT_EQ(diagnostics.text(), "");

    // An unknown name yields index 0xFFFFFFFF and a message, and the genome is still built.
    const PopulationGenome unknown("NO_SUCH", "SIMPLE", {}, {}, {}, {}, diagnostics);
    EXPECT_EQ(unknown.getId().trophicIndex, 0xFFFFFFFFu);
    EXPECT_EQ(diagnostics.text(), "Bad increaser index!\n");

    diagnostics.clear();
    const PopulationGenome bothUnknown("NO_SUCH", "NOR_THIS", {}, {}, {}, {}, diagnostics);
    EXPECT_EQ(bothUnknown.getId().synthesisIndex, 0xFFFFFFFFu);
    // The synthesis lookup reports before the increaser lookup, so the messages appear in that
    // order.
    EXPECT_EQ(diagnostics.text(), "Bad synthesis strategy index!\nBad increaser index!\n");
}

TEST(PopulationGenomeTest, GetGeneIsCheckedAndOtherTypeCodesMeanImmunity) {
    PopulationGenome genome = sampleGenome();
    EXPECT_EQ(genome.getGene(kGeneN, 1).getGeneNumber(), 1u);
    EXPECT_EQ(&genome.getGene(9, 0), &genome.getGene(kGeneI, 0));
    EXPECT_THROW(genome.getGene(kGeneN, 2), std::out_of_range);
    EXPECT_THROW(genome.getGene(kGeneP, 1), std::out_of_range);
}

// getAllelesNumber returns -2 for an unknown type and -1 for a missing gene. Messages give the
// number 1-based, so 4 is printed as num = 5.
TEST(PopulationGenomeTest, QueriesReportBadTypesAndMissingGenes) {
    const PopulationGenome genome = sampleGenome();
    const struct {
        std::uint32_t type;
        std::uint32_t number;
        std::int32_t count;
        std::string message;
    } counts[] = {
        {kGeneS, 0, 2, ""},
        {kGeneN, 1, 1, ""},
        {7, 0, -2, "PopulationGenome::getAllelesNumber: No such type of gene: type = 7\n"},
        {kGeneN, 4, -1, "PopulationGenome::getAllelesNumber: No such gene: type = 0, num = 5\n"},
    };
    for (const auto& c : counts) {
        CapturedDiagnostics diagnostics;
        EXPECT_EQ(genome.getAllelesNumber(c.type, c.number, diagnostics), c.count);
        EXPECT_EQ(diagnostics.text(), c.message);
    }

    const struct {
        std::uint32_t type;
        std::uint32_t number;
        float dominant;
        std::string message;
    } dominants[] = {
        {kGeneS, 0, 2.0f, ""},
        {kGeneP, 1, 0.3f, ""},
        {kGeneI, 0, -2.0f, "No such type of gene: type = 3\n"},
        {5, 0, -2.0f, "No such type of gene: type = 5\n"},
        {kGeneS, 3, -1.0f, "No such gene: type = 1, num = 4\n"},
    };
    for (const auto& c : dominants) {
        CapturedDiagnostics diagnostics;
        EXPECT_FLOAT_EQ(genome.getDominantAllele(c.type, c.number, diagnostics), c.dominant);
        EXPECT_EQ(diagnostics.text(), c.message);
    }

    // One diagnostics object spans all five calls; only the bad type 6 and the missing gene 9 add
    // lines.
    CapturedDiagnostics diagnostics;
    EXPECT_FLOAT_EQ(genome.getAllele(kGeneS, 0, 1, 1, diagnostics), 2.0f);
    EXPECT_FLOAT_EQ(genome.getAllele(kGeneS, 0, 0, 0, diagnostics), 1.0f);
    EXPECT_FLOAT_EQ(genome.getAllele(kGeneI, 0, 0, 0, diagnostics), 0.0f);
    EXPECT_FLOAT_EQ(genome.getAllele(6, 0, 0, 0, diagnostics), -2.0f);
    EXPECT_FLOAT_EQ(genome.getAllele(kGeneN, 9, 0, 0, diagnostics), -1.0f);
    EXPECT_EQ(diagnostics.text(),
              "No such type of gene: type = 6\nNo such gene: type = 0, num = 10\n");
}

// Numbers come back in list order (4, 0, 2), not sorted. An unknown type such as 8 returns nothing
// and writes no message.
TEST(PopulationGenomeTest, GetGenesNumbers) {
    const PopulationGenome genome(0, 0, {single(4, kGeneN), single(0, kGeneN), single(2, kGeneN)},
                                  {}, {}, {});
    const struct {
        std::uint32_t type;
        std::size_t start;
        std::size_t size;
        std::vector<std::uint32_t> numbers;
        std::string message;
    } cases[] = {
        {kGeneN, 0, 3, {4, 0, 2}, ""},
        {kGeneN, 1, 2, {0, 2}, ""},
        {kGeneN, 1, 0, {}, ""},
        {8, 0, 1, {}, ""},
        {kGeneN,
         3,
         1,
         {},
         "PopulationGenome::getGenesNumbers: start position 3 greater than total number of "
         "genes 3\n"},
        {kGeneN,
         2,
         2,
         {},
         "PopulationGenome::getGenesNumbers: exceeding chromosome length: part size 2 + start "
         "position 2 greater than total number of genes 3\n"},
        {kGeneN,
         1,
         static_cast<std::size_t>(-1),
         {},
         "PopulationGenome::getGenesNumbers: exceeding chromosome length: part size " +
             std::to_string(static_cast<std::size_t>(-1)) +
             " + start position 1 greater than total number of genes 3\n"},
    };
    // A start equal to the count is reported as a start error. A size of the largest size_t, whose
    // sum with the start would wrap around, is still reported as exceeding the length.
    for (const auto& c : cases) {
        CapturedDiagnostics diagnostics;
        EXPECT_EQ(genome.getGenesNumbers(c.type, c.start, c.size, diagnostics), c.numbers);
        EXPECT_EQ(diagnostics.text(), c.message);
    }
}

// New genes are appended to the end of their list, and the mask gains their bit.
TEST(PopulationGenomeTest, AddGeneKeepsNumbersUnique) {
    PopulationGenome genome = sampleGenome();
    CapturedDiagnostics diagnostics;
    // Frequencies {1, 3} are stored normalised as 0.25 and 0.75. The name is built from the type
    // and the 1-based number.
    genome.addGene(kGeneN, 4, {1.0f, 3.0f}, {1.0f, 3.0f}, diagnostics);
    ASSERT_EQ(genome.genesCount(kGeneN), 3u);
    const GeneticSpectrumVector& added = genome.getGene(kGeneN, 2);
    EXPECT_EQ(added.getName(), "Type 0, sub 5 (TRANSFERRED)");
    EXPECT_FLOAT_EQ(added.getFrequencies()[1], 0.75f);
    EXPECT_EQ(genome.getId().geneMaskN, 3u + 16u);

    // A number already present (1) is refused. The V type (4) is refused as unknown, leaving the
    // count and the mask (3 + 16 = 19) as they were.
    genome.addGene(kGeneN, 1, {1.0f}, {1.0f}, diagnostics);
    genome.addGene(kGeneV, 0, {1.0f}, {1.0f}, diagnostics);
    EXPECT_EQ(genome.genesCount(kGeneN), 3u);
    EXPECT_EQ(genome.getId().geneMaskN, 19u);
    EXPECT_EQ(diagnostics.text(),
              "Already has such gene: type = 0, num = 2\nNo such type of gene: type = 4\n");

    // Names of P genes carry a "P" prefix; the mask becomes 1 (new) + 2 (existing) = 3.
    genome.addGene(kGeneP, 0, {0.2f}, {1.0f}, diagnostics);
    EXPECT_EQ(genome.getGene(kGeneP, 1).getName(), "PType 2, sub 1 (TRANSFERRED)");
    EXPECT_EQ(genome.getId().geneMaskP, 3u);
}

// The outer index of both lists is the gene type: entry 0 is N, entry 2 is P.
TEST(PopulationGenomeTest, AddGenesLeavesExactlyTheAddedGenesInTheLists) {
    PopulationGenome genome = sampleGenome();
    std::vector<std::vector<std::uint32_t>> numbers = {{1, 3, 0, 5}, {}, {2, 2}};
    std::vector<std::vector<float>> values = {{0.1f, 0.3f, 0.0f, 0.5f}, {}, {0.8f, 0.9f}};
    CapturedDiagnostics diagnostics;
    // From N {1, 3, 0, 5}, numbers 1 and 0 already exist and are removed along with their values,
    // leaving {3, 5}. Of the P pair {2, 2}, only the first is added.
    genome.addGenes(numbers, values, diagnostics);
    EXPECT_EQ(diagnostics.text(),
              "Already has such gene: type = 0, num = 2\n"
              "Already has such gene: type = 0, num = 1\n"
              "Already has such gene: type = 2, num = 3\n");
    EXPECT_EQ(numbers, (std::vector<std::vector<std::uint32_t>>{{3, 5}, {}, {2}}));
    EXPECT_EQ(values, (std::vector<std::vector<float>>{{0.3f, 0.5f}, {}, {0.8f}}));
    // New N genes follow the existing 0 and 1, giving 0, 1, 3, 5 and the mask 1 + 2 + 8 + 32.
    EXPECT_EQ(numbersOf(genome.genes(kGeneN)), (std::vector<std::uint32_t>{0, 1, 3, 5}));
    EXPECT_EQ(genome.getGene(kGeneN, 2).getName(), "Type 0, sub 4 mult_transf");
    EXPECT_FLOAT_EQ(genome.getGene(kGeneN, 3).getDominantAllele(), 0.5f);
    EXPECT_EQ(genome.getId().geneMaskN, 1u + 2u + 8u + 32u);
    EXPECT_EQ(genome.getId().geneMaskP, 2u + 4u);
}

// The S list has two numbers but only one value: number 0 gets 2.0, and number 1 is dropped from
// the list with a message.
TEST(PopulationGenomeTest, AddGenesWithoutAValueAddsNothingForThatEntry) {
    PopulationGenome genome(0, 0, {}, {}, {}, {});
    std::vector<std::vector<std::uint32_t>> numbers = {{}, {0, 1}};
    std::vector<std::vector<float>> values = {{}, {2.0f}};
    CapturedDiagnostics diagnostics;
    genome.addGenes(numbers, values, diagnostics);
    EXPECT_EQ(numbers[1], (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(values[1], (std::vector<float>{2.0f}));
    EXPECT_EQ(genome.getId().geneMaskS, 1u);
    EXPECT_NE(diagnostics.text().find("type = 1, num = 2"), std::string::npos);
}

// Each list is left holding only the genes actually deleted. Numbers not in the genome are removed
// and reported with their 1-based number.
TEST(PopulationGenomeTest, DeleteGenesLeavesExactlyTheDeletedGenesInTheLists) {
    PopulationGenome genome = sampleGenome();
    std::vector<std::uint32_t> listN = {0, 6};
    std::vector<std::uint32_t> listS;
    std::vector<std::uint32_t> listP = {0};
    std::vector<std::uint32_t> listI = {0};
    CapturedDiagnostics diagnostics;
    // The sample's P gene is number 1, so asking for P gene 0 fails and the P mask stays 2.
    genome.deleteGenes(listN, listS, listP, listI, diagnostics);
    EXPECT_EQ(diagnostics.text(),
              "Deleting gene: type = 0, num = 1\n"
              "Can't delete gene: type = 0, num = 7 (not in genome)\n"
              "Can't delete gene: type = 2, num = 1 (not in genome)\n"
              "Deleting gene: type = 3, num = 1\n");
    EXPECT_EQ(listN, (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(listP.empty());
    EXPECT_EQ(listI, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(numbersOf(genome.genes(kGeneN)), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(genome.getId().geneMaskN, 2u);
    EXPECT_EQ(genome.getId().geneMaskI, 0u);
    EXPECT_EQ(genome.getId().geneMaskP, 2u);
}

// Mutating gene 0 gives it a second allele. The missing gene 7 is reported as num = 8 and changes
// nothing.
TEST(PopulationGenomeTest, MutateGeneAddsTheAllele) {
    PopulationGenome genome = sampleGenome();
    CapturedDiagnostics diagnostics;
    genome.mutateGene(kGeneN, 0, 0.5f, 0.9f, 1.0f, diagnostics);
    genome.mutateGene(kGeneN, 7, 0.5f, 0.9f, 1.0f, diagnostics);
    EXPECT_EQ(genome.getAllelesNumber(kGeneN, 0, diagnostics), 2);
    EXPECT_EQ(diagnostics.text(), "No such gene: type = 0, num = 8\n");
}

// The third argument is the appended genome's size and the fourth is this genome's. With 100
// against 300, the existing allele 1.0 keeps 300 / 400 = 0.75 and the added 2.0 gets 0.25.
TEST(PopulationGenomeTest, AppendMixesInProportionToSize) {
    CapturedDiagnostics diagnostics;
    PopulationGenome existing(0, 0, {single(0, kGeneN, 1.0f)}, {}, {}, {});
    const PopulationGenome added(0, 0, {single(0, kGeneN, 2.0f)}, {}, {}, {});
    existing.append(added, 100.0, 300.0, diagnostics);
    const GeneticSpectrumVector& merged = existing.getGene(kGeneN, 0);
    ASSERT_EQ(merged.getAllelesNumber(), 2u);
    EXPECT_FLOAT_EQ(merged.getFrequencies()[0], 0.75f);
    EXPECT_FLOAT_EQ(merged.getFrequencies()[1], 0.25f);

    PopulationGenome emptyClass(0, 0, {single(0, kGeneN, 1.0f)}, {}, {}, {});
    // When this genome's size is 0, the appended genes replace its own, so only 2.0 remains.
    emptyClass.append(added, 50.0, 0.0, diagnostics);
    EXPECT_FLOAT_EQ(emptyClass.getGene(kGeneN, 0).getDominantAllele(), 2.0f);
    EXPECT_EQ(emptyClass.getGene(kGeneN, 0).getAllelesNumber(), 1u);

    PopulationGenome unchanged(0, 0, {single(0, kGeneN, 1.0f)}, {}, {}, {});
    // When the appended size is 0, the gene keeps its single allele.
    unchanged.append(added, 0.0, 50.0, diagnostics);
    EXPECT_EQ(unchanged.getGene(kGeneN, 0).getAllelesNumber(), 1u);
    EXPECT_EQ(diagnostics.text(), "");
}

// The label is outside the identity, so a relabelled and mutated copy merges and its extra allele
// shows up.
TEST(PopulationGenomeTest, AppendRefusesOtherIdentitiesButIgnoresTheLabel) {
    PopulationGenome genome = sampleGenome();
    PopulationGenome labelled = sampleGenome();
    labelled.setIdLabel("elsewhere");
    CapturedDiagnostics diagnostics;
    labelled.mutateGene(kGeneN, 0, 0.5f, 5.0f, 1.0f, diagnostics);
    genome.append(labelled, 10.0, 10.0, diagnostics);
    EXPECT_EQ(genome.getAllelesNumber(kGeneN, 0, diagnostics), 2);
    EXPECT_EQ(diagnostics.text(), "");

    // N genes 0 and 2 give mask 5 against the sample's 3, so append refuses, writes a message and
    // leaves the alleles untouched.
    PopulationGenome other(4, 0, {single(0, kGeneN), single(2, kGeneN)}, {}, {}, {});
    const GeneList before = genome.genes(kGeneN);
    genome.append(other, 10.0, 10.0, diagnostics);
    EXPECT_EQ(diagnostics.text(), "Can't append: genomes have different IDs (nothing is done)\n");
    EXPECT_EQ(testing::listOf(genome.getGene(kGeneN, 0).getAlleles()),
              testing::listOf(before[0].getAlleles()));
}

// Gene 40 adds no bit, so both ids are equal, yet append still refuses a genome with a gene the
// mask cannot hold.
TEST(PopulationGenomeTest, AppendRefusesGenomesWhoseGenesEscapeTheMasks) {
    PopulationGenome genome(0, 0, {single(0, kGeneN)}, {}, {}, {});
    const PopulationGenome longer(0, 0, {single(0, kGeneN), single(40, kGeneN)}, {}, {}, {});
    ASSERT_TRUE(genome.getId() == longer.getId());
    CapturedDiagnostics diagnostics;
    genome.append(longer, 1.0, 1.0, diagnostics);
    EXPECT_EQ(diagnostics.text(), "Can't append: genomes have different IDs (nothing is done)\n");
    EXPECT_EQ(genome.genesCount(kGeneN), 1u);
}

// The matching of a lattice compares the words appendLayout gives in place of the genomes.
TEST(PopulationGenomeTest, LayoutWordsAreEqualExactlyWhenTheLayoutsAre) {
    const PopulationGenome base = sampleGenome();
    const std::vector<PopulationGenome> others = {
        sampleGenome(),
        // Other alleles and frequencies, the same genes.
        PopulationGenome(4, 0, {single(0, kGeneN, 9.0f), single(1, kGeneN)},
                         {gene(0, kGeneS, {3.0f}, {1.0f})}, {single(1, kGeneP)},
                         {single(0, kGeneI)}),
        // The same genes in another order.
        PopulationGenome(4, 0, {single(1, kGeneN), single(0, kGeneN)}, {single(0, kGeneS)},
                         {single(1, kGeneP)}, {single(0, kGeneI)}),
        // A gene less.
        PopulationGenome(4, 0, {single(0, kGeneN)}, {single(0, kGeneS)}, {single(1, kGeneP)},
                         {single(0, kGeneI)}),
        // The same numbers in all, one gene in another list.
        PopulationGenome(4, 0, {single(0, kGeneN), single(1, kGeneN)}, {},
                         {single(1, kGeneP), single(0, kGeneP)}, {single(0, kGeneI)}),
        // A gene of another number at the end.
        PopulationGenome(4, 0, {single(0, kGeneN), single(1, kGeneN)}, {single(0, kGeneS)},
                         {single(1, kGeneP)}, {single(0, kGeneI), single(3, kGeneI)}),
    };
    std::vector<std::uint32_t> baseWords;
    base.appendLayout(baseWords);
    // Two leading words stand in for earlier genomes in a lattice. Stripping them off checks that
    // each genome's words are independent of what came before, and that they equal the base's
    // exactly when sameLayoutAs says so.
    for (std::size_t k = 0; k < others.size(); ++k) {
        // Appended after other words, as the lattice lays them out one after another.
        std::vector<std::uint32_t> words = {7, 7};
        others[k].appendLayout(words);
        const std::vector<std::uint32_t> own(words.begin() + 2, words.end());
        EXPECT_EQ(own == baseWords, base.sameLayoutAs(others[k])) << "genome " << k;
    }
}

// Allele frequencies tie at 0.4 for 2.0 and 3.0, and the earlier allele, 2.0, is the one fixed.
TEST(PopulationGenomeTest, DominantGenomeFixesTheMostFrequentAlleles) {
    PopulationGenome genome(2, 0, {gene(3, kGeneN, {1.0f, 2.0f, 3.0f}, {0.2f, 0.4f, 0.4f})}, {},
                            {GeneticSpectrumVector(0, {0.1f, 0.2f}, {0.9f, 0.1f}, kGeneP, "prod")},
                            {});
    genome.setIdExtra(3);
    genome.setIdLabel("x");
    // The tolerance set here is not carried over; the fixed gene gets 0.01.
    genome.getGene(kGeneN, 0).setAlleleTolerance(0.5f);
    const PopulationGenome fixed = genome.getDominantGenome();
    const GeneticSpectrumVector& n = fixed.getGene(kGeneN, 0);
    EXPECT_EQ(testing::listOf(n.getAlleles()), (std::vector<float>{2.0f}));
    EXPECT_EQ(testing::listOf(n.getFrequencies()), (std::vector<float>{1.0f}));
    EXPECT_EQ(n.getName(), "gene 4");
    EXPECT_FLOAT_EQ(n.getAlleleTolerance(), 0.01f);
    // The P gene's name gains the "P" prefix, and its more frequent allele, 0.1, is fixed.
    EXPECT_EQ(fixed.getGene(kGeneP, 0).getName(), "Pprod");
    EXPECT_FLOAT_EQ(fixed.getGene(kGeneP, 0).getDominantAllele(), 0.1f);
    // Trophic index and masks are kept, while the extra number and the label are reset.
    EXPECT_EQ(fixed.getId().trophicIndex, 2u);
    EXPECT_EQ(fixed.getId().geneMaskN, 8u);
    EXPECT_EQ(fixed.getId().idExtra, 0u);
    EXPECT_TRUE(fixed.getId().idLabel.empty());
}

}  // namespace
}  // namespace microcosm
