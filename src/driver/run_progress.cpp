/*
 * Counts iterations and population-cell steps and reports progress from step once schedule has
 * given a nonzero total. On an interactive terminal the line is rewritten in place at most every
 * 200 ms; otherwise a new line is printed at each tenth of the schedule. line shows the share done
 * and a time left taken from the average rate since construction.
 */
#include "driver/run_progress.h"

#include <cstdio>
#include <sstream>

namespace microcosm {

RunProgress::RunProgress(std::ostream& out, bool interactive, bool quiet)
    : out_(out),
      interactive_(interactive),
      quiet_(quiet),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_),
      cpuStart_(std::clock()) {}

void RunProgress::setupDone() {
    setupWall_ = wallSeconds();
    setupCpu_ = cpuSeconds();
    setupDone_ = true;
}

double RunProgress::wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double RunProgress::cpuSeconds() const {
    return static_cast<double>(std::clock() - cpuStart_) / CLOCKS_PER_SEC;
}

std::string RunProgress::line(int iteration) const {
    const double seconds = wallSeconds();
    const double rate = seconds > 0.0 ? static_cast<double>(done_) / seconds : 0.0;
    const double share =
        scheduled_ > 0 ? 100.0 * static_cast<double>(done_) / static_cast<double>(scheduled_) : 0.0;
    char text[200];
    std::snprintf(text, sizeof text, "command %zu of %zu, iteration %d, %.0f%%, %.1f it/s",
                  command_, commands_, iteration, share, rate);
    std::string result = text;
    if (rate > 0.0 && scheduled_ > done_) {
        // Remaining seconds are rounded: 300 iterations left at 2.5 it/s give 120 s, shown as
        // "2:00 left".
        const long left = static_cast<long>(static_cast<double>(scheduled_ - done_) / rate + 0.5);
        std::snprintf(text, sizeof text, ", %ld:%02ld left", left / 60, left % 60);
        result += text;
    }
    return result;
}

void RunProgress::step(int iteration, std::size_t populationCells) {
    ++done_;
    populationCellSteps_ += populationCells;
    if (quiet_ || scheduled_ == 0) {
        return;
    }
    if (interactive_) {
        const auto now = std::chrono::steady_clock::now();
        // The last scheduled iteration is always shown, however soon it follows the previous
        // update.
        if (now - lastShown_ < std::chrono::milliseconds(200) && done_ < scheduled_) {
            return;
        }
        lastShown_ = now;
        out_ << "\r" << line(iteration) << "\033[K" << std::flush;
        lineShown_ = true;
        return;
    }
    if (done_ * 10 >= nextTenth_ * scheduled_) {
        // Skips every tenth already reached, so one step prints at most one line. With 3
        // scheduled, the first step moves nextTenth_ from 1 to 4; the count stops at 11, after
        // which nothing more prints.
        while (done_ * 10 >= nextTenth_ * scheduled_ && nextTenth_ <= 10) {
            ++nextTenth_;
        }
        out_ << line(iteration) << "\n" << std::flush;
    }
}

void RunProgress::clearLine() {
    if (lineShown_) {
        out_ << "\r\033[K" << std::flush;
        lineShown_ = false;
    }
}

}  // namespace microcosm
