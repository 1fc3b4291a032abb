// The failures of strategies in a run: a strategy that throws, or a growth function that gives a
// size that is not a finite non-negative number. The run goes on without the failed result, so
// the failures are kept for whoever must tell that the run did not go as written.
#ifndef MICROCOSM_METABOLISM_STRATEGY_FAULTS_H
#define MICROCOSM_METABOLISM_STRATEGY_FAULTS_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace microcosm {

enum class StrategyKind { kTrophic, kSynthesis };

// One failed call of a strategy.
struct StrategyFault {
    StrategyKind kind = StrategyKind::kTrophic;
    std::string strategy;  // the registered name
    std::string problem;   // what it threw, or the size it gave
};

class StrategyFaults {
  public:
    // Counts the failure; true when it is the strategy's first, the one to report.
    bool record(const StrategyFault& fault) {
        ++count_;
        if (std::find(strategies_.begin(), strategies_.end(), fault.strategy) !=
            strategies_.end()) {
            return false;
        }
        strategies_.push_back(fault.strategy);
        return true;
    }
    bool empty() const { return count_ == 0; }
    // Every failed call.
    std::size_t count() const { return count_; }
    // The names of the strategies that failed, in the order of their first failure.
    const std::vector<std::string>& strategies() const { return strategies_; }
    // As saved in a checkpoint.
    static StrategyFaults restored(std::size_t count, std::vector<std::string> strategies) {
        StrategyFaults faults;
        faults.count_ = count;
        faults.strategies_ = std::move(strategies);
        return faults;
    }

  private:
    std::size_t count_ = 0;
    std::vector<std::string> strategies_;
};

}  // namespace microcosm

#endif
