// The command schedule: every script line after "end declare".
#include <iostream>
#include <sstream>

#include "driver/ec_processor.h"
#include "driver/settings.h"
#include "genetics/genetic_events.h"
#include "script/flow_text.h"
#include "script/keyword_table.h"
#include "script/text.h"

namespace microcosm {

namespace {

using CommandHandler = void (*)(ECProcessor3D&, const std::string& value, std::size_t lineIndex);

// A count that cannot be read would leave the number of iterations undefined: refuse it.
bool readCount(const std::string& keyword, const std::string& value, std::size_t lineIndex,
               std::size_t& count) {
    const std::string text = trimmed(value);
    if (!text.empty() && text[0] == '-') {
        std::cerr << keyword << ": bad iteration count \"" << text << "\" at line " << lineIndex
                  << " (command ignored)" << std::endl;
        return false;
    }
    if (!readSize(text, count)) {
        std::cerr << keyword << ": can't read the iteration count \"" << text << "\" at line "
                  << lineIndex << " (command ignored)" << std::endl;
        return false;
    }
    return true;
}

void iterateCommand(ECProcessor3D& processor, const std::string& value, std::size_t lineIndex) {
    std::size_t count = 0;
    if (readCount("ITERATE", value, lineIndex, count)) {
        processor.iterate(count);
    }
}

void stochasticCommand(ECProcessor3D& processor, const std::string& value, std::size_t lineIndex) {
    std::size_t count = 0;
    if (readCount("S_ITERATE", value, lineIndex, count)) {
        processor.iterateStochastic(count);
    }
}

void mutationCommand(ECProcessor3D& processor, const std::string& value, std::size_t) {
    mutationEvent(processor, value);
}

void transferCommand(ECProcessor3D& processor, const std::string& value, std::size_t) {
    hgtEvent(processor, value);
}

void geneLossCommand(ECProcessor3D& processor, const std::string& value, std::size_t) {
    geneLossEvent(processor, value);
}

void addPhageCommand(ECProcessor3D& processor, const std::string& value, std::size_t) {
    addPhageEvent(processor, value);
}

void setInflowCommand(ECProcessor3D& processor, const std::string& value, std::size_t) {
    std::vector<std::string> pieces = splitAny(value, ":");
    if (pieces.size() != 2) {
        std::cerr << "Wrong number of arguments in command SET_NSSC: " << pieces.size()
                  << std::endl;
        return;
    }
    std::size_t substrate = 1;
    readSize(pieces[0], substrate);
    if (substrate == 0 || substrate > processor.nsCount ||
        substrate > processor.inflowConcentrations.size()) {
        std::cerr << "Warning! No such nonspecific substrate: " << substrate;
        return;
    }
    const float old = processor.inflowConcentrations[substrate - 1];
    float concentration = 0.0f;
    readFloat(pieces[1], concentration);
    processor.inflowConcentrations[substrate - 1] = concentration;
    Lattice3D& lattice = *processor.lattice;
    for (std::size_t x = processor.cellRangeBegin[0]; x < processor.cellRangeEnd[0]; ++x) {
        for (std::size_t y = processor.cellRangeBegin[1]; y < processor.cellRangeEnd[1]; ++y) {
            for (std::size_t z = processor.cellRangeBegin[2]; z < processor.cellRangeEnd[2]; ++z) {
                if (lattice.isBoundary(x, y, z)) {
                    std::vector<float>& inflow = lattice.cell(x, y, z)->inflow;
                    if (substrate - 1 < inflow.size()) {
                        inflow[substrate - 1] = concentration;
                    }
                }
            }
        }
    }
    std::ostringstream event;
    event << "NON SPECIFIC SUBSTRATE concentration became " << concentration << " (was " << old
          << ")";
    processor.history->recordEvent(event.str(), static_cast<std::uint32_t>(processor.iteration));
}

void writeFlow(std::ostream& out, const std::array<float, 3>& flow) {
    out << "(x=" << flow[0] << ", y=" << flow[1] << ", z=" << flow[2] << ")";
}

void setFlowCommand(ECProcessor3D& processor, const std::string& value, std::size_t lineIndex) {
    const std::array<float, 3> old{processor.flowX, processor.flowY, processor.flowZ};
    std::array<float, 3> flow = old;
    FlowTextResult result = parseFlowText(value, flow);
    if (result.status == FlowTextStatus::kBadCount) {
        std::cerr << "Bad flow instruction!" << std::endl;
    } else if (result.status == FlowTextStatus::kNotANumber) {
        std::cerr << "SET_FLOW at line " << lineIndex << ": \"" << result.badPiece
                  << "\" is not a number (flow unchanged)" << std::endl;
    }
    processor.flowX = flow[0];
    processor.flowY = flow[1];
    processor.flowZ = flow[2];
    std::ostringstream event;
    event << "Flow became ";
    writeFlow(event, flow);
    event << " (was ";
    writeFlow(event, old);
    event << ")";
    processor.history->recordEvent(event.str(), static_cast<std::uint32_t>(processor.iteration));
}

void setOptimumCommand(ECProcessor3D&, const std::string& value, std::size_t) {
    readDouble(trimmed(value), settings().QUORVEN_X0);
    std::cerr << "SET_QUORV_XOPT = " << settings().QUORVEN_X0 << std::endl;
}

const KeywordTable<CommandHandler>& commandTable() {
    static const KeywordTable<CommandHandler> table{
        {{"ITERATE"}, iterateCommand},
        {{"S_ITERATE", "STOCHASTIC"}, stochasticCommand},
        {{"MUTATION", "MUT"}, mutationCommand},
        {{"HORIZONTAL_TRANSFER", "HGT", "HT", "HOR_PER"}, transferCommand},
        {{"GENE_LOSS"}, geneLossCommand},
        {{"ADD_PHAGE"}, addPhageCommand},
        {{"SET_NSPEC_CONCENTRATION", "SET_NSSC", "SET_NS"}, setInflowCommand},
        {{"SET_FLOW", "SET_F"}, setFlowCommand},
        {{"SET_QUORV_XOPT"}, setOptimumCommand},
    };
    return table;
}

}  // namespace

void ECProcessor3D::commandParser(std::size_t& lineIndex) {
    const KeywordLine line = splitKeywordLine(scriptLines.at(lineIndex));
    if (!line.hasValue) {
        return;
    }
    const CommandHandler* handler = commandTable().find(line.keyword);
    if (handler == nullptr) {
        return;
    }
    // Every command acts on the cells or records into the history; a lattice that could not
    // be built leaves neither.
    if (!lattice || !history) {
        std::cerr << line.keyword << " at line " << lineIndex
                  << ": there is no lattice to work on (command ignored)" << std::endl;
        return;
    }
    (*handler)(*this, line.value, lineIndex);
}

}  // namespace microcosm
