// Runs the real microcosm program in a folder and collects its exit status and output.
#ifndef MICROCOSM_TESTS_SUPPORT_PROGRAM_RUNNER_H
#define MICROCOSM_TESTS_SUPPORT_PROGRAM_RUNNER_H

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace microcosm::testing {

struct ProgramResult {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string output;   // standard output
};

// `arguments` is appended to the command line as written (quote paths with spaces).
inline ProgramResult runProgram(const std::string& folder, const std::string& arguments) {
    const std::string command =
        "cd '" + folder + "' && '" MICROCOSM_BINARY "' " + arguments + " 2> stderr.txt";
    ProgramResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, read);
    }
    const int status = pclose(pipe);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace microcosm::testing

#endif
