// Loading of strategy plug-ins from plugin/trophic and plugin/synthesis of the working folder.
#ifndef MICROCOSM_METABOLISM_PLUGIN_LOADER_H
#define MICROCOSM_METABOLISM_PLUGIN_LOADER_H

#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics.h"

namespace microcosm {

// Where plug-ins are looked for.
struct PluginScan {
    // False: no folder is scanned and the registries keep only the built-in strategies.
    bool enabled = true;
    // Folders laid out like "plugin" of the working folder (a "trophic" and a "synthesis"
    // folder inside), scanned after it in this order.
    std::vector<std::filesystem::path> extraFolders;
};

// Adds the trophic, then the synthesis plug-ins to the registries. Only the first call in a
// process scans: a later one would find every plug-in a duplicate. Each file scanned is
// announced on `progress`; what goes wrong goes to `diagnostics`. A file or folder that others
// than its owner may write to, or that belongs to another user than the one running the
// program (root aside), is refused, and so is a file that is not a complete shared library.
void loadStrategyPlugins(Diagnostics& progress, Diagnostics& diagnostics,
                         const PluginScan& scan = {});

// Empty when the file or folder may be trusted as the code of a plug-in; otherwise why not.
std::string untrustedReason(const std::filesystem::path& path);

}  // namespace microcosm

#endif
