// Loading of strategy plug-ins from plugin/trophic and plugin/synthesis.
#ifndef MICROCOSM_METABOLISM_PLUGIN_LOADER_H
#define MICROCOSM_METABOLISM_PLUGIN_LOADER_H

namespace microcosm {

void loadTrophicPlugins();
void loadSynthesisPlugins();

}  // namespace microcosm

#endif
