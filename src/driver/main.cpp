// The microcosm program: runs one scenario script in the current folder.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/ec_processor.h"
#include "driver/interrupt.h"

int main(int argc, char** argv) {
    using namespace microcosm;
    const std::clock_t start = std::clock();
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "microcosm: " << line.error << "\n" << usageText();
        return 2;
    }
    if (line.showHelp) {
        std::cout << usageText();
        return 0;
    }
    if (line.showVersion) {
        std::cout << "microcosm " << MICROCOSM_VERSION << "\n";
        return 0;
    }
    ECProcessor3D processor;
    RunOptions options;
    options.runParameter = line.runParameter;
    options.seed = line.seed ? *line.seed : static_cast<std::uint64_t>(std::time(nullptr));
    installInterruptHandlers();
    const bool ran = processor.run(line.scriptPath, options);
    std::printf("Time elapsed: %ld sec\n",
                static_cast<long>((std::clock() - start) / CLOCKS_PER_SEC));
    std::fflush(stdout);
    if (pendingInterrupt() != 0) {
        return 128 + pendingInterrupt();
    }
    return ran ? 0 : 1;
}
