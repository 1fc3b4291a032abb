// The microcosm program: runs one scenario script in the current folder, or checks it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef MICROCOSM_WITH_MIMALLOC
#include <mimalloc.h>
#endif

#include "driver/command_line.h"
#include "driver/ec_processor.h"
#include "driver/interrupt.h"
#include "driver/script_check.h"
#include "report/report.h"
#include "sweep/sweep_command.h"

int main(int argc, char** argv) {
    using namespace microcosm;
#ifdef MICROCOSM_WITH_MIMALLOC
    // Before the lattice is built, so that the populations lie on 2 MiB pages where the kernel
    // grants them (transparent huge pages on "madvise" or "always"); where it grants none,
    // nothing changes.
    mi_option_enable(mi_option_large_os_pages);
#endif
    const std::clock_t start = std::clock();
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "microcosm: " << line.error << "\n\n"
                  << (line.subcommandHelp.empty() ? usageText() : line.subcommandHelp);
        return kExitUsage;
    }
    if (line.showHelp) {
        std::cout << (line.subcommandHelp.empty() ? usageText() : line.subcommandHelp);
        return kExitSuccess;
    }
    if (line.sweep) {
        // The runs use this very binary.
        std::error_code unknown;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unknown);
        if (unknown) {
            self = std::filesystem::absolute(argv[0]);
        }
        return runSweepCommand(*line.sweep, self, std::cout, std::cerr);
    }
    if (line.showVersion) {
        std::cout << "microcosm " << MICROCOSM_VERSION << "\n";
        return kExitSuccess;
    }
    if (line.reportCommand) {
        // A ReportError names what is missing; anything else the file system throws is told too.
        try {
            const std::string page = writeReport(line.reportFolder).string();
            std::cout << "Report written to " << page << "\n";
            return kExitSuccess;
        } catch (const std::exception& error) {
            std::cerr << "microcosm report: " << error.what() << "\n";
            return kExitScriptProblems;
        }
    }
    RunOptions options;
    options.runParameter = line.runParameter;
    options.seed = line.seed ? *line.seed : static_cast<std::uint64_t>(std::time(nullptr));
    options.script.fileName = line.scriptPath;
    options.script.defines = line.defines;
    options.strict = line.strict;
    options.quiet = line.quiet;
    options.outputFolder = line.outputFolder;
    options.overwrite = line.overwrite;
    options.noCellFiles = line.noCellFiles;
    options.recordEvery = line.recordEvery;
    options.report = line.report;
    options.threads = line.threads ? *line.threads
                                   : defaultThreadCount(std::getenv("OMP_NUM_THREADS"),
                                                        std::getenv("SLURM_CPUS_PER_TASK"),
                                                        std::thread::hardware_concurrency());
    options.checkpointEvery = line.checkpointEvery;
    options.checkpointAtExit = line.checkpointAtExit;
    options.stopAfter = line.stopAfter;
    for (int i = 0; i < argc; ++i) {
        options.commandLine += (i == 0 ? "" : " ") + std::string(argv[i]);
    }
    PluginScan scan;
    scan.enabled = !line.noPlugins;
    for (const std::string& folder : line.pluginFolders) {
        scan.extraFolders.emplace_back(folder);
    }
    if (const char* path = std::getenv("MICROCOSM_PLUGIN_PATH")) {
        std::string folders = path;
        for (std::size_t from = 0; from <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', from), folders.size());
            if (end > from) {
                scan.extraFolders.emplace_back(folders.substr(from, end - from));
            }
            from = end + 1;
        }
    }
    ECProcessor3D processor(scan);
    if (line.check) {
        return checkScriptFile(options, std::cerr, std::cout);
    }
    installInterruptHandlers();
    const bool ran = line.resume.empty() ? processor.run(line.scriptPath, options)
                                         : processor.resume(line.resume, options);
    if (!options.quiet) {
        std::printf("Time elapsed: %ld sec\n",
                    static_cast<long>((std::clock() - start) / CLOCKS_PER_SEC));
        std::fflush(stdout);
    }
    bool reportFailed = false;
    if (line.report && ran && processor.simulation() != nullptr &&
        processor.simulation()->hasLattice()) {
        const std::string folder = line.outputFolder.empty() ? "." : line.outputFolder;
        try {
            const std::string page = writeReport(folder).string();
            if (!options.quiet) {
                std::cout << "Report written to " << page << "\n";
            }
        } catch (const std::exception& error) {
            std::cerr << "microcosm: can't write the report: " << error.what() << "\n";
            reportFailed = true;
        }
    }
    if (const Scenario* scenario = processor.scenario()) {
        if (const std::size_t warnings = scenario->warningCount(); warnings > 0) {
            std::cerr << warnings << " warning(s) about the script, see log.txt\n";
        }
    }
    if (processor.outputFailed() || reportFailed) {
        // What is on disk is not the whole run: the files and reasons were named above. Every
        // file is closed; the exit handlers are skipped because the HDF5 library crashes in its
        // own after it failed to close a file on a full disk.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(kExitWriteFailure);
    }
    if (pendingInterrupt() != 0) {
        return 128 + pendingInterrupt();
    }
    if (processor.stopped()) {
        return kExitStopped;
    }
    if (const Simulation* simulation = processor.simulation();
        simulation != nullptr && !simulation->strategyFaults().empty()) {
        // The run went on with the failing populations kept as they were; its results are not
        // what the script asked for, so it must not look like a success.
        std::cerr << "microcosm: " << simulation->strategyFaults().count()
                  << " call(s) of a strategy failed during the run (";
        const char* separator = "";
        for (const std::string& name : simulation->strategyFaults().strategies()) {
            std::cerr << separator << name;
            separator = ", ";
        }
        std::cerr << "); see log.txt" << std::endl;
        return kExitStrategyFailure;
    }
    return ran ? kExitSuccess : kExitScriptProblems;
}
