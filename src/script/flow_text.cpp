/*
 * Parses a flow value that is either one bare number or a parenthesised list of two or three
 * comma-separated numbers. It writes them over the leading components of `flow` only when every
 * piece reads as a finite number, and otherwise returns the failing status with the trimmed
 * offending piece.
 */
#include "script/flow_text.h"

#include <cmath>
#include <optional>
#include <vector>

#include "script/text.h"

namespace microcosm {

FlowTextResult parseFlowText(const std::string& value, std::array<float, 3>& flow) {
    FlowTextResult result;
    std::vector<std::string> pieces;
    if (!containsChar(value, '(')) {
        pieces.push_back(value);
    } else {
        pieces = splitAny(withoutChars(value, "()"), ",");
        if (pieces.size() != 2 && pieces.size() != 3) {
            result.status = FlowTextStatus::kBadCount;
            return result;
        }
    }
    // Pieces are read into a copy, so a bad later piece leaves `flow` as it was. Only the leading
    // components are overwritten: "(1, 2)" on {5, 6, 7} gives {1, 2, 7}, and "3" gives {3, 6, 7}.
    std::array<float, 3> read = flow;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        std::optional<float> number = strictFloat(pieces[k]);
        if (!number) {
            result.status = FlowTextStatus::kNotANumber;
            result.badPiece = trimmed(pieces[k]);
            return result;
        }
        if (!std::isfinite(*number)) {
            result.status = FlowTextStatus::kNotFinite;
            result.badPiece = trimmed(pieces[k]);
            return result;
        }
        read[k] = *number;
    }
    flow = read;
    return result;
}

}  // namespace microcosm
