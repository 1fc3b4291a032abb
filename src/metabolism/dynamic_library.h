// The platform layer for strategy plug-ins: loading a shared library and finding an export.
#ifndef MICROCOSM_METABOLISM_DYNAMIC_LIBRARY_H
#define MICROCOSM_METABOLISM_DYNAMIC_LIBRARY_H

#include <string>

namespace microcosm {

// A handle of a loaded library, or null with the platform's reason in `error`. Libraries are
// never unloaded: the strategies they create may live until the process ends.
void* loadDynamicLibrary(const std::string& path, std::string& error);
void* findExport(void* library, const char* name);

}  // namespace microcosm

#endif
