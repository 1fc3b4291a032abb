// The flow text shared by FLOW in the declaration block and by SET_FLOW.
#ifndef MICROCOSM_SCRIPT_FLOW_TEXT_H
#define MICROCOSM_SCRIPT_FLOW_TEXT_H

#include <array>
#include <string>

namespace microcosm {

enum class FlowTextStatus { kOk, kBadCount, kNotANumber, kNotFinite };

struct FlowTextResult {
    FlowTextStatus status = FlowTextStatus::kOk;
    std::string badPiece;  // the piece that is not a number, or not a finite one
};

// Reads "f", "(fx, fy)" or "(fx, fy, fz)" strictly into `flow`; on any failure `flow` is
// left unchanged.
FlowTextResult parseFlowText(const std::string& value, std::array<float, 3>& flow);

}  // namespace microcosm

#endif
