/*
 * Defines the settings record, built at first call, and runParameter.
 */
#include "driver/settings.h"

namespace microcosm {

Settings& settings() {
    static Settings instance;
    return instance;
}

double runParameter = 0.0;

}  // namespace microcosm
