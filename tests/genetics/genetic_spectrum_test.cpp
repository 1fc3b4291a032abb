/*
 * Tests GeneticSpectrumVector, a gene's list of allele values with a matching list of frequencies.
 * Construction is checked to sort alleles together with their frequencies, normalise non-zero
 * frequencies, pad a short frequency list with zeros and prefix kGeneP names with "P". Then
 * addAllele, mutate and merge are checked: a value within the 0.01 tolerance of an existing allele
 * joins it, and merge weights the two lists without renormalising. Further tests cover the
 * dominant allele, picks by rank or by cumulative frequency, and an empty spectrum.
 */
#include "genetics/genetic_spectrum.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace microcosm {
namespace {

// Always N gene 0 named "g"; the constructor normalises the frequencies.
GeneticSpectrumVector spectrum(std::vector<float> alleles, std::vector<float> frequencies) {
    return GeneticSpectrumVector(0, std::move(alleles), std::move(frequencies), kGeneN, "g");
}

// The size checks come first so indexing stays in range. A fatal ASSERT in a helper returns only
// from the helper.
void expectSpectrum(const GeneticSpectrumVector& gene, const std::vector<float>& alleles,
                    const std::vector<float>& frequencies) {
    ASSERT_EQ(gene.getAlleles().size(), alleles.size());
    ASSERT_EQ(gene.getFrequencies().size(), frequencies.size());
    for (std::size_t i = 0; i < alleles.size(); ++i) {
        EXPECT_FLOAT_EQ(gene.getAlleles()[i], alleles[i]) << "allele " << i;
        EXPECT_FLOAT_EQ(gene.getFrequencies()[i], frequencies[i]) << "frequency " << i;
    }
}

TEST(GeneticSpectrumTest, ConstructionNormalisesAndPrefixesSynthesisGenes) {
    const GeneticSpectrumVector listed(3, {1.0f, 2.0f}, {2.0f, 2.0f}, kGeneS, "x");
    expectSpectrum(listed, {1.0f, 2.0f}, {0.5f, 0.5f});
    EXPECT_EQ(listed.getName(), "x");
    EXPECT_EQ(listed.getGeneNumber(), 3u);
    // Built without these arguments, a gene gets paramA 0.05, paramB 100 and allele tolerance
    // 0.01.
    EXPECT_FLOAT_EQ(listed.getParamA(), 0.05f);
    EXPECT_FLOAT_EQ(listed.getParamB(), 100.0f);
    EXPECT_FLOAT_EQ(listed.getAlleleTolerance(), 0.01f);

    const GeneticSpectrumVector single(0, 0.7f, kGeneP, "x");
    EXPECT_EQ(single.getName(), "Px");
    expectSpectrum(single, {0.7f}, {1.0f});
    EXPECT_EQ(GeneticSpectrumVector(0, {1.0f}, {1.0f}, kGeneP, "y").getName(), "Py");
}

// All-zero frequencies are left as they are and not divided by a zero total.
TEST(GeneticSpectrumTest, ZeroFrequenciesStayAsTheyAre) {
    expectSpectrum(spectrum({1.0f, 2.0f}, {0.0f, 0.0f}), {1.0f, 2.0f}, {0.0f, 0.0f});
}

TEST(GeneticSpectrumTest, ListsOutOfOrderOrOfUnequalLengthAreMadeConsistent) {
    // {2, 1} with {3, 1} sorts to {1, 2} with {1/4, 3/4}. A missing second frequency becomes 0.
    expectSpectrum(spectrum({2.0f, 1.0f}, {3.0f, 1.0f}), {1.0f, 2.0f}, {0.25f, 0.75f});
    expectSpectrum(spectrum({1.0f, 2.0f}, {1.0f}), {1.0f, 2.0f}, {1.0f, 0.0f});
}

// Copies share the name and start from the same alleles, but each changes on its own.
TEST(GeneticSpectrumTest, ACopyChangesApartFromTheOriginal) {
    const GeneticSpectrumVector original = spectrum({1.0f, 2.0f}, {1.0f, 3.0f});
    GeneticSpectrumVector copy = original;
    copy.setName("renamed");
    // Adding 5.0 with weight 1 halves the copy's frequencies: 0.125, 0.375 and 0.5.
    copy.addAllele(5.0f, 1.0f);
    // Writing through frequenciesRef does not renormalise, so the copy's total drops to 0.875.
    copy.frequenciesRef()[0] = 0.0f;
    EXPECT_EQ(original.getName(), "g");
    EXPECT_EQ(copy.getName(), "renamed");
    expectSpectrum(original, {1.0f, 2.0f}, {0.25f, 0.75f});
    expectSpectrum(copy, {1.0f, 2.0f, 5.0f}, {0.0f, 0.375f, 0.5f});
    copy.setName("");
    EXPECT_EQ(copy.nameRef(), "");
    // A saved spectrum comes back as it was; a missing frequency is 0, as for a new one.
    copy.restoreSpectrum({3.0f, 1.0f}, {0.6f});
    expectSpectrum(copy, {3.0f, 1.0f}, {0.6f, 0.0f});
}

struct AddAlleleCase {
    std::vector<float> alleles;
    std::vector<float> frequencies;
    float value;
    float weight;
    std::vector<float> expectedAlleles;
    std::vector<float> expectedFrequencies;
};

TEST(GeneticSpectrumTest, AddAllele) {
    // 1.005 and 2.995 fall within 0.01 of an allele and join it: 0.5 becomes 0.25 and 0.75. A new
    // value goes in at its sorted place with weight w / (1 + w), so 0.25 / 1.25 = 0.2. An empty
    // gene gets frequency 1.
    const std::vector<AddAlleleCase> cases = {
        {{1.0f}, {1.0f}, 1.005f, 1.0f, {1.0f}, {1.0f}},
        {{1.0f}, {1.0f}, 2.0f, 1.0f, {1.0f, 2.0f}, {0.5f, 0.5f}},
        {{1.0f}, {1.0f}, 0.5f, 0.25f, {0.5f, 1.0f}, {0.2f, 0.8f}},
        {{1.0f, 3.0f}, {0.5f, 0.5f}, 2.0f, 1.0f, {1.0f, 2.0f, 3.0f}, {0.25f, 0.5f, 0.25f}},
        {{1.0f, 3.0f}, {0.5f, 0.5f}, 2.995f, 1.0f, {1.0f, 3.0f}, {0.25f, 0.75f}},
        {{}, {}, 4.0f, 0.3f, {4.0f}, {1.0f}},
    };
    for (const AddAlleleCase& c : cases) {
        GeneticSpectrumVector gene = spectrum(c.alleles, c.frequencies);
        gene.addAllele(c.value, c.weight);
        SCOPED_TRACE(testing::Message() << "adding " << c.value << " with " << c.weight);
        expectSpectrum(gene, c.expectedAlleles, c.expectedFrequencies);
    }
}

TEST(GeneticSpectrumTest, MutateAddsTheNewValueOnly) {
    GeneticSpectrumVector gene = spectrum({1.0f}, {1.0f});
    // Only the new value 2.0 is added, with weight 1; allele 1.0 remains at half.
    gene.mutate(1.0f, 2.0f, 1.0f);
    expectSpectrum(gene, {1.0f, 2.0f}, {0.5f, 0.5f});
}

struct MergeCase {
    std::vector<float> mine;
    std::vector<float> mineFrequencies;
    std::vector<float> theirs;
    std::vector<float> theirFrequencies;
    float weight;
    std::vector<float> expectedAlleles;
    std::vector<float> expectedFrequencies;
};

TEST(GeneticSpectrumTest, MergeIsAWeightedUnionOfSortedLists) {
    // Each result is mine / (1 + w) plus w * theirs / (1 + w), not renormalised. In the third case
    // allele 3 gets 0.25 + 0.125 = 0.375. An empty other list leaves 0.5, and merging into an
    // empty gene with w = 3 gives 0.75.
    const std::vector<MergeCase> cases = {
        {{1.0f}, {1.0f}, {2.0f}, {1.0f}, 1.0f, {1.0f, 2.0f}, {0.5f, 0.5f}},
        {{1.0f}, {1.0f}, {1.005f}, {1.0f}, 3.0f, {1.0f}, {1.0f}},
        {{1.0f, 3.0f},
         {0.5f, 0.5f},
         {0.5f, 3.0f, 4.0f},
         {0.5f, 0.25f, 0.25f},
         1.0f,
         {0.5f, 1.0f, 3.0f, 4.0f},
         {0.25f, 0.25f, 0.375f, 0.125f}},
        {{1.0f}, {1.0f}, {}, {}, 1.0f, {1.0f}, {0.5f}},
        {{}, {}, {2.0f}, {1.0f}, 3.0f, {2.0f}, {0.75f}},
    };
    for (const MergeCase& c : cases) {
        GeneticSpectrumVector gene = spectrum(c.mine, c.mineFrequencies);
        gene.merge(spectrum(c.theirs, c.theirFrequencies), c.weight);
        expectSpectrum(gene, c.expectedAlleles, c.expectedFrequencies);
    }
}

TEST(GeneticSpectrumTest, MergeOfWholeSpectraKeepsTheTotal) {
    GeneticSpectrumVector gene = spectrum({0.1f, 0.5f, 0.9f, 2.0f}, {1.0f, 2.0f, 3.0f, 4.0f});
    // Both lists are normalised first, and 2.005 joins 2.0, so 4 + 3 - 1 = 6 would be wrong: 0.5
    // is also shared, so 5 alleles remain. The total is 1/1.7 + 0.7/1.7 = 1.
    gene.merge(spectrum({0.5f, 1.5f, 2.005f}, {5.0f, 1.0f, 1.0f}), 0.7f);
    const auto& f = gene.getFrequencies();
    EXPECT_NEAR(std::accumulate(f.begin(), f.end(), 0.0), 1.0, 1e-6);
    EXPECT_TRUE(std::is_sorted(gene.getAlleles().begin(), gene.getAlleles().end()));
    EXPECT_EQ(gene.getAllelesNumber(), 5u);
}

TEST(GeneticSpectrumTest, DominantAlleleTakesTheFirstGreatestFrequency) {
    // A tie in frequency goes to the first allele, and all-zero frequencies give the first allele.
    EXPECT_FLOAT_EQ(spectrum({1.0f, 2.0f, 3.0f}, {0.2f, 0.4f, 0.4f}).getDominantAllele(), 2.0f);
    EXPECT_FLOAT_EQ(spectrum({1.0f, 2.0f}, {0.0f, 0.0f}).getDominantAllele(), 1.0f);
    EXPECT_FLOAT_EQ(spectrum({1.0f, 2.0f}, {0.1f, 0.9f}).getDominantAllele(), 2.0f);
}

TEST(GeneticSpectrumTest, PickByRank) {
    const GeneticSpectrumVector gene = spectrum({1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f});
    const struct {
        int mode;
        long long index;
        float expected;
    } cases[] = {{1, 0, 1.0f}, {1, 1, 3.0f}, {1, 2, 2.0f},  {1, 3, 1.0f},  {1, -4, 1.0f},
                 {0, 0, 1.0f}, {0, 1, 2.0f}, {0, 99, 3.0f}, {2, -5, 1.0f}, {0, 2, 3.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(gene.pickByRank(c.mode, c.index), c.expected)
            << "mode " << c.mode << ", index " << c.index;
    }
}

TEST(GeneticSpectrumTest, PickByCumulative) {
    const GeneticSpectrumVector gene = spectrum({1.0f, 2.0f, 3.0f}, {0.25f, 0.5f, 0.25f});
    const struct {
        float u;
        float expected;
    } cases[] = {{0.0f, 1.0f},  {0.25f, 1.0f}, {0.26f, 2.0f},
                 {0.75f, 2.0f}, {0.9f, 3.0f},  {2.0f, 3.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(gene.pickByCumulative(c.u), c.expected) << "u " << c.u;
    }
}

// Every query on an empty gene returns 0, and merging two empty genes leaves it empty.
TEST(GeneticSpectrumTest, AnEmptySpectrumAnswersEveryQuestionSafely) {
    GeneticSpectrumVector gene = spectrum({}, {});
    EXPECT_EQ(gene.getAllelesNumber(), 0u);
    EXPECT_FLOAT_EQ(gene.getDominantAllele(), 0.0f);
    EXPECT_FLOAT_EQ(gene.pickByRank(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(gene.pickByRank(0, 5), 0.0f);
    EXPECT_FLOAT_EQ(gene.pickByCumulative(0.5f), 0.0f);
    gene.merge(spectrum({}, {}), 1.0f);
    EXPECT_EQ(gene.getAllelesNumber(), 0u);
}

}  // namespace
}  // namespace microcosm
