#include "genetics/genetic_events.h"

namespace microcosm {

void mutationEvent(ECProcessor3D&, const std::string&) {}
void hgtEvent(ECProcessor3D&, const std::string&) {}
void geneLossEvent(ECProcessor3D&, const std::string&) {}
void addPhageEvent(ECProcessor3D&, const std::string&) {}
void stochasticTransfer(ECProcessor3D&, std::size_t, std::size_t, std::size_t) {}
void stochasticGeneLoss(ECProcessor3D&, std::size_t, std::size_t, std::size_t) {}
float scaledBetaDraw(ECProcessor3D&, float mean, float, float, float) { return mean; }
float betaVariate(ECProcessor3D&, float, float) { return 0.5f; }

}  // namespace microcosm
