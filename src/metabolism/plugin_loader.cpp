/*
 * Finds strategy plug-ins on disk and registers them. Candidate roots are the working directory's
 * plugin folder followed by any extra folders. Only roots that exist and pass the ownership and
 * permission test are kept. Each trophic subfolder across every root is scanned first, then each
 * synthesis subfolder. Each .dll or .so file found is trust-checked and loaded, then its factory
 * and PluginName exports are looked up. Its optional growth declaration is read before it is added
 * to the matching registry. Every refusal or failure is reported to the diagnostics stream, and
 * the scan moves on to the next file.
 */
#include "metabolism/plugin_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "metabolism/dynamic_library.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {

namespace {

// Per-kind subfolder name, factory export symbol, and the messages used when that export is
// missing or the name is already taken.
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
    // Each quote or ampersand gets a leading ampersand; a"b becomes "a&"b".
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
    // Reading as unsigned char keeps std::islower defined for bytes above 127.
    for (unsigned char c : name) {
        if (std::islower(c) != 0) {
            return true;
        }
    }
    return false;
}

// The optional declaration that the growth function gives 0 below 10 individuals, which lets
// the growth computation skip such genotype classes. Without it every class is grown.
bool declaresZeroBelowTen(void* library, const std::string& path, Diagnostics& diagnostics) {
    void* declaration = findExport(library, "PluginGrowthIsZeroBelowTen");
    if (declaration == nullptr) {
        return false;
    }
    try {
        // The export is called as a function; any nonzero return counts as the declaration, and a
        // thrown exception counts as no declaration.
        return reinterpret_cast<PluginFlagFunction>(declaration)() != 0;
    } catch (...) {
        report(diagnostics) << "Dynamic library (" << path << ")\n"
                            << "PluginGrowthIsZeroBelowTen failed: " << currentExceptionText()
                            << std::endl;
        return false;
    }
}

template <class Product>
void registerPlugin(const PluginKind& kind, const std::string& path,
                    StrategyRegistry<Product>& registry, Diagnostics& progress,
                    Diagnostics& diagnostics) {
    report(progress) << "Processing file:\t" << quotedPath(path) << std::endl;
    // Each file must pass the same ownership and permission test as its folders before it is
    // loaded.
    if (const std::string distrust = untrustedReason(path); !distrust.empty()) {
        report(diagnostics) << "Refused plug-in file: " << path << "\n\t" << distrust << "\n";
        return;
    }
    std::string error;
    void* library = loadDynamicLibrary(path, error);
    if (library == nullptr) {
        report(diagnostics) << "Can't load library: " << path << "\n\t(" << error << ")\n";
        return;
    }
    // Once loaded, the library stays loaded on every later failure path.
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
    const char* rawName = nullptr;
    try {
        rawName = reinterpret_cast<PluginNameFunction>(nameFunction)();
    } catch (...) {
        report(diagnostics) << "Dynamic library (" << path << ")\n"
                            << "PluginName failed: " << currentExceptionText() << std::endl;
        return;
    }
    // An empty name would take the first index and shift every strategy after it.
    if (rawName == nullptr || *rawName == '\0') {
        report(diagnostics) << "Dynamic library (" << path << ")\n"
                            << "PluginName returns no name (PluginName)" << std::endl;
        return;
    }
    const std::string name = rawName;
    StrategyTraits traits;
    traits.plugin = true;
    // Read before registration, so the traits stored with the factory already carry the flag.
    traits.growthZeroBelowTen = declaresZeroBelowTen(library, path, diagnostics);
    using Factory = typename StrategyRegistry<Product>::Factory;
    // A false return from add means the name is taken, and this plug-in's factory is not
    // registered.
    if (!registry.add(name, reinterpret_cast<Factory>(factory), traits)) {
        report(diagnostics) << kind.duplicate << "\t" << name << "\n";
        return;
    }
    // Checked after registration, so a lower-case plug-in is still registered and only warned
    // about.
    if (hasLowerCase(name)) {
        report(diagnostics)
            << "Warning! The plugin name \"" << name
            << "\" contains lower-case letters; scripts upper-case strategy names, so "
               "it can never be chosen from a script."
            << std::endl;
    }
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_directory(status);
}

bool trustedFolder(const std::filesystem::path& folder, Diagnostics& diagnostics) {
    const std::string distrust = untrustedReason(folder);
    if (!distrust.empty()) {
        report(diagnostics) << "Refused plug-in folder: " << folder.string() << "\n\t" << distrust
                            << "\n";
        return false;
    }
    return true;
}

template <class Product>
void scanFolder(const std::filesystem::path& root, const PluginKind& kind,
                StrategyRegistry<Product>& registry, Diagnostics& progress,
                Diagnostics& diagnostics) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = root / kind.folder;
    if (!isFolder(folder) || !trustedFolder(folder, diagnostics)) {
        return;
    }
    // The iteration is not recursive and stops at the first iteration error; entries that are not
    // .dll or .so files are skipped.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isPluginFile(it->path())) {
            registerPlugin(kind, it->path().string(), registry, progress, diagnostics);
        }
    }
}

}  // namespace

std::string untrustedReason(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows symbolic links, so the test applies to the file or folder a link points at.
    if (::stat(path.c_str(), &status) != 0) {
        return "its owner and permissions cannot be read";
    }
    std::ostringstream reason;
    // For example, mode 0775 is refused because of group write, and the message shows 775 in
    // octal.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason << "others than its owner may write to it (permissions " << std::oct
               << (status.st_mode & 0777) << "); a plug-in is loaded only from files and "
               << "folders that their owner alone may write to";
        return reason.str();
    }
    const uid_t user = ::geteuid();
    // Only the effective user or root may own the file or folder.
    if (status.st_uid != user && status.st_uid != 0) {
        reason << "it belongs to user " << status.st_uid << ", not to the user running the "
               << "program (" << user << ") or root";
        return reason.str();
    }
    return {};
}

void loadStrategyPlugins(Diagnostics& progress, Diagnostics& diagnostics, const PluginScan& scan) {
    static bool scanned = false;
    // The flag is set only when a scan actually starts, so a call with scanning disabled leaves a
    // later enabled call free to scan. Any call after a scan has started returns at once.
    if (scanned || !scan.enabled) {
        return;
    }
    scanned = true;
    std::vector<std::filesystem::path> roots;
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    if (!error) {
        roots.push_back(working / "plugin");
    }
    roots.insert(roots.end(), scan.extraFolders.begin(), scan.extraFolders.end());
    std::vector<std::filesystem::path> trusted;
    for (const auto& root : roots) {
        if (isFolder(root) && trustedFolder(root, diagnostics)) {
            trusted.push_back(root);
        }
    }
    // All trophic subfolders are scanned before any synthesis subfolder, so the trophic registry
    // is complete first.
    for (const auto& root : trusted) {
        scanFolder(root, kTrophic, increaserRegistry(), progress, diagnostics);
    }
    for (const auto& root : trusted) {
        scanFolder(root, kSynthesis, synthesisRegistry(), progress, diagnostics);
    }
}

}  // namespace microcosm
