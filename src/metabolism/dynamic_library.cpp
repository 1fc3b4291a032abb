#include "metabolism/dynamic_library.h"

#include <dlfcn.h>

namespace microcosm {

void* loadDynamicLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
    }
    return handle;
}

void* findExport(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace microcosm
