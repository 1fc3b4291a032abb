/*
 * Checks how a set of N and S substrates names its entries, copies itself and takes in molecules.
 * Names that are left out or empty become N1, N2… and S1, S2… by position, and the name-to-index
 * maps follow the final names. addSpecificMolecules turns a molecule count into a concentration
 * using the pool volume. It reports refused input through the diagnostics it is given and then
 * leaves the concentrations untouched.
 */
#include "metabolism/substrates_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/diagnostics.h"

namespace microcosm {
namespace {

using Names = std::vector<std::string>;

TEST(SubstratesSetTest, DefaultNames) {
    const SubstratesSet set(2, {1.0f, 2.0f}, 3, {0.0f, 0.0f, 0.0f}, 10.0f);
    EXPECT_EQ(set.getNsNames(), (Names{"N1", "N2"}));
    EXPECT_EQ(set.getSsNames(), (Names{"S1", "S2", "S3"}));
    EXPECT_EQ(set.getSsIndexByName().at("S3"), 2);
    EXPECT_EQ(set.getNsCount(), 2);
    EXPECT_EQ(set.getSsCount(), 3);
    EXPECT_EQ(set.getNsConcentrations(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(set.getVolume(), 10.0f);
}

// An empty name falls back to its position's default, and a repeated name maps to its last index,
// so A gives 2 and the S map has two entries.
TEST(SubstratesSetTest, GivenNamesWithGapsAndRepeats) {
    const SubstratesSet set(3, {0.0f, 0.0f, 0.0f}, 2, {0.0f, 0.0f}, 1.0f, {"A", "", "A"},
                            {"glucose"});
    EXPECT_EQ(set.getNsNames(), (Names{"A", "N2", "A"}));
    EXPECT_EQ(set.getNsIndexByName().at("A"), 2);
    EXPECT_EQ(set.getNsIndexByName().at("N2"), 1);
    EXPECT_EQ(set.getSsNames(), (Names{"glucose", "S2"}));
    EXPECT_EQ(set.getSsIndexByName().size(), 2u);
}

TEST(SubstratesSetTest, CopiesAreIndependent) {
    SubstratesSet declared(1, {1.0f}, 1, {0.0f}, 1.0f);
    SubstratesSet cell = declared;
    SilentDiagnostics ignored;
    // 6.02e20 molecules in volume 1 add 1 to the copy's concentration and leave the declared set
    // at 0.
    cell.addSpecificMolecules(0, 6.02e20, ignored);
    EXPECT_FLOAT_EQ(declared.getSsConcentrations()[0], 0.0f);
    EXPECT_NEAR(cell.getSsConcentrations()[0], 1.0f, 1e-6f);
}

// The concentration rises by molecules / (6.02e20 × volume), so 6.02e20 in volume 100 adds 0.01,
// taking 0.5 to 0.51. Zero molecules add nothing and write no warning.
TEST(SubstratesSetTest, AddSpecificMoleculesConvertsByVolume) {
    const struct {
        float volume;
        double molecules;
        float start;
        float expected;
    } cases[] = {
        {1.0f, 6.02e20, 0.0f, 1.0f},
        {100.0f, 6.02e20, 0.5f, 0.51f},
        {2.0f, 0.0, 3.0f, 3.0f},
    };
    for (const auto& c : cases) {
        SubstratesSet set(0, {}, 1, {c.start}, c.volume);
        CapturedDiagnostics diagnostics;
        set.addSpecificMolecules(0, c.molecules, diagnostics);
        EXPECT_NEAR(set.getSsConcentrations()[0], c.expected, 1e-6f) << "volume " << c.volume;
        EXPECT_EQ(diagnostics.text(), "");
    }
}

// Each refusal writes exactly one warning and leaves both concentrations unchanged; NaN counts as
// nonpositive, and volume 0 is refused before anything is added.
TEST(SubstratesSetTest, AddSpecificMoleculesRefusesBadInput) {
    const std::string nonpositive =
        "Warning! Can not add nonpositive number of molecules (nothing done)\n";
    const struct {
        float volume;
        std::int32_t index;
        double molecules;
        std::string message;
    } cases[] = {
        {1.0f, -1, 5.0, "Warning! Wrong substrate number: -1 (nothing done)\n"},
        {1.0f, 2, 5.0, "Warning! Wrong substrate number: 2 (nothing done)\n"},
        {1.0f, 0, -1.0, nonpositive},
        {1.0f, 0, std::numeric_limits<double>::quiet_NaN(), nonpositive},
        {0.0f, 0, 5.0, "Warning! Can not add molecules to a pool of volume 0 (nothing done)\n"},
    };
    for (const auto& c : cases) {
        SubstratesSet set(0, {}, 2, {0.25f, 0.5f}, c.volume);
        CapturedDiagnostics diagnostics;
        set.addSpecificMolecules(c.index, c.molecules, diagnostics);
        EXPECT_EQ(diagnostics.text(), c.message);
        EXPECT_EQ(set.getSsConcentrations(), (std::vector<float>{0.25f, 0.5f}));
    }
}

// The index is checked against the one entry actually held, not the declared count of two, so
// index 1 is refused and nothing is appended.
TEST(SubstratesSetTest, AShortConcentrationListIsNotWrittenPast) {
    SubstratesSet set(0, {}, 2, {0.25f}, 1.0f);
    CapturedDiagnostics diagnostics;
    set.addSpecificMolecules(1, 5.0, diagnostics);
    EXPECT_EQ(diagnostics.text(), "Warning! Wrong substrate number: 1 (nothing done)\n");
    EXPECT_EQ(set.getSsConcentrations().size(), 1u);
}

}  // namespace
}  // namespace microcosm
