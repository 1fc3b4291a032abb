// Genetic events at a named cell: the four script commands and the two stochastic procedures.
#ifndef MICROCOSM_GENETICS_GENETIC_EVENTS_H
#define MICROCOSM_GENETICS_GENETIC_EVENTS_H

#include <cstddef>
#include <string>

namespace microcosm {

class ECProcessor3D;

// Each takes the command's value text as written in the script.
void mutationEvent(ECProcessor3D& processor, const std::string& value);
void hgtEvent(ECProcessor3D& processor, const std::string& value);
void geneLossEvent(ECProcessor3D& processor, const std::string& value);
void addPhageEvent(ECProcessor3D& processor, const std::string& value);

// Stochastic horizontal gene transfer (SHGT) and gene loss (SGL) in one cell, 0-based.
void stochasticTransfer(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z);
void stochasticGeneLoss(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z);

// The scaled beta draw and the beta variate, drawing from the run's random source.
float scaledBetaDraw(ECProcessor3D& processor, float mean, float dispersion, float lower,
                     float upper);
float betaVariate(ECProcessor3D& processor, float alpha, float beta);

}  // namespace microcosm

#endif
