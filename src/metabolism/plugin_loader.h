// Loading of strategy plug-ins from plugin/trophic and plugin/synthesis of the working folder.
#ifndef MICROCOSM_METABOLISM_PLUGIN_LOADER_H
#define MICROCOSM_METABOLISM_PLUGIN_LOADER_H

#include "core/diagnostics.h"

namespace microcosm {

// Adds the trophic, then the synthesis plug-ins to the registries. Only the first call in a
// process scans: a later one would find every plug-in a duplicate. Each file scanned is
// announced on `progress`; what goes wrong goes to `diagnostics`.
void loadStrategyPlugins(Diagnostics& progress, Diagnostics& diagnostics);

}  // namespace microcosm

#endif
