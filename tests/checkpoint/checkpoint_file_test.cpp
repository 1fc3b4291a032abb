// A simulation put back from its checkpoint goes on exactly as the original; checkpoint files
// keep the last two and never count a write that was cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/model_state.h"
#include "checkpoint/results_copy.h"
#include "support/scratch_folder.h"
#include "support/world.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;

// Reads an example script from the source tree byte for byte; a file that can't be opened gives an
// empty string, because the stream then yields no characters.
std::string exampleText(const std::string& name) {
    std::ifstream in(std::string(MICROCOSM_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the simulation part of the checkpoint is filled, so two simulations give the same bytes
// exactly when their captured states match; the other checkpoint fields stay at their defaults on
// both sides.
std::string stateBytes(Simulation& simulation) {
    Checkpoint checkpoint;
    checkpoint.simulation = captureSimulation(simulation);
    return checkpointBytes(checkpoint);
}

TEST(ModelState, RestoredSimulationGoesOnAsTheOriginal) {
    // Each example is paired with the iteration mode it is stepped in, so restoring is checked for
    // both stochastic and deterministic runs.
    const struct {
        const char* example;
        IterationMode mode;
    } cases[] = {{"stochastic_evolution.txt", IterationMode::kStochastic},
                 {"phage_outbreak.txt", IterationMode::kDeterministic},
                 {"box_3d_flow_diffusion.txt", IterationMode::kDeterministic}};
    for (const auto& c : cases) {
        const std::string text = exampleText(c.example);
        testing::World original(text, 4);
        original.iterate(40, c.mode);
        // The copy is built with 77 where the original has 4, so any match afterwards comes from
        // the restore and not from how the two worlds were built.
        testing::World copy(text, 77);
        std::string error;
        ASSERT_TRUE(
            restoreSimulation(copy.simulation(), captureSimulation(original.simulation()), error))
            << error;
        EXPECT_EQ(stateBytes(copy.simulation()), stateBytes(original.simulation())) << c.example;
        // After a further 40 iterations on each side, the bytes must still match, which catches
        // state that the restore left out but that later steps depend on.
        original.iterate(40, c.mode);
        copy.iterate(40, c.mode);
        EXPECT_EQ(stateBytes(copy.simulation()), stateBytes(original.simulation())) << c.example;
    }
}

TEST(ModelState, RecordOfAnotherLatticeIsRefused) {
    // The expected message gives this example's lattice as 2x2x1; restoring it into the other
    // example's simulation must fail before anything is copied.
    testing::World small(exampleText("stochastic_evolution.txt"));
    testing::World other(exampleText("phage_outbreak.txt"));
    std::string error;
    EXPECT_FALSE(
        restoreSimulation(other.simulation(), captureSimulation(small.simulation()), error));
    EXPECT_EQ(error, "the checkpoint's lattice is 2x2x1, not the lattice of the script");
}

// A record that passed its checksum can still be inconsistent (written by another program, or
// edited); a gene with fewer frequencies than alleles would be read past its end.
TEST(ModelState, SpectrumWithoutAFrequencyForEveryAlleleIsRefused) {
    testing::World world(exampleText("stochastic_evolution.txt"));
    SimulationRecord record = captureSimulation(world.simulation());
    // Reaches the first gene list of the first population of cell 0, which the error message
    // reports as cell (1, 1, 1), counting from 1.
    std::vector<GeneRecord>& genes = record.cells[0].community.populations[0].genome.genes[0];
    ASSERT_FALSE(genes.empty());
    ASSERT_FALSE(genes[0].frequencies.empty());
    // Dropping the last frequency leaves the gene with one frequency fewer than its alleles, which
    // the restore must detect and refuse.
    genes[0].frequencies.pop_back();
    std::string error;
    EXPECT_FALSE(restoreSimulation(world.simulation(), record, error));
    EXPECT_EQ(error, "the community of cell (1, 1, 1) in the checkpoint is inconsistent");
}

TEST(CheckpointFile, KeepsTheLastTwoAndReadsThemBack) {
    testing::ScratchFolder folder;
    Checkpoint checkpoint;
    checkpoint.run.programVersion = MICROCOSM_VERSION;
    checkpoint.run.scriptText = "declare\n";
    // A copy left by a checkpoint that was never written goes with the next one.
    folder.write("checkpoint-0000000005.results.nc", "orphan");
    // Each write first sets "results.nc" to text that names its iteration, so each copy can be
    // matched to the checkpoint it belongs to.
    for (std::uint64_t iteration : {10, 20, 30}) {
        checkpoint.run.iterationsDone = iteration;
        folder.write("results.nc", "records up to " + std::to_string(iteration));
        fs::path written;
        std::string error;
        ASSERT_TRUE(writeCheckpoint(checkpoint, folder.path(), iteration, written, error,
                                    folder.path() / "results.nc"))
            << error;
        EXPECT_EQ(written, folder.path() / checkpointFileName(iteration));
        EXPECT_EQ(folder.read(resultsCopyPath(written).filename().string()),
                  "records up to " + std::to_string(iteration));
    }
    // A ".partial" file stands for a write cut short at iteration 40; checkpointsIn must not count
    // it, so 20 and 30 remain the last two.
    folder.write(checkpointFileName(40) + ".partial", "MCCKPT");
    const std::vector<fs::path> kept = checkpointsIn(folder.path());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename(), "checkpoint-0000000020.mcp");
    EXPECT_EQ(kept[1].filename(), "checkpoint-0000000030.mcp");
    // Dropping checkpoint 10 takes its copy with it, and the orphan copy at 5 went with the first
    // write; the copy of 20 stays with its checkpoint.
    EXPECT_FALSE(folder.exists("checkpoint-0000000005.results.nc"));
    EXPECT_FALSE(folder.exists("checkpoint-0000000010.results.nc"));
    EXPECT_TRUE(folder.exists("checkpoint-0000000020.results.nc"));
    std::string error;
    const std::optional<Checkpoint> read = readCheckpoint(kept[1], error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->run.iterationsDone, 30u);
    EXPECT_EQ(read->run.scriptText, "declare\n");
    EXPECT_TRUE(read->results.kept);
    // The length recorded is that of "results.nc" when the checkpoint was written: 16 bytes for
    // "records up to 30".
    EXPECT_EQ(read->results.length, std::string("records up to 30").size());
    EXPECT_TRUE(checkResultsCopy(resultsCopyPath(kept[1]), read->results, error)) << error;
    // The copy goes back in place of a results file written on after the checkpoint.
    folder.write("results.nc", "records up to 30 and more");
    ASSERT_TRUE(restoreResultsCopy(resultsCopyPath(kept[1]), read->results,
                                   folder.path() / "results.nc", error))
        << error;
    EXPECT_EQ(folder.read("results.nc"), "records up to 30");
    // A copy that is not the one kept is refused, and the results file left as it was.
    folder.write("checkpoint-0000000030.results.nc", "records up to 31");
    EXPECT_FALSE(checkResultsCopy(resultsCopyPath(kept[1]), read->results, error));
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    folder.write("results.nc", "records up to 30 and more");
    EXPECT_FALSE(restoreResultsCopy(resultsCopyPath(kept[1]), read->results,
                                    folder.path() / "results.nc", error));
    EXPECT_EQ(folder.read("results.nc"), "records up to 30 and more");
    // Removes every checkpoint and its copy but leaves the ".partial" file of iteration 40 in
    // place.
    removeCheckpoints(folder.path());
    EXPECT_TRUE(checkpointsIn(folder.path()).empty());
    EXPECT_FALSE(folder.exists("checkpoint-0000000020.results.nc"));
    EXPECT_FALSE(folder.exists("checkpoint-0000000030.results.nc"));
    EXPECT_TRUE(folder.exists(checkpointFileName(40) + ".partial"));
}

}  // namespace
}  // namespace microcosm
