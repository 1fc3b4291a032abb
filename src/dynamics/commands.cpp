/*
 * Turns each scenario command into changes on a Simulation. runCommand refuses work when there is
 * no lattice, writes the messages gathered while the command was read, and hands the command to
 * carryOut. carryOut dispatches on the request variant to iteration, one of the four genetic
 * events, or one of three settings changes. An exception from any of them is logged and only that
 * command is dropped. resumeCommand lets an iteration command cut short by a checkpoint go on from
 * the iterations already done, and falls back to runCommand in every other case.
 */
#include "dynamics/commands.h"

#include <exception>
#include <sstream>
#include <type_traits>
#include <variant>

#include "dynamics/genetic_events.h"
#include "script/flow_text.h"
#include "script/text.h"

namespace microcosm {

namespace {

// Substrate numbers are 1-based, so number 1 is index 0 of the inflow vectors. Zero, a number
// above the simulation's nonspecific count, or one beyond the settings vector is reported and
// changes nothing.
void setInflow(Simulation& simulation, const SetInflowRequest& request) {
    Settings& settings = simulation.runSettings();
    const std::size_t substrate = request.substrate;
    if (substrate == 0 || substrate > simulation.nonspecificCount() ||
        substrate > settings.inflowConcentrations.size()) {
        report(simulation.log()) << "Warning! No such nonspecific substrate: " << substrate;
        return;
    }
    const float old = settings.inflowConcentrations[substrate - 1];
    settings.inflowConcentrations[substrate - 1] = request.concentration;
    // Only boundary cells get the new concentration. A cell whose own inflow vector is too short
    // for the index is passed over.
    Lattice3D& lattice = simulation.lattice();
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                if (lattice.isBoundary(x, y, z)) {
                    std::vector<float>& inflow = lattice.cell(x, y, z)->inflow;
                    if (substrate - 1 < inflow.size()) {
                        inflow[substrate - 1] = request.concentration;
                    }
                }
            }
        }
    }
    // The event text shows the previous settings value, which was read before it was overwritten.
    std::ostringstream event;
    event << "NON SPECIFIC SUBSTRATE concentration became " << request.concentration << " (was "
          << old << ")";
    simulation.recordEvent(event.str());
}

void writeFlow(std::ostream& out, const std::array<float, 3>& flow) {
    out << "(x=" << flow[0] << ", y=" << flow[1] << ", z=" << flow[2] << ")";
}

void setFlow(Simulation& simulation, const SetFlowRequest& request, const ScriptLine& line) {
    std::array<float, 3>& flow = simulation.runSettings().flow;
    const std::array<float, 3> old = flow;
    // parseFlowText writes into the settings flow in place, so old is copied first and the event
    // can show both values. The event is recorded after every status, including the reported ones.
    const FlowTextResult result = parseFlowText(request.text, flow);
    if (result.status == FlowTextStatus::kBadCount) {
        report(simulation.log()) << "Bad flow instruction!" << std::endl;
    } else if (result.status == FlowTextStatus::kNotANumber) {
        report(simulation.log()) << "SET_FLOW at line " << line.number << ": \"" << result.badPiece
                                 << "\" is not a number (flow unchanged)" << std::endl;
    } else if (result.status == FlowTextStatus::kNotFinite) {
        report(simulation.log()) << "SET_FLOW at line " << line.index << ": \"" << result.badPiece
                                 << "\" is not a finite number (flow unchanged)" << std::endl;
    }
    std::ostringstream event;
    event << "Flow became ";
    writeFlow(event, flow);
    event << " (was ";
    writeFlow(event, old);
    event << ")";
    simulation.recordEvent(event.str());
}

void setOptimum(Simulation& simulation, const SetOptimumRequest& request) {
    double& optimum = simulation.runSettings().QUORVEN_X0;
    readDouble(trimmed(request.text), optimum);
    // The logged value is read back from the settings after parsing.
    report(simulation.log()) << "SET_QUORV_XOPT = " << optimum << std::endl;
}

void carryOut(Simulation& simulation, const ScriptCommand& command, StepObserver& observer) {
    // The if constexpr chain is resolved for each alternative at compile time. An alternative that
    // matches no branch compiles to nothing.
    std::visit(
        [&](const auto& request) {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, IterateRequest>) {
                simulation.iterate(
                    request.count,
                    request.stochastic ? IterationMode::kStochastic : IterationMode::kDeterministic,
                    observer);
            } else if constexpr (std::is_same_v<Request, MutationRequest>) {
                mutationEvent(simulation, request, command.value);
            } else if constexpr (std::is_same_v<Request, TransferRequest>) {
                hgtEvent(simulation, request, command.value);
            } else if constexpr (std::is_same_v<Request, GeneLossRequest>) {
                geneLossEvent(simulation, request, command.value);
            } else if constexpr (std::is_same_v<Request, AddPhageRequest>) {
                addPhageEvent(simulation, request, command.value);
            } else if constexpr (std::is_same_v<Request, SetInflowRequest>) {
                setInflow(simulation, request);
            } else if constexpr (std::is_same_v<Request, SetFlowRequest>) {
                setFlow(simulation, request, command.line);
            } else if constexpr (std::is_same_v<Request, SetOptimumRequest>) {
                setOptimum(simulation, request);
            }
            // noteOrigins runs after each of the four genetic commands, whether or not the handler
            // returned early.
            if constexpr (std::is_same_v<Request, MutationRequest> ||
                          std::is_same_v<Request, TransferRequest> ||
                          std::is_same_v<Request, GeneLossRequest> ||
                          std::is_same_v<Request, AddPhageRequest>) {
                // A genotype these commands derive arises in the cell they name.
                simulation.noteOrigins(request.cell);
            }
        },
        command.request);
}

}  // namespace

void runCommand(Simulation& simulation, const ScriptCommand& command, StepObserver& observer) {
    Diagnostics& log = simulation.log();
    // Every command acts on the cells or records an event; a lattice that could not be built
    // leaves neither.
    if (!simulation.hasLattice()) {
        report(log) << command.keyword << " at line " << command.line.number
                    << ": there is no lattice to work on (command ignored)" << std::endl;
        return;
    }
    // Messages found while reading are written only once the lattice exists, and before the
    // command runs, so they come ahead of whatever the command logs.
    if (!command.messages.empty()) {
        log.write(command.messages);
    }
    // Only std::exception is caught. The log names the script line and its text, and the run goes
    // on with the next command.
    try {
        carryOut(simulation, command, observer);
    } catch (const std::exception& error) {
        report(log) << "Error at line " << command.line.number << " (" << command.line.text
                    << "): " << error.what() << " (the line is skipped)" << std::endl;
    }
}

}  // namespace microcosm

namespace microcosm {

void resumeCommand(Simulation& simulation, const ScriptCommand& command, StepObserver& observer,
                   std::size_t done) {
    const auto* request = std::get_if<IterateRequest>(&command.request);
    // runCommand handles a fresh start (done of zero), a command that is not an iteration, and a
    // simulation with no lattice. It also writes the command's messages and checks the lattice.
    if (done == 0 || request == nullptr || !simulation.hasLattice()) {
        runCommand(simulation, command, observer);
        return;
    }
    // done is passed on to iterate so that the count resumes past the iterations run before the
    // checkpoint. The command's messages are not written a second time.
    simulation.iterate(
        request->count,
        request->stochastic ? IterationMode::kStochastic : IterationMode::kDeterministic, observer,
        done);
}

}  // namespace microcosm
