// The complete state of a run at a safe point between two iterations, as plain values: what a
// checkpoint file holds. The model's objects are read and rebuilt through their public
// accessors (model_state.h); the file format is in checkpoint_file.h.
#ifndef MICROCOSM_CHECKPOINT_CHECKPOINT_H
#define MICROCOSM_CHECKPOINT_CHECKPOINT_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "dynamics/simulation.h"
#include "genetics/polymorph_population.h"
#include "genetics/population_genome.h"
#include "history/ec_history.h"

namespace microcosm {

struct GeneRecord {
    std::uint32_t number = 0;
    std::uint32_t type = 0;
    std::string name;
    float paramA = 0.0f;
    float paramB = 0.0f;
    float alleleTolerance = 0.0f;
    std::vector<float> alleles;
    std::vector<float> frequencies;
};

struct GenomeRecord {
    std::array<std::vector<GeneRecord>, 4> genes;  // N, S, P, I
    GenomeId id;
};

struct PopulationRecord {
    int kind = 0;
    std::uint64_t nsCount = 0;
    std::uint64_t ssCount = 0;
    GenomeRecord genome;
    float deathRate = 0.0f;
    float flowRate = 0.0f;
    std::string increaserName;
    double productionConstant = 0.0;
    double nsConsumptionConstant = 0.0;
    double ssConsumptionConstant = 0.0;
    PolymorphPopulation::StepState step;
    // Infected and phage populations.
    std::vector<GeneRecord> phageGenes;
    double phageAmount = 0.0;
    float phageMean = 0.0f;
};

struct CommunityRecord {
    std::vector<PopulationRecord> populations;
    std::map<GenomeId, int> idIndex;
    std::vector<std::uint64_t> infectedPositions;
    std::map<int, int> infectedIndex;
    std::vector<std::uint64_t> phagePositions;
    std::map<int, int> phageIndex;
};

struct SubstratesRecord {
    std::int32_t nsCount = 0;
    std::int32_t ssCount = 0;
    std::vector<float> nsConcentrations;
    std::vector<float> ssConcentrations;
    float volume = 0.0f;
    std::vector<std::string> nsNames;
    std::vector<std::string> ssNames;
};

struct CellRecord {
    CommunityRecord community;
    SubstratesRecord substrates;
    std::vector<float> ssWork;
    std::vector<float> nsWork;
    std::array<float, 3> flow{0.0f, 0.0f, 0.0f};
    std::vector<float> inflow;
    float volume = 0.0f;
};

struct SimulationRecord {
    std::array<std::uint64_t, 3> size{0, 0, 0};
    int dimension = 0;
    std::vector<CellRecord> cells;  // x outermost, z innermost
    CommunityRecord declared;
    Settings settings;
    int iteration = 1;
    std::vector<std::string> pendingEvents;
    std::uint64_t faultCount = 0;
    std::vector<std::string> faultStrategies;
    std::string random;  // the random streams' state (random_state.h)
    std::vector<PopulationOrigin> origins;
};

// The run around the model: how it was started, where it stands in its command schedule, and
// what its log and result files hold.
struct RunRecord {
    std::string programVersion;
    std::string scriptText;
    std::string scriptPath;  // as given to the first run; empty for a script given as text
    std::string scriptName;  // how messages name the script
    std::uint64_t seed = 1;
    double runParameter = 0.0;
    std::vector<std::pair<std::string, std::string>> defines;
    bool strict = false;
    bool noCellFiles = false;
    std::uint64_t recordEvery = 1;
    std::string commandLine;
    std::map<std::string, std::string> attributes;  // of "results.nc"
    std::uint64_t checkpointEvery = 0;
    bool checkpointAtExit = false;
    // The next command to carry out and the iterations of it already done.
    std::uint64_t commandIndex = 0;
    std::uint64_t doneInCommand = 0;
    std::uint64_t iterationsDone = 0;  // over the whole run, for "run.json"
    std::uint64_t logSize = 0;         // bytes of "log.txt"
    std::vector<std::pair<std::string, std::size_t>> repeatedWarnings;
    std::uint64_t warningCount = 0;
    std::map<std::string, bool> written;  // the output folder's notes
    std::map<std::string, std::string> failures;
};

// The copy of "results.nc" kept beside the checkpoint file, as it was written.
struct ResultsCopy {
    bool kept = false;
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
};

struct Checkpoint {
    RunRecord run;
    SimulationRecord simulation;
    RecorderState recorder;
    ResultsCopy results;
};

}  // namespace microcosm

#endif
