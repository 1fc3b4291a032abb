// The microcosm program: runs one scenario script in the current folder, or checks it.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/ec_processor.h"
#include "driver/interrupt.h"
#include "driver/script_check.h"

int main(int argc, char** argv) {
    using namespace microcosm;
    const std::clock_t start = std::clock();
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "microcosm: " << line.error << "\n\n" << usageText();
        return kExitUsage;
    }
    if (line.showHelp) {
        std::cout << usageText();
        return kExitSuccess;
    }
    if (line.showVersion) {
        std::cout << "microcosm " << MICROCOSM_VERSION << "\n";
        return kExitSuccess;
    }
    RunOptions options;
    options.runParameter = line.runParameter;
    options.seed = line.seed ? *line.seed : static_cast<std::uint64_t>(std::time(nullptr));
    options.script.fileName = line.scriptPath;
    options.script.defines = line.defines;
    options.strict = line.strict;
    options.quiet = line.quiet;
    ECProcessor3D processor;
    if (line.check) {
        return checkScriptFile(options, std::cerr, std::cout);
    }
    installInterruptHandlers();
    const bool ran = processor.run(line.scriptPath, options);
    if (!options.quiet) {
        std::printf("Time elapsed: %ld sec\n",
                    static_cast<long>((std::clock() - start) / CLOCKS_PER_SEC));
        std::fflush(stdout);
    }
    if (const Scenario* scenario = processor.scenario()) {
        if (const std::size_t warnings = scenario->warningCount(); warnings > 0) {
            std::cerr << warnings << " warning(s) about the script, see log.txt\n";
        }
    }
    if (pendingInterrupt() != 0) {
        return 128 + pendingInterrupt();
    }
    return ran ? kExitSuccess : kExitScriptProblems;
}
