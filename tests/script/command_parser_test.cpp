/*
 * Tests of readCommand, which turns one script line into a ScriptCommand: the upper-cased keyword,
 * the value as written, a typed request in the CommandRequest variant, and any messages. A line
 * that is not a command gives no value at all. A command whose value can't be used still comes
 * back, with a monostate request and a message that says why. The request kind is checked by
 * variant index against the constants below, so the tests depend on the order of the alternatives
 * in CommandRequest.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "script/command_reader.h"

namespace microcosm {
namespace {

// Every test line carries the number 17; messages and line.number must report that number.
ScriptLine lineOf(const std::string& text) {
    return {15, 17, text};
}

// Which request a command line gives, whatever its fields.
struct CommandCase {
    std::string line;
    // Compared with CommandRequest::index().
    std::size_t requestIndex;  // of CommandRequest; 0 for monostate
    std::string messages;
};

// Mirror the order of CommandRequest's alternatives, with monostate first at 0.
constexpr std::size_t kNone = 0;
constexpr std::size_t kIterate = 1;
constexpr std::size_t kMutation = 2;
constexpr std::size_t kTransfer = 3;
constexpr std::size_t kGeneLoss = 4;
constexpr std::size_t kAddPhage = 5;
constexpr std::size_t kInflow = 6;
constexpr std::size_t kFlow = 7;
constexpr std::size_t kOptimum = 8;

// The second argument to readCommand is the lattice dimension; the two-coordinate cells here need
// 2. Synonyms must give the same request kind as their main keyword.
TEST(CommandReader, KeywordsSynonymsAndMessages) {
    const std::string cell = "LOCATION: (1,1); ";
    const std::vector<CommandCase> cases{
        {"iterate = 3", kIterate, ""},
        {"S_ITERATE = 2", kIterate, ""},
        {"STOCHASTIC = 2", kIterate, ""},
        {"ITERATE = many", kNone,
         "ITERATE: can't read the iteration count \"many\" at line 17 (command ignored)\n"},
        {"S_ITERATE = -4", kNone,
         "S_ITERATE: bad iteration count \"-4\" at line 17 (command ignored)\n"},
        {"MUT = " + cell + "POP: 1; SUB_NUM: 1; TO: 2; COUNT: 0.1", kMutation, ""},
        {"HOR_PER = " + cell + "ACCEPTOR: 1; DONOR: 2; SUB_NUM: 1; P_SIZE: 10", kTransfer, ""},
        {"HT = " + cell + "ACCEPTOR: 1; DONOR: 2; SUB_NUM: 1; P_SIZE: 10", kTransfer, ""},
        {"GENE_LOSS = " + cell + "POP: 1; SUB_NUM: 1; COUNT: 0.5", kGeneLoss, ""},
        {"ADD_PHAGE = " + cell + "TYPE: 1; P_SIZE: 100", kAddPhage, ""},
        {"SET_NS = 3 : 0.5", kInflow, ""},
        {"SET_NSPEC_CONCENTRATION = 0.5", kNone,
         "Wrong number of arguments in command SET_NSSC: 1\n"},
        {"SET_F = (1,2,3,4)", kFlow, ""},
        {"SET_QUORV_XOPT = 42.5", kOptimum, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Every case is a command line, so a value must always come back, even for a refused
        // command.
        const std::optional<ScriptCommand> command = readCommand(lineOf(c.line), 2);
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->request.index(), c.requestIndex);
        EXPECT_EQ(command->messages, c.messages);
        EXPECT_EQ(command->line.number, 17u);
    }
}

TEST(CommandReader, LinesThatAreNoCommands) {
    for (const char* text :
         {"// ITERATE = 10", "ITERATE", "/ITERATE = 5", "FROBNICATE = 3", "POPULATION = 1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readCommand(lineOf(text), 3).has_value());
    }
}

TEST(CommandReader, ValuesAreKeptAsWritten) {
    // The keyword is trimmed and upper-cased. The value keeps its spaces exactly, and the flow
    // request stores the same text.
    const ScriptCommand command = *readCommand(lineOf(" set_flow =  fast "), 3);
    EXPECT_EQ(command.keyword, "SET_FLOW");
    EXPECT_EQ(command.value, "  fast ");
    EXPECT_EQ(std::get<SetFlowRequest>(command.request).text, "  fast ");
    EXPECT_EQ(command.messages, "");
}

TEST(CommandReader, InflowNumbersAreReadLeniently) {
    const std::vector<std::pair<std::string, SetInflowRequest>> cases = {
        {"SET_NSSC = 2 : 0.5", {2, 0.5f}},
        {"SET_NSSC = x : y", {1, 0.0f}},
        {"SET_NSSC = 7th : 3 ml", {7, 3.0f}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto request = std::get<SetInflowRequest>(readCommand(lineOf(text), 3)->request);
        EXPECT_EQ(request.substrate, expected.substrate);
        EXPECT_EQ(request.concentration, expected.concentration);
    }
}

// The items of the genetic events: each reads only the keys its command uses.
struct EventCase {
    std::string line;
    std::string messages;
};

// Every refusal gives a monostate request and exactly one message, ending with "(nothing is done)"
// where items were read.
TEST(CommandReader, RefusedEventsSayWhy) {
    const std::vector<EventCase> cases = {
        {"MUTATION = POP: 1; LOCATION: (1,1)",
         "You should declare the cell coordinates in the mutation instruction!\n"},
        {"HGT = ACCEPTOR: 1", "You should declare the cell coordinates in the HGT instruction!\n"},
        {"GENE_LOSS = ", "You should declare the cell coordinates in the HGT instruction!\n"},
        {"ADD_PHAGE = TYPE: 1",
         "You should declare the cell coordinates in the ADD_PHAGE instruction!\n"},
        {"MUTATION = LOCATION: (1,1,1)", "Wrong dimension of cell!\n"},
        {"MUTATION = LOCATION: (0,1)",
         "Wrong cell coordinate \"0\" in the cell \"(0,1)\": a number from 1 is expected "
         "(nothing is done)\n"},
        {"MUTATION = LOCATION: (1,1); POP: x",
         "MUTATION: bad cast of POP value: x (nothing is done)\n"},
        {"MUTATION = LOCATION: (1,1); POP: 1; SUB_NUM: 1; TO: 2",
         "MUTATION: missing item COUNT (nothing is done)\n"},
        {"MUTATION = LOCATION: (1,1); POP: 1; SUB_NUM: 0; TO: 2; COUNT: 1",
         "MUTATION: bad gene number in SUB_NUM: 0 (nothing is done)\n"},
        {"HGT = LOCATION: (1,1); ACCEPTOR: 1.5",
         "HGT: bad cast of ACCEPTOR value: 1.5 (nothing is done)\n"},
        {"HGT = LOCATION: (1,1); ACCEPTOR: 1; DONOR: 2; SUB_NUM: 1, x",
         "HGT: bad cast of SUB_NUM value: 1, x (nothing is done)\n"},
        {"HGT = LOCATION: (1,1); ACCEPTOR: 1; DONOR: 2; SUB_NUM: 0",
         "HGT: bad gene number in SUB_NUM: 0 (nothing is done)\n"},
        {"HGT = LOCATION: (1,1); ACCEPTOR: 1; DONOR: 2; P_SIZE: 10",
         "HGT: missing item SUB_NUM (nothing is done)\n"},
        {"HGT = LOCATION: (1,1); ALLELE: GREATEST: one",
         "HGT: bad cast of ALLELE value: GREATEST: one (nothing is done)\n"},
        {"GENE_LOSS = LOCATION: (1,1); POP: 1; SUB_NUM: x",
         "GENE_LOSS: bad gene number in SUB_NUM: x (nothing is done)\n"},
        {"GENE_LOSS = LOCATION: (1,1); POP: 1; SUB_NUM: 1",
         "GENE_LOSS: missing item COUNT (nothing is done)\n"},
        {"ADD_PHAGE = LOCATION: (1,1); P_SIZE: big",
         "ADD_PHAGE: bad cast of P_SIZE value: big (nothing is done)\n"},
        {"ADD_PHAGE = LOCATION: (1,1); TYPE: 0",
         "ADD_PHAGE: missing item TYPE (nothing is done)\n"},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.line);
        const ScriptCommand command = *readCommand(lineOf(c.line), 2);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(command.request));
        EXPECT_EQ(command.messages, c.messages);
    }
}

TEST(CommandReader, MutationItems) {
    // The first LOCATION wins: (2, 3) becomes the 0-based x 1 and y 2, and the later (9,9) is
    // passed over. POPULATION is read as POP, GENE_TYPE P gives type 2, and P_SIZE and ACCEPTOR,
    // which mutation does not use, are ignored with no message.
    const auto request = std::get<MutationRequest>(
        readCommand(lineOf("MUTATION = LOCATION: (2, 3); POPULATION: 4; SUB_NUM: 5; "
                           "GENE_TYPE: P; FROM: 0.5; TO: 0.7 ; COUNT: 0.1; LOCATION: (9,9); "
                           "P_SIZE: x; ACCEPTOR: y"),
                    2)
            ->request);
    EXPECT_EQ(request.cell.x, 1u);
    EXPECT_EQ(request.cell.y, 2u);
    EXPECT_EQ(request.cell.z, 0u);
    EXPECT_EQ(request.population, 4);
    EXPECT_EQ(request.gene, 5);
    EXPECT_EQ(request.type, 2u);
    EXPECT_EQ(request.from, 0.5f);
    EXPECT_EQ(request.to, 0.7f);
    EXPECT_EQ(request.share, 0.1f);
}

TEST(CommandReader, TransferItems) {
    const auto request = std::get<TransferRequest>(
        readCommand(lineOf("HGT = LOCATION: (4); ACCEPTOR: 1; DONOR: 2; GENE_TYPE: N; SUB_NUM: "
                           "1, 3; GENE_TYPE: S; SUB_NUM: 2; POP_SIZE: 1e3; ALLELE: SMALLEST:-2; "
                           "COUNT: z"),
                    1)
            ->request);
    // A 1-D cell (4) becomes x 3.
    EXPECT_EQ(request.cell.x, 3u);
    EXPECT_EQ(request.acceptor, 1);
    EXPECT_EQ(request.donor, 2);
    // Each GENE_TYPE picks the slot for the SUB_NUM lists after it (N to 0, S to 1, P to 2). The
    // 1-based gene numbers are stored 0-based: "1, 3" becomes {0, 2}.
    EXPECT_EQ(request.genes[0], (GeneNumbers{0, 2}));
    EXPECT_EQ(request.genes[1], (GeneNumbers{1}));
    EXPECT_TRUE(request.genes[2].empty());
    // POP_SIZE fills the size. COUNT: z does not refuse the transfer, since transfers don't read
    // COUNT.
    EXPECT_EQ(request.size, 1000.0);
    // With SMALLEST:-2 both the mode and the index read 0, while GREATEST:-2 below gives mode 1
    // and index -2.
    EXPECT_EQ(request.alleleMode, 0);
    EXPECT_EQ(request.alleleIndex, 0);

    const auto greatest = std::get<TransferRequest>(
        readCommand(lineOf("HGT = LOCATION: (4); ACCEPTOR: 1; DONOR: 2; SUB_NUM: 1; P_SIZE: 10; "
                           "ALLELE: GREATEST:-2"),
                    1)
            ->request);
    EXPECT_EQ(greatest.alleleMode, 1);
    EXPECT_EQ(greatest.alleleIndex, -2);
}

TEST(CommandReader, GeneLossAndAddPhageItems) {
    const auto loss = std::get<GeneLossRequest>(
        readCommand(lineOf("GENE_LOSS = LOCATION: (1,2,3); POP: 2; GENE_TYPE: P; SUB_NUM: 4 "
                           "genes; COUNT: 2.5"),
                    3)
            ->request);
    // The z of 3 becomes 2. "4 genes" reads as gene 4, stored as 3 in the P slot.
    EXPECT_EQ(loss.cell.z, 2u);
    EXPECT_EQ(loss.population, 2);
    EXPECT_EQ(loss.genes[2], (GeneNumbers{3}));
    EXPECT_EQ(loss.count, 2.5);

    const auto phage = std::get<AddPhageRequest>(
        readCommand(lineOf("ADD_PHAGE = LOCATION: (1,2); TYPE: 3; VIRULENCE: 0.25; POP_SIZE: 5; "
                           "POP: x"),
                    2)
            ->request);
    EXPECT_EQ(phage.cell.y, 1u);
    EXPECT_EQ(phage.type, 3);
    // POP_SIZE is taken as the phage size. POP: x is ignored, since ADD_PHAGE does not read POP.
    EXPECT_EQ(phage.virulence, 0.25f);
    EXPECT_EQ(phage.size, 5.0);
}

}  // namespace
}  // namespace microcosm
