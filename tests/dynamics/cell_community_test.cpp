/*
 * Tests CellCommunity, the list of populations a lattice cell holds. Some ways of adding a
 * population merge into a genotype already present, while others always append a new entry. Phage
 * and infected populations also sit in side lists, reached through index maps that must stay in
 * step with the main list. The tests check printed codes, deep copy and assignment, and handing a
 * community over to a LatticeCell. They also check that revision() changes whenever the count,
 * identities or gene layouts of the populations change. Diagnostics go to a CapturedDiagnostics
 * log so that their text can be checked.
 */
#include "dynamics/cell_community.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "../support/population_fixtures.h"
#include "../support/world.h"
#include "dynamics/lattice_cell.h"

namespace microcosm {
namespace {

using testing::genomeOf;

// Goes through adopt, which, as the first test shows, appends even a genome already present.
void declare(CellCommunity& community, const PopulationGenome& genome, double size) {
    community.adopt(testing::newPopulation(genome, size));
}

// Two plain populations, an infected one and a phage, added the way a running cell gets them.
class SmallCommunity : public ::testing::Test {
  protected:
    // The order fixes the indices the tests rely on: 0 and 1 are plain, 2 is the phage of 500 and
    // 3 the carrier of 300.
    SmallCommunity() {
        declare(community, genomeOf({0}), 1000.0);
        declare(community, genomeOf({1}, {0}), 2000.0);
        community.addPhagePopulation(testing::genesOf(kGeneV, {2}), 500.0, 2, 2, log);
        community.addNewPopulation(
            300.0, *testing::newCarrier(testing::genesOf(kGeneV, {2}), genomeOf({0}), 300.0), log);
    }

    CapturedDiagnostics log;
    CellCommunity community;
};

// Declarations are checked for duplicates when they are read; the community takes what it is
// given.
TEST(CellCommunity, AdoptingNeverMerges) {
    CellCommunity community;
    declare(community, genomeOf({0, 2}), 100.0);
    declare(community, genomeOf({0, 2}), 50.0);
    EXPECT_EQ(community.sizeList(), (std::vector<double>{100.0, 50.0}));
    // The second entry is appended at position 1 and numbered 1, even though its genome equals the
    // first.
    EXPECT_EQ(community.at(1).getNumber(), 1u);
}

TEST(CellCommunity, DuplicateDeclarationIsRefusedWithAThreeLineReport) {
    const auto population = [](const char* number) {
        return std::string("POPULATION = ") + number +
               "\nSIZE = 100\n"
               "GENE_N = 1; allele_values: 1; allele_concentrations: 1\n"
               "GENE_N = 3; allele_values: 1; allele_concentrations: 1\n"
               "end pop\n";
    };
    // Both declared populations carry the same two N genes, so only the first is kept and the
    // refusal is logged in three lines built from its identity.
    testing::World world(
        "declare\nDIMENSION = 1D: 1\nVOLUME = 1\nNONSPECIFIC = 3\nSPECIFIC = 2\n"
        "SUBSTRATES_NS = 0, 0, 0\nSUBSTRATES_SS = 0, 0\n" +
        population("1") + population("2") + "end declare\n");
    const CellCommunity& declared = world.simulation().declaredCommunity();
    ASSERT_EQ(declared.count(), 1u);
    std::ostringstream idText;
    PopulationGenome::writeId(idText, declared.at(0).getGenomeRef().idRef());
    const std::string id = idText.str();
    EXPECT_NE(world.log().find("Can't add a population, use another addNewPopulation method\n"
                               "it->first = " +
                               id + "\tit->second = 0\n" + id + " == " + id + " ? 1\n"),
              std::string::npos)
        << world.log();
    EXPECT_NE(id.find("[n 5]"), std::string::npos);
    EXPECT_DOUBLE_EQ(declared.at(0).getSize(), 100.0);
}

TEST(CellCommunity, AddingAPresentGenotypeByGenomeMergesIntoIt) {
    CellCommunity community;
    declare(community, genomeOf({0}), 100.0);
    const PolymorphPopulation& declared = community.at(0);
    PopulationGenome variant = genomeOf({0});
    // Same genes, but with a second allele: adding it merges into index 0, so the sizes sum to 200
    // and the gene ends up with 2 alleles.
    variant.getGene(kGeneN, 0) = GeneticSpectrumVector(0, 2.0f, kGeneN, "g1");

    CapturedDiagnostics log;
    EXPECT_EQ(community.addNewPopulation(variant, 100.0, declared, 2, 2, log), 0);
    ASSERT_EQ(community.count(), 1u);
    EXPECT_DOUBLE_EQ(community.at(0).getSize(), 200.0);
    EXPECT_EQ(community.at(0).getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 2u);

    // A genome not yet present is appended at index 1 with a full set of parameters, and findById
    // locates it there.
    EXPECT_EQ(community.addNewPopulation(genomeOf({0, 1}), 40.0, community.at(0), 2, 2, log), 1);
    ASSERT_EQ(community.count(), 2u);
    EXPECT_EQ(community.at(1).getNumber(), 1u);
    EXPECT_EQ(community.at(1).getIncreaserName(), "SYMBIOTIC");
    EXPECT_FLOAT_EQ(community.at(1).getDeathRate(), 0.1f);
    EXPECT_NE(community.at(1).getSynthesisStrategy(), nullptr);
    EXPECT_EQ(community.findById(genomeOf({0, 1}).getId()), 1);
    EXPECT_DOUBLE_EQ(community.total(), 240.0);
}

TEST_F(SmallCommunity, TypedAddOfAPhageJoinsBothListsAndLeavesTheTotal) {
    const PhagePolymorphPopulation& phage = *community.phageList().front();
    // Typed adds never merge; the phage's 500 and 700 stay out of the total, which counts only the
    // 1000, 2000 and 300 of the others.
    PolymorphPopulation* added = community.addNewPopulation(700.0, phage, log);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getKind(), kPhage);
    ASSERT_EQ(community.count(), 5u);
    ASSERT_EQ(community.phageList().size(), 2u);
    EXPECT_EQ(community.phageList()[1], added);
    EXPECT_EQ(&community.at(4), added);
    EXPECT_DOUBLE_EQ(community.total(), 1000.0 + 2000.0 + 300.0);
    // Typed adds never merge: the newest of an identity is the one indexed.
    EXPECT_EQ(community.findById(phage.getGenome().getId()), 4);
}

TEST_F(SmallCommunity, SideIndicesNameTheirOwnPopulations) {
    // Each map pairs a population's index in the community with its position in the side list.
    const auto& phageIndex = community.getPhageIndex();
    const auto& infectedIndex = community.getInfectedIndex();
    ASSERT_EQ(phageIndex.size(), 1u);
    ASSERT_EQ(infectedIndex.size(), 1u);
    for (const auto& [index, position] : phageIndex) {
        EXPECT_EQ(&community.at(static_cast<std::size_t>(index)),
                  community.phageList().at(static_cast<std::size_t>(position)));
    }
    for (const auto& [index, position] : infectedIndex) {
        EXPECT_EQ(&community.at(static_cast<std::size_t>(index)),
                  community.infectedList().at(static_cast<std::size_t>(position)));
    }
    EXPECT_EQ(phageIndex.begin()->first, 2);
    EXPECT_EQ(infectedIndex.begin()->first, 3);
}

TEST_F(SmallCommunity, PhagesOfTheSameGenesMerge) {
    // Genes {2} match the fixture's phage and merge, giving 500 + 250 = 750; genes {1} start a
    // second phage, so the count reaches 5.
    community.addPhagePopulation(testing::genesOf(kGeneV, {2}), 250.0, 0, 0, log);
    community.addPhagePopulation(testing::genesOf(kGeneV, {1}), 80.0, 0, 0, log);
    EXPECT_EQ(community.count(), 5u);
    ASSERT_EQ(community.phageList().size(), 2u);
    EXPECT_DOUBLE_EQ(community.phageList()[0]->getSize(), 750.0);
    EXPECT_EQ(community.phageList()[0]->getGenomeRef().idRef().idLabel, "Virus increaser");
    EXPECT_EQ(community.phageList()[1]->getGenomeRef().idRef().idExtra, 2u);
}

// A phage row lists one bit per declared substrate of each kind, like a bacterial row.
TEST_F(SmallCommunity, PrintCodesNumbersFromOne) {
    std::ostringstream out;
    community.printCodes(out);
    EXPECT_EQ(out.str(),
              "Polymorph populations codes\n"
              "P1:\t| 1 0 | 0 0 | 0 0 | immune: 0 | phages: 0 |\n"
              "P2:\t| 0 1 | 1 0 | 0 0 | immune: 0 | phages: 0 |\n"
              "P3:\t| 0 0 | 0 0 | 0 0 | immune: 0 | phages: 4 |\n"
              "P4:\t| 1 0 | 0 0 | 0 0 | immune: 0 | phages: 0 |\n");
    // Printing leaves the sizes as they were.
    EXPECT_EQ(community.sizeList(), (std::vector<double>{1000.0, 2000.0, 500.0, 300.0}));
}

TEST_F(SmallCommunity, CopyIsDeepAndIndependent) {
    CellCommunity copy(community);
    ASSERT_EQ(copy.count(), community.count());
    for (std::size_t i = 0; i < copy.count(); ++i) {
        // Every population is a new object, and the side lists below point into the copy rather
        // than the original.
        EXPECT_NE(&copy.at(i), &community.at(i));
        EXPECT_EQ(copy.at(i).getKind(), community.at(i).getKind());
        EXPECT_EQ(copy.at(i).getNumber(), community.at(i).getNumber());
    }
    ASSERT_EQ(copy.phageList().size(), 1u);
    ASSERT_EQ(copy.infectedList().size(), 1u);
    EXPECT_EQ(copy.phageList()[0], &copy.at(2));
    EXPECT_EQ(copy.infectedList()[0], &copy.at(3));

    // Changing the copy's size, genes and population list must leave the original at 1000, one
    // allele and four populations.
    copy.at(0).setSize(1.0);
    copy.at(0).getGenomeRef().mutateGene(kGeneN, 0, 1.0f, 3.0f, 0.5f, log);
    declare(copy, genomeOf({0, 1}), 5.0);
    EXPECT_DOUBLE_EQ(community.at(0).getSize(), 1000.0);
    EXPECT_EQ(community.at(0).getGenomeRef().getGene(kGeneN, 0).getAllelesNumber(), 1u);
    EXPECT_EQ(community.count(), 4u);
    EXPECT_EQ(community.findById(genomeOf({0, 1}).getId()), -1);

    CellCommunity assigned;
    // Assignment rebuilds the side lists as well, so the phage entry points at the assigned
    // community's own index 2.
    assigned = copy;
    EXPECT_EQ(assigned.count(), 5u);
    EXPECT_EQ(assigned.phageList()[0], &assigned.at(2));
}

TEST_F(SmallCommunity, InfectionCreatesOneCarrierPerHostAndPhageAndMergesLaterOnes) {
    const PolymorphPopulation& host = community.at(1);
    GeneList genes = testing::genesOf(kGeneV, {0});
    // The first infection of this host by this phage appends a carrier at index 4 and maps it to
    // infected position 1.
    PolymorphPopulation* carrier = community.infect(host.getGenome(), 50.0, host, genes, 50.0, log);
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->getKind(), kInfected);
    EXPECT_EQ(carrier->getNumber(), 4u);
    EXPECT_EQ(community.getInfectedIndex().at(4), 1);
    // A second infection with the same host and phage returns nullptr and merges into the carrier:
    // 50 + 30 = 80.
    EXPECT_EQ(community.infect(host.getGenome(), 30.0, host, genes, 30.0, log), nullptr);
    EXPECT_EQ(community.count(), 5u);
    EXPECT_DOUBLE_EQ(carrier->getSize(), 80.0);
}

TEST(CellCommunity, BadKindIsNotAdded) {
    // Kind 7 is none of the kinds the community accepts, so the add is refused, logged and leaves
    // the community empty.
    class Oddity : public PolymorphPopulation {
      public:
        explicit Oddity(Diagnostics& log)
            : PolymorphPopulation(0, 0, 1.0, genomeOf({}), 0.0f, 0.0f, "", 0.0f, 0.0f, 0.0f, log) {}
        int getKind() const override { return 7; }
    };
    CellCommunity community;
    SilentDiagnostics ignored;
    CapturedDiagnostics log;
    EXPECT_EQ(community.addNewPopulation(5.0, Oddity(ignored), log), nullptr);
    EXPECT_EQ(log.text(), "Bad typeid! Population was not added\n");
    EXPECT_EQ(community.count(), 0u);
}

TEST_F(SmallCommunity, CellTakesTheCommunityOverWithWorkVectorsOfItsPool) {
    // The cell keeps the very object handed to it, and its work vectors are sized by the substrate
    // counts given, 2 and 3.
    auto owned = std::make_unique<CellCommunity>(community);
    const CellCommunity* handed = owned.get();
    LatticeCell cell(std::move(owned), SubstratesSet(2, {1.0f, 2.0f}, 3, {0.0f, 0.0f, 0.0f}, 1.0f),
                     {0.1f, 0.0f, 0.0f}, {1.0f, 2.0f}, 2.0f);
    EXPECT_EQ(cell.community.get(), handed);
    EXPECT_EQ(cell.community->count(), community.count());
    EXPECT_EQ(cell.nsWork, std::vector<float>(2, 0.0f));
    EXPECT_EQ(cell.ssWork, std::vector<float>(3, 0.0f));
    // A phage burst in the cell lands in the cell's own community.
    cell.community->addPhagePopulation(testing::genesOf(kGeneV, {3}), 100.0, 0, 0, log);
    EXPECT_EQ(cell.community->phageList().size(), 2u);
    EXPECT_EQ(community.phageList().size(), 1u);
}

// The plain version of what the exchange's kept matching depends on: the number, identities and
// gene layouts of a community's populations, read out in full.
std::vector<std::uint32_t> plainSignature(const CellCommunity& community) {
    // The count first, then for each population its seven identity fields, then for each of the
    // four gene types the gene count followed by each gene's number.
    std::vector<std::uint32_t> out{static_cast<std::uint32_t>(community.count())};
    for (std::size_t i = 0; i < community.count(); ++i) {
        const PopulationGenome& genome = community.at(i).getGenomeRef();
        const GenomeId& id = genome.idRef();
        out.insert(out.end(), {id.trophicIndex, id.synthesisIndex, id.geneMaskN, id.geneMaskS,
                               id.geneMaskP, id.geneMaskI, id.idExtra});
        for (std::uint32_t type = 0; type < 4; ++type) {
            out.push_back(static_cast<std::uint32_t>(genome.genes(type).size()));
            for (const GeneticSpectrumVector& gene : genome.genes(type)) {
                out.push_back(gene.getGeneNumber());
            }
        }
    }
    return out;
}

// Random sequences of everything a run does to a community: whenever the plain signature
// changes, the revision changes too.
TEST(CellCommunity, RevisionChangesWheneverNumberIdentityOrLayoutChanges) {
    // A fixed seed makes every run of the test draw the same sequence.
    std::mt19937 random(11);
    const std::vector<std::vector<std::uint32_t>> geneSets = {{0}, {1}, {0, 1}, {1, 0}, {2}};
    const auto someGenome = [&] {
        const auto& n = geneSets[random() % geneSets.size()];
        const auto& s = geneSets[random() % geneSets.size()];
        return genomeOf(n, random() % 2 == 0 ? std::vector<std::uint32_t>{} : s);
    };
    int signatureChanges = 0;
    int unchanged = 0;
    for (int trial = 0; trial < 20; ++trial) {
        CellCommunity community;
        CellCommunity other;
        declare(other, someGenome(), 50.0);
        CapturedDiagnostics log;
        for (int step = 0; step < 40; ++step) {
            const std::vector<std::uint32_t> before = plainSignature(community);
            const std::uint64_t revision = community.revision();
            const bool empty = community.count() == 0;
            PolymorphPopulation* some =
                empty ? nullptr : &community.at(random() % community.count());
            // Cases 0 to 7 add, assign, infect, append genes or mutate; the last case only doubles
            // a size, which leaves the signature as it was.
            switch (random() % 9) {
                case 0:
                    declare(community, someGenome(), 100.0);
                    break;
                case 1:
                    if (!empty) {
                        community.addNewPopulation(someGenome(), 20.0, *some, 2, 2, log);
                    }
                    break;
                case 2:
                    if (!empty) {
                        // A typed add of size 0 still appends an entry, which changes the count.
                        community.addNewPopulation(0.0, *some, log);
                    }
                    break;
                case 3:
                    community.addPhagePopulation(
                        testing::genesOf(kGeneV, {static_cast<std::uint32_t>(random() % 3)}), 30.0,
                        2, 2, log);
                    break;
                case 4:
                    if (!empty && some->getKind() == kPolymorph) {
                        community.infect(some->getGenomeRef(), 15.0, *some,
                                         testing::genesOf(kGeneV, {1}), 5.0, log);
                    }
                    break;
                case 5:
                    community = other;
                    break;
                case 6:
                    if (!empty) {
                        some->getGenomeRef().append(someGenome(), 10.0, some->getSize(), log);
                    }
                    break;
                case 7:
                    if (!empty && some->getGenomeRef().genesCount(kGeneN) > 0) {
                        const std::uint32_t number =
                            some->getGenomeRef().genes(kGeneN).front().getGeneNumber();
                        some->mutate(kGeneN, number, 1.0f, 2.0f, 0.5f, log);
                    }
                    break;
                default:
                    if (!empty) {
                        some->setSize(some->getSize() * 2.0);
                    }
                    break;
            }
            // Only one direction is required: a changed signature must change the revision, while
            // a revision that changes alone counts as neither.
            if (plainSignature(community) != before) {
                ++signatureChanges;
                EXPECT_NE(community.revision(), revision) << "trial " << trial << " step " << step;
            } else if (community.revision() == revision) {
                ++unchanged;
            }
        }
    }
    // The sequences exercise both sides.
    EXPECT_GT(signatureChanges, 100);
    // An unchanged signature with an unchanged revision must also occur often, or the check above
    // would say little.
    EXPECT_GT(unchanged, 100);
}

}  // namespace
}  // namespace microcosm
