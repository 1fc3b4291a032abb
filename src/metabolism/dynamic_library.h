// The platform layer for strategy plug-ins: checking and loading a shared library and finding
// an export.
#ifndef MICROCOSM_METABOLISM_DYNAMIC_LIBRARY_H
#define MICROCOSM_METABOLISM_DYNAMIC_LIBRARY_H

#include <string>

namespace microcosm {

// Empty when the file is an ELF shared object whose header, program and section header tables
// and loadable segments all lie within the file; otherwise what is wrong. The loader maps the
// segments into memory, and touching a page past the end of a truncated file kills the process
// with SIGBUS, so a damaged file must be caught before it is loaded.
std::string checkLibraryFile(const std::string& path);

// A handle of a loaded library, or null with the reason in `error`: the file is checked first,
// then loaded. Libraries are never unloaded: the strategies they create may live until the
// process ends.
void* loadDynamicLibrary(const std::string& path, std::string& error);
void* findExport(void* library, const char* name);

}  // namespace microcosm

#endif
