#include "metabolism/plugin_loader.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "metabolism/dynamic_library.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {

namespace {

struct PluginKind {
    const char* folder;
    const char* factoryExport;
    const char* missingFactory;
    const char* duplicate;
};

const PluginKind kTrophic{"trophic", "IncreaserFactory",
                          "doesn't contain trophic strategy factory method (IncreaserFactory)",
                          "The plugin is already added to the list of increasers:"};
const PluginKind kSynthesis{
    "synthesis", "SynthesisStrategyFactory",
    "doesn't contain synthesis strategy factory method (SynthesisStrategyFactory)",
    "The plugin is already added to the list of synthesis strategies:"};

// Windows-built plug-ins keep their ".dll" name; ".so" is this platform's own extension.
bool isPluginFile(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".dll" || extension == ".so";
}

std::string quotedPath(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&') {
            out += '&';
        }
        out += c;
    }
    return out + "\"";
}

bool hasLowerCase(const std::string& name) {
    for (unsigned char c : name) {
        if (std::islower(c) != 0) {
            return true;
        }
    }
    return false;
}

template <class Product>
void registerPlugin(const PluginKind& kind, const std::string& path,
                    StrategyRegistry<Product>& registry, Diagnostics& progress,
                    Diagnostics& diagnostics) {
    report(progress) << "Processing file:\t" << quotedPath(path) << std::endl;
    std::string error;
    void* library = loadDynamicLibrary(path, error);
    if (library == nullptr) {
        report(diagnostics) << "Can't load library: " << path << "\n";
        return;
    }
    void* factory = findExport(library, kind.factoryExport);
    if (factory == nullptr) {
        report(diagnostics) << "Dynamic library (" << path << ")\n"
                            << kind.missingFactory << std::endl;
        return;
    }
    void* nameFunction = findExport(library, "PluginName");
    if (nameFunction == nullptr) {
        report(diagnostics) << "Dynamic library (" << path << ")\n"
                            << "doesn't contain PluginName method (PluginName)" << std::endl;
        return;
    }
    const char* rawName = reinterpret_cast<PluginNameFunction>(nameFunction)();
    const std::string name = rawName != nullptr ? rawName : "";
    using Factory = typename StrategyRegistry<Product>::Factory;
    if (!registry.add(name, reinterpret_cast<Factory>(factory))) {
        report(diagnostics) << kind.duplicate << "\t" << name << "\n";
        return;
    }
    if (hasLowerCase(name)) {
        report(diagnostics)
            << "Warning! The plugin name \"" << name
            << "\" contains lower-case letters; scripts upper-case strategy names, so "
               "it can never be chosen from a script."
            << std::endl;
    }
}

template <class Product>
void scanFolder(const PluginKind& kind, StrategyRegistry<Product>& registry, Diagnostics& progress,
                Diagnostics& diagnostics) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::current_path(error) / "plugin" / kind.folder;
    if (error) {
        return;
    }
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::is_directory(status)) {
        return;
    }
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isPluginFile(it->path())) {
            registerPlugin(kind, it->path().string(), registry, progress, diagnostics);
        }
    }
}

}  // namespace

void loadStrategyPlugins(Diagnostics& progress, Diagnostics& diagnostics) {
    static bool scanned = false;
    if (scanned) {
        return;
    }
    scanned = true;
    scanFolder(kTrophic, increaserRegistry(), progress, diagnostics);
    scanFolder(kSynthesis, synthesisRegistry(), progress, diagnostics);
}

}  // namespace microcosm
