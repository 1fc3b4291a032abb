// A simulation put back from its checkpoint goes on exactly as the original; checkpoint files
// keep the last two and never count a write that was cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/model_state.h"
#include "support/scratch_folder.h"
#include "support/world.h"

namespace microcosm {
namespace {

namespace fs = std::filesystem;

std::string exampleText(const std::string& name) {
    std::ifstream in(std::string(MICROCOSM_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string stateBytes(Simulation& simulation) {
    Checkpoint checkpoint;
    checkpoint.simulation = captureSimulation(simulation);
    return checkpointBytes(checkpoint);
}

TEST(ModelState, RestoredSimulationGoesOnAsTheOriginal) {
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
        testing::World copy(text, 77);
        std::string error;
        ASSERT_TRUE(
            restoreSimulation(copy.simulation(), captureSimulation(original.simulation()), error))
            << error;
        EXPECT_EQ(stateBytes(copy.simulation()), stateBytes(original.simulation())) << c.example;
        original.iterate(40, c.mode);
        copy.iterate(40, c.mode);
        EXPECT_EQ(stateBytes(copy.simulation()), stateBytes(original.simulation())) << c.example;
    }
}

TEST(ModelState, RecordOfAnotherLatticeIsRefused) {
    testing::World small(exampleText("stochastic_evolution.txt"));
    testing::World other(exampleText("phage_outbreak.txt"));
    std::string error;
    EXPECT_FALSE(
        restoreSimulation(other.simulation(), captureSimulation(small.simulation()), error));
    EXPECT_EQ(error, "the checkpoint's lattice is 2x2x1, not the lattice of the script");
}

TEST(CheckpointFile, KeepsTheLastTwoAndReadsThemBack) {
    testing::ScratchFolder folder;
    Checkpoint checkpoint;
    checkpoint.run.programVersion = MICROCOSM_VERSION;
    checkpoint.run.scriptText = "declare\n";
    for (std::uint64_t iteration : {10, 20, 30}) {
        checkpoint.run.iterationsDone = iteration;
        fs::path written;
        std::string error;
        ASSERT_TRUE(writeCheckpoint(checkpoint, folder.path(), iteration, written, error)) << error;
        EXPECT_EQ(written, folder.path() / checkpointFileName(iteration));
    }
    folder.write(checkpointFileName(40) + ".partial", "MCCKPT");
    const std::vector<fs::path> kept = checkpointsIn(folder.path());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename(), "checkpoint-0000000020.mcp");
    EXPECT_EQ(kept[1].filename(), "checkpoint-0000000030.mcp");
    std::string error;
    const std::optional<Checkpoint> read = readCheckpoint(kept[1], error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->run.iterationsDone, 30u);
    EXPECT_EQ(read->run.scriptText, "declare\n");
    removeCheckpoints(folder.path());
    EXPECT_TRUE(checkpointsIn(folder.path()).empty());
    EXPECT_TRUE(folder.exists(checkpointFileName(40) + ".partial"));
}

}  // namespace
}  // namespace microcosm
