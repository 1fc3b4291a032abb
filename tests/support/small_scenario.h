// The small scenario that the tests of whole runs share: one LIEBIG population on one
// nonspecific substrate in a little lattice with flow and diffusion.
#ifndef MICROCOSM_TESTS_SUPPORT_SMALL_SCENARIO_H
#define MICROCOSM_TESTS_SUPPORT_SMALL_SCENARIO_H

#include <string>

namespace microcosm::testing {

// `title` is the line before "declare" (none when empty), `populationName` the POP_NAME (none
// when empty).
inline std::string smallScenario(const std::string& title, int iterations = 20,
                                 const std::string& dimension = "2D: 3x2",
                                 const std::string& populationName = "") {
    std::string text = title.empty() ? std::string() : title + "\n";
    text +=
        "declare\n"
        "DIMENSION = " +
        dimension +
        "\n"
        "VOLUME = 100\n"
        "NONSPECIFIC = 1\n"
        "SPECIFIC = 1\n"
        "SUBSTRATES_NS = 5\n"
        "SUBSTRATES_SS = 0.5\n"
        "INFLOW_NS = 5\n"
        "FLOW = (0.1, 0.05)\n"
        "DIFR = 0.01\n"
        "POPULATION = 1\n";
    if (!populationName.empty()) {
        text += "POP_NAME = " + populationName + "\n";
    }
    text +=
        "SIZE = 100000\n"
        "INCREASER = LIEBIG\n"
        "K_DEATH = 0.0000001\n"
        "GENE_N = 1; allele_values: 0.5; allele_concentrations: 1\n"
        "end pop\n"
        "end declare\n"
        "ITERATE = " +
        std::to_string(iterations) + "\n";
    return text;
}

}  // namespace microcosm::testing

#endif
