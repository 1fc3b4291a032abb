#include "metabolism/plugin_loader.h"

namespace microcosm {

void loadTrophicPlugins() {}
void loadSynthesisPlugins() {}

}  // namespace microcosm
