#include "core/thread_shares.h"

#include <algorithm>
#include <cmath>

namespace microcosm {

namespace {

// The part of the way towards the runs of the last speeds that one rebalance goes: the time of
// one iteration's walk is a few milliseconds on a small lattice, where a preempted thread or a
// timer tick moves it by a tenth; a quarter of the way follows a lasting difference within a few
// iterations and moves little on one noisy one.
constexpr double kStep = 0.25;

// The fewest indices a claim takes, and how many claims a run is cut into at most: a claim is
// an atomic operation on a line the other threads may read, and the last claims of a walk are
// what the threads may still end apart by.
constexpr std::size_t kSmallestClaim = 8;
constexpr std::size_t kClaimsPerRun = 128;

}  // namespace

void ThreadShares::prepare(std::size_t count, std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    if (count == count_ && bounds_.size() == threads + 1) {
        return;
    }
    count_ = count;
    bounds_.assign(threads + 1, 0);
    for (std::size_t t = 0; t < threads; ++t) {
        bounds_[t + 1] = bounds_[t] + (count / threads + (t < count % threads ? 1 : 0));
    }
    busy_.assign(threads, Busy{});
    claims_ = std::make_unique<Claim[]>(threads);
    chunk_ = std::max(kSmallestClaim, count / (threads * kClaimsPerRun));
    claimsOpen_ = false;
}

void ThreadShares::openClaims() {
    const std::size_t threads = busy_.size();
    for (std::size_t t = 0; t < threads; ++t) {
        claims_[t].next.store(bounds_[t], std::memory_order_relaxed);
    }
    claimsOpen_ = threads > 1;
}

IndexRange ThreadShares::share(std::size_t count) const {
    const std::size_t threads = regionThreads();
    if (count != count_ || bounds_.size() != threads + 1) {
        return threadShare(count);
    }
    return run(regionThread());
}

void ThreadShares::addBusy(double seconds, std::size_t indices) {
    const std::size_t thread = regionThread();
    if (thread < busy_.size()) {
        busy_[thread].seconds += seconds;
        busy_[thread].indices += static_cast<double>(indices);
    }
}

void ThreadShares::rebalance() {
    const std::size_t threads = busy_.size();
    const bool measured =
        threads > 1 && count_ >= threads &&
        std::all_of(busy_.begin(), busy_.end(), [](const Busy& b) { return b.seconds > 0.0; });
    if (measured) {
        held_.resize(threads);
        speed_.resize(threads);
        double total = 0.0;
        for (std::size_t t = 0; t < threads; ++t) {
            held_[t] = static_cast<double>(bounds_[t + 1] - bounds_[t]);
            speed_[t] = busy_[t].indices / busy_[t].seconds;
            total += speed_[t];
        }
        if (total > 0.0 && std::isfinite(total)) {
            // Cumulative, so that the runs stay contiguous and cover every index; each keeps at
            // least one index, so that its speed is still measured.
            const auto count = static_cast<double>(count_);
            double end = 0.0;
            for (std::size_t t = 0; t + 1 < threads; ++t) {
                // A step of less than one index would be rounded away and leave a run short of
                // its target for good.
                const double gap = count * speed_[t] / total - held_[t];
                const double step = std::fabs(gap) < 1.0           ? 0.0
                                    : std::fabs(kStep * gap) < 1.0 ? std::copysign(1.0, gap)
                                                                   : kStep * gap;
                end += held_[t] + step;
                const auto lowest = bounds_[t] + 1;
                const std::size_t highest = count_ - (threads - t - 1);
                bounds_[t + 1] = std::clamp(
                    static_cast<std::size_t>(std::llround(std::max(end, 0.0))), lowest, highest);
                end = static_cast<double>(bounds_[t + 1]);
            }
        }
    }
    for (Busy& b : busy_) {
        b = Busy{};
    }
}

}  // namespace microcosm
