// The recorder on a built simulation: one record of every cell, and the write-out of a period of
// 100 records (the text files and "results.nc"), on the benchmark box and on a 64,000-cell box,
// with one thread and two.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "core/diagnostics.h"
#include "dynamics/simulation.h"
#include "history/ec_history.h"
#include "history/output_folder.h"
#include "script/scenario_reader.h"

namespace microcosm {
namespace {

constexpr int kPeriod = 100;

std::string boxScript(int x, int y, int z) {
    std::ostringstream text;
    text << "declare\nDIMENSION = 3D: " << x << 'x' << y << 'x' << z << R"(
VOLUME = 2000
NONSPECIFIC = 2
SPECIFIC = 1
SUBSTRATES_NS = 2, 1
SUBSTRATES_SS = 0.1
INFLOW_NS = 2, 1
FLOW = (0.02, 0.01, 0)
DIFR = 0.01
POPULATION = 1
SIZE = 2e10
INCREASER = SYMBIOTIC
GENE_N = 1; allele_values: 20, 40; allele_concentrations: 0.5, 0.5
GENE_S = 1; allele_values: 30; allele_concentrations: 1
end pop
POPULATION = 2
SIZE = 2e10
INCREASER = LIEBIG
GENE_N = 2; allele_values: 1, 5; allele_concentrations: 0.7, 0.3
GENE_P = 1; allele_values: 0.5; allele_concentrations: 1
end pop
POPULATION = 3
SIZE = 1e10
INCREASER = INHIBITORY
GENE_N = 1; allele_values: 10; allele_concentrations: 1
GENE_S = 1; allele_values: 1; allele_concentrations: 1
end pop
POPULATION = 4
SIZE = 1e10
INCREASER = RUBEL_P
GENE_N = 1; allele_values: 10; allele_concentrations: 1
GENE_N = 2; allele_values: 15; allele_concentrations: 1
GENE_S = 1; allele_values: 20; allele_concentrations: 1
end pop
end declare
)";
    return text.str();
}

// Bytes the program holds on the heap now.
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Counts nothing, so that only the recorder is timed.
class NoSteps final : public StepObserver {
  public:
    void writeOut(Simulation&) override {}
    void record(const Simulation&) override {}
};

void recordPeriods(benchmark::State& state, bool cellFiles) {
    const int x = static_cast<int>(state.range(0));
    const int y = static_cast<int>(state.range(1));
    const int z = static_cast<int>(state.range(2));
    SilentDiagnostics log;
    const Scenario scenario = readScenario(splitScriptLines(boxScript(x, y, z)), log, log);
    Simulation simulation(scenario, 1, log);
    // A few steps, so that the cells differ as in a run.
    NoSteps none;
    simulation.iterate(3, IterationMode::kDeterministic, none);
    const std::filesystem::path folderPath =
        std::filesystem::temp_directory_path() / "microcosm_history_bench";
    std::filesystem::remove_all(folderPath);
    std::filesystem::create_directories(folderPath);
    OutputFolder folder(folderPath);
    HistoryOptions options;
    options.cellFiles = cellFiles;
    std::ostringstream silenced;
    std::streambuf* terminal = std::cout.rdbuf(silenced.rdbuf());
    const double heapBefore = heapBytes();
    double heapMost = 0.0;
    {
        ECHistory3D history(simulation, log, folder, options);
        history.setThreadCount(static_cast<int>(state.range(3)));
        for (auto _ : state) {
            for (int k = 0; k < kPeriod; ++k) {
                history.record(simulation);
            }
            // The buffers are fullest before the write-out; the library's caches are kept.
            heapMost = std::max(heapMost, heapBytes() - heapBefore);
            history.writeOut(simulation);
            silenced.str({});
        }
        history.closeResultsFile();
    }
    std::cout.rdbuf(terminal);
    const double cellRecords = static_cast<double>(kPeriod) * x * y * z;
    state.counters["history_bytes_per_cell"] = heapMost / (x * y * z);
    state.counters["per_cell_record"] = benchmark::Counter(
        cellRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(folderPath);
}

void BM_RecordPeriodWithCellFiles(benchmark::State& state) {
    recordPeriods(state, true);
}
void BM_RecordPeriodWithoutCellFiles(benchmark::State& state) {
    recordPeriods(state, false);
}

// Arguments: the lattice's x, y, z and the recorder's threads.
BENCHMARK(BM_RecordPeriodWithCellFiles)
    ->Args({20, 20, 5, 1})
    ->Args({20, 20, 5, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RecordPeriodWithoutCellFiles)
    ->Args({20, 20, 5, 1})
    ->Args({20, 20, 5, 2})
    ->Args({40, 40, 40, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace microcosm
