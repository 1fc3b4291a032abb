// The settings of one run: every value the declaration block can set, with its default, and
// the values the commands change while the run goes on (flow, inflow, the quorum optimum).
#ifndef MICROCOSM_CORE_SETTINGS_H
#define MICROCOSM_CORE_SETTINGS_H

#include <array>
#include <cstddef>
#include <vector>

namespace microcosm {

struct Settings {
    // Genome-size penalty of the *_P trophic strategies.
    float PENALTY_K = 0.37f;
    float PENALTY_N = 10.0f;
    float PENALTY_MAX_LEVEL = 0.3f;
    int PENALTY_MAX_GENES = 30;
    // Beta distributions of the number of genes a stochastic event moves or deletes.
    float BETA_MEAN_NS = 0.0f;
    float BETA_DISP_NS = 0.1f;
    float BETA_MEAN_SS = 0.5f;
    float BETA_DISP_SS = 0.2f;
    float BETA_MEAN_SP = 0.5f;
    float BETA_DISP_SP = 0.2f;
    // Leading specific substrates that activate the semi-inhibitory strategy, and inhibitors.
    int SIS_ACT = 1;
    int SIS_INH = 1;
    double QUORVEN_C1 = 10.0;
    double QUORVEN_C2 = 100.0;
    double QUORVEN_C3 = 1.0;
    double QUORVEN_C4 = 1.0;
    double QUORVEN_C5 = 21.0;
    double QUORVEN_X0 = 100.0;
    double QUORVEN_SIGMA_X = 1.0;
    double MUT_DENSITY = 100000.0;
    // Accepted by MIN_POP_SIZE and kept for a later use; nothing reads it yet.
    double MIN_POP_SIZE = 0.0;

    // Exchange between cells.
    std::array<float, 3> flow{0.0f, 0.0f, 0.0f};
    double diffusionRate = 0.0;
    // Drift coefficient of populations towards cells that suit them better (the run parameter
    // of the command line).
    double drift = 0.0;
    // Populations grow on iterations where (iteration - 1) is a multiple of it.
    std::size_t antiviscosity = 1;
    // Inflow concentration of every nonspecific substrate at the boundary cells.
    std::vector<float> inflowConcentrations;

    // Stochastic genetic events.
    float mutationProbability = 0.0f;
    float hgtProbability = 0.0f;
    float hgtProbabilityNS = 0.0f;
    float hgtProbabilitySS = 0.0f;
    float hgtProbabilitySP = 0.0f;
    float geneLossProbability = 0.0f;
    float geneLossProbabilityNS = 0.0f;
    float geneLossProbabilitySS = 0.0f;
    float geneLossProbabilitySP = 0.0f;
};

}  // namespace microcosm

#endif
