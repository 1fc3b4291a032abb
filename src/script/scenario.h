// What a scenario script declares and commands, as plain values: the reader's product and the
// simulation's input. Nothing here refers to the text it came from except the lines kept for
// messages.
#ifndef MICROCOSM_SCRIPT_SCENARIO_H
#define MICROCOSM_SCRIPT_SCENARIO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cell_index.h"
#include "core/settings.h"
#include "genetics/polymorph_population.h"
#include "metabolism/substrates_set.h"

namespace microcosm {

// One line of the script. `index` counts the lines of 3 or more characters from 0, which is
// how the messages of the run number them; `number` is the line as an editor shows it.
struct ScriptLine {
    std::size_t index = 0;
    std::size_t number = 0;
    std::string text;
};

// A 1-based coordinate of a user_defined cell value, or every index ("*").
struct CellValueRecord {
    std::string x = "1";
    std::string y = "1";
    std::string z = "1";
    float value = 0.0f;            // substances
    double populationValue = 0.0;  // populations
};

struct GradientRecord {
    std::uint32_t index = 0;
    double gx = 0.0;
    double gy = 0.0;
    double gz = 0.0;
};

// How a substance or population is spread over the cells at the start.
struct Distribution {
    // Upper-cased distribution text ("HOMOGENEOUS", "GRAD: ...", "USER_DEFINED: ..."); absent
    // when none was declared, in which case every cell starts from the declared value.
    std::optional<std::string> text;
    std::vector<CellValueRecord> cells;      // the items of a user_defined distribution
    std::optional<GradientRecord> gradient;  // the coefficients of a GRAD distribution
};

struct SubstanceDeclaration {
    std::string name;
    float concentration = 0.0f;  // as declared: the base a gradient scales
    Distribution distribution;
};

struct PopulationDeclaration {
    std::string name;
    // The declared population, cell-less, exactly as the declaration built it.
    std::shared_ptr<const PolymorphPopulation> population;
    Distribution distribution;
};

struct LatticeShape {
    int dimension = 3;
    std::array<int, 3> size{1, 1, 1};
};

// ---------------------------------------------------------------- commands

using GeneNumbers = std::vector<std::uint32_t>;  // 0-based gene numbers

using CellCoordinates = CellIndex;

struct IterateRequest {
    std::size_t count = 0;
    bool stochastic = false;
};

struct MutationRequest {
    CellCoordinates cell;
    long long population = 0;  // 1-based declared number
    std::uint32_t type = 1;    // gene type
    long long gene = 0;        // 1-based gene number
    float from = 0.0f;
    float to = 0.0f;
    float share = 0.0f;
};

struct TransferRequest {
    CellCoordinates cell;
    long long acceptor = 0;  // 1-based declared numbers
    long long donor = 0;
    GeneNumbers genes[3];  // per gene type N, S, P
    double size = 0.0;     // P_SIZE
    int alleleMode = 0;    // 0: counted from the smallest allele, 1: from the greatest
    long long alleleIndex = 0;
};

struct GeneLossRequest {
    CellCoordinates cell;
    long long population = 0;  // 1-based declared number
    GeneNumbers genes[3];
    double count = 0.0;  // share of the population that loses the genes
};

struct AddPhageRequest {
    CellCoordinates cell;
    double size = 0.0;
    int type = 0;  // 1-based virulence gene number
    float virulence = 0.0f;
};

struct SetInflowRequest {
    std::size_t substrate = 1;  // 1-based, as read
    float concentration = 0.0f;
};

// The flow text as written; it is read against the flow in force when the command runs.
struct SetFlowRequest {
    std::string text;
};

struct SetOptimumRequest {
    std::string text;  // read leniently into QUORVEN_X0 when the command runs
};

using CommandRequest =
    std::variant<std::monostate, IterateRequest, MutationRequest, TransferRequest, GeneLossRequest,
                 AddPhageRequest, SetInflowRequest, SetFlowRequest, SetOptimumRequest>;

struct ScriptCommand {
    std::string keyword;  // as written, upper-cased
    std::string value;    // the text after "=", as written
    ScriptLine line;
    // What reading the command found wrong, written when the command's turn comes so that the
    // log keeps the order of the run.
    std::string messages;
    // Empty (monostate) when the command cannot be carried out; its messages say why.
    CommandRequest request;
};

// ---------------------------------------------------------------- the scenario

// One located message about the script, as the log has it.
struct ScriptProblem {
    enum class Severity { kWarning, kError };
    Severity severity = Severity::kWarning;
    std::string text;  // complete located message as written to the log, ending in '\n'
};

struct Scenario {
    bool declareFound = false;   // a "declare" line was seen
    bool declareClosed = false;  // an "end declare" line was seen
    LatticeShape lattice;
    float volume = 0.0f;
    // Every value of the declaration block's keywords, the flow and the inflow among them.
    Settings settings;
    // The substrate pool every cell starts from (names, concentrations, volume).
    SubstratesSet substrates;
    // The substrate counts last declared, which the populations are sized for; a count given
    // after the pool was complete changes them and not the pool.
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    // One per substance of the pool, in its order. The distributions are read only when the
    // declaration is closed; before that only their texts are known.
    std::vector<SubstanceDeclaration> nonspecific;
    std::vector<SubstanceDeclaration> specific;
    // One per declared population, in order, even when the declaration is not closed.
    std::vector<PopulationDeclaration> populations;
    // Names that population blocks left after the last declared population (a phage block
    // merged into an earlier phage keeps its name there): a population that joins the declared
    // ones during the run at that position is labelled with it.
    std::vector<std::string> laterPopulationNames;
    std::vector<ScriptCommand> commands;
    // Every located message about the script, in script order, the commands' included. An
    // error means the script must not be run.
    std::vector<ScriptProblem> problems;
    bool hasErrors() const;
    std::size_t warningCount() const;
};

}  // namespace microcosm

#endif
