// Process-wide model settings named after the script keywords that set them.
#ifndef MICROCOSM_DRIVER_SETTINGS_H
#define MICROCOSM_DRIVER_SETTINGS_H

namespace microcosm {

struct Settings {
    float PENALTY_K = 0.37f;
    float PENALTY_N = 10.0f;
    float PENALTY_MAX_LEVEL = 0.3f;
    int PENALTY_MAX_GENES = 30;
    float BETA_MEAN_NS = 0.0f;
    float BETA_DISP_NS = 0.1f;
    float BETA_MEAN_SS = 0.5f;
    float BETA_DISP_SS = 0.2f;
    float BETA_MEAN_SP = 0.5f;
    float BETA_DISP_SP = 0.2f;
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
};

// The one settings record of the process.
Settings& settings();

// Drift coefficient of populations in the exchange: the second command-line argument.
extern double runParameter;

}  // namespace microcosm

#endif
