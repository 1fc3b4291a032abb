/*
 * Turns the records of the growth check into text for the log and the check summary. number and
 * percent format values and rates, limitText picks the wording for the factor that limits a
 * population, and growthLine and shrinkWarning each build one line from a PopulationGrowth.
 * growthReport joins a header, one indented line per population and then a warning line for each
 * population that shrinks everywhere. An empty list gives an empty string with no header.
 */
#include "driver/growth_report.h"

#include <cmath>
#include <sstream>

namespace microcosm {

namespace {

// precision without std::fixed counts significant digits and drops trailing zeros: number(0.49999,
// 3) gives "0.5", and number(1234.5, 3) gives "1.23e+03".
std::string number(double value, int digits) {
    std::ostringstream out;
    out.precision(digits);
    out << value;
    return out.str();
}

// Two significant digits, whole numbers from 100 % on.
std::string percent(double rate, bool sign) {
    // Rounding residues (and a negative zero) are no change at all.
    const double value = std::fabs(rate) < 1e-12 ? 0.0 : rate * 100.0;
    std::ostringstream out;
    // Negative values print their own minus sign, so only zero and positive values get a '+': a
    // rate of 0.02134 gives "+2.1 %" and -0.01 gives "-1 %".
    if (sign && value >= 0.0) {
        out << '+';
    }
    // The test is on the magnitude, so large losses also switch to whole numbers: 1.234 gives
    // "+123 %" and -1.5 gives "-150 %".
    if (std::fabs(value) >= 100.0) {
        out.setf(std::ios::fixed);
        out.precision(0);
    } else {
        out.precision(2);
    }
    out << value << " %";
    return out.str();
}

std::string perStep(double rate) {
    return percent(rate, true) + " per step";
}

// The substrate index is 0-based and printed from 1. With a holding value the text gives the level
// that keeps the size. Otherwise it gives the net rate with more (raise) or less substrate:
// substrate 0 at 0.5, holding 2 and raise give "nonspecific substrate 1 (concentration 0.5, needs
// about 2 to hold its size)".
std::string substrateText(const GrowthLimit& limit) {
    const bool nonspecific = limit.factor == GrowthFactor::kNonspecific;
    std::string text = std::string(nonspecific ? "nonspecific" : "specific") + " substrate " +
                       std::to_string(limit.substrate + 1) + " (concentration " +
                       number(limit.value, 3);
    // A specific substrate is made and washed out in the cell; the value found is one kept up.
    const std::string kept = nonspecific ? "" : " kept up";
    if (limit.holding) {
        text += limit.raise
                    ? ", needs about " + number(*limit.holding, 3) + kept + " to hold its size"
                    : ", inhibits: holds its size below about " + number(*limit.holding, 3) + kept;
    } else {
        text += std::string(limit.raise ? "; with more: " : "; with less: ") +
                perStep(limit.relaxedRate);
    }
    return text + ")";
}

// The same pattern for scaled parameters: `what` names the quantity, `name` is printed before the
// value, and `relaxed` labels the rate shown when there is no holding value.
std::string scaledText(const GrowthLimit& limit, const std::string& what, const std::string& name,
                       const std::string& relaxed) {
    std::string text = what + " (" + name + " " + number(limit.value, 3);
    if (limit.holding) {
        text += std::string(limit.raise ? ", holds its size from about "
                                        : ", holds its size below about ") +
                number(*limit.holding, 3);
    } else {
        text += "; " + relaxed + ": " + perStep(limit.relaxedRate);
    }
    return text + ")";
}

// kNone, and any value that no case returns for, fall through to "no single factor".
std::string limitText(const GrowthLimit& limit) {
    switch (limit.factor) {
        case GrowthFactor::kNonspecific:
        case GrowthFactor::kSpecific:
            return substrateText(limit);
        case GrowthFactor::kConsumptionNs:
            return scaledText(limit, "the consumption constant", "CCONS_NSP",
                              limit.raise ? "a larger one" : "a smaller one");
        case GrowthFactor::kConsumptionSs:
            return scaledText(limit, "the consumption constant", "CCONS_SP",
                              limit.raise ? "a larger one" : "a smaller one");
        case GrowthFactor::kVolume:
            return scaledText(limit, "the occupied-volume scale", "VOLUME", "a larger VOLUME");
        case GrowthFactor::kDeath:
            return scaledText(limit, "death", "K_DEATH", "without death");
        case GrowthFactor::kFlow:
            return scaledText(limit, "flow", "FLOW", "without flow");
        case GrowthFactor::kNeighbours:
            return "its share of the cell (alone: " + perStep(limit.relaxedRate) + ")";
        case GrowthFactor::kTooFew:
            return "its size (" + number(limit.value, 3) +
                   "; fewer than 10 individuals do not grow)";
        case GrowthFactor::kNone:
            break;
    }
    return "no single factor";
}

std::string cellsText(std::size_t count) {
    return std::to_string(count) + " starting cell" + (count == 1 ? "" : "s");
}

}  // namespace

std::string populationLabel(const PopulationGrowth& growth) {
    std::string label = "P" + std::to_string(growth.population + 1);
    // The population index is 0-based, and a name equal to the label, such as "P1" for population
    // 0, is not printed twice.
    if (!growth.name.empty() && growth.name != label) {
        label += " " + growth.name;
    }
    return label;
}

std::string growthLine(const PopulationGrowth& growth) {
    const std::string label = populationLabel(growth);
    if (growth.startingCells == 0) {
        return label + ": in no cell at the start";
    }
    // Death and wash-out are losses stored as positive fractions and are negated for display, so a
    // death of 0.01 shows as "-1 %".
    std::string line = label + ": " + perStep(growth.median) + " = growth " +
                       percent(growth.gross, true) + ", death " + percent(-growth.death, true) +
                       ", wash-out " + percent(-growth.washout, true) + " (";
    const std::string lowest = percent(growth.lowest, true);
    const std::string highest = percent(growth.highest, true);
    // The comparison is on the printed text, so a range whose ends round to the same figures
    // collapses to "in all N starting cells".
    if (growth.startingCells > 1 && lowest == highest) {
        line += "in all " + cellsText(growth.startingCells);
    } else if (growth.startingCells > 1) {
        line += "median; " + lowest + " to " + highest + " over " + cellsText(growth.startingCells);
    } else {
        line += "1 starting cell";
    }
    line += "; first step " + percent(growth.firstStep, true) + "); limited by " +
            limitText(growth.limit);
    return line;
}

std::string shrinkWarning(const PopulationGrowth& growth) {
    const std::string where = growth.startingCells == 1
                                  ? "in its starting cell"
                                  : "in all " + cellsText(growth.startingCells);
    // The median is negative here and is printed negated, without a sign: a median of -0.041 reads
    // "shrinks 4.1 %".
    return populationLabel(growth) + ": shrinks " + percent(-growth.median, false) + " per step " +
           where + ", even alone; limited by " + limitText(growth.limit);
}

std::string growthReport(const std::vector<PopulationGrowth>& growth) {
    if (growth.empty()) {
        return {};
    }
    std::string text =
        "Growth check (each starting cell stepped alone, with its wash-out; net change per "
        "step once the uptake record has settled):\n";
    for (const PopulationGrowth& population : growth) {
        text += "  " + growthLine(population) + "\n";
    }
    // A second pass, so that every warning comes after all the population lines.
    for (const PopulationGrowth& population : growth) {
        if (population.shrinksEverywhere()) {
            text += "Warning! growth: " + shrinkWarning(population) + "\n";
        }
    }
    return text;
}

}  // namespace microcosm
