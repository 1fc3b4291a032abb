// The substrate pool of one cell (and the declared template every cell copies).
#ifndef MICROCOSM_METABOLISM_SUBSTRATES_SET_H
#define MICROCOSM_METABOLISM_SUBSTRATES_SET_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"

namespace microcosm {

class SubstratesSet {
  public:
    SubstratesSet() = default;
    SubstratesSet(std::int32_t nsCount, std::vector<float> nsConcentrations, std::int32_t ssCount,
                  std::vector<float> ssConcentrations, float volume);
    // Missing or empty names get the defaults N1, N2, ... and S1, S2, ...
    SubstratesSet(std::int32_t nsCount, std::vector<float> nsConcentrations, std::int32_t ssCount,
                  std::vector<float> ssConcentrations, float volume,
                  const std::vector<std::string>& nsNames, const std::vector<std::string>& ssNames);

    // Refuses, with a warning, a bad index, a negative amount and a pool without a proper volume.
    void addSpecificMolecules(std::int32_t index, double molecules, Diagnostics& diagnostics);

    std::int32_t getNsCount() const { return nsCount; }
    std::int32_t getSsCount() const { return ssCount; }
    std::vector<float>& nsConcentrationsRef() { return nsConcentrations; }
    std::vector<float>& ssConcentrationsRef() { return ssConcentrations; }
    const std::vector<float>& getNsConcentrations() const { return nsConcentrations; }
    const std::vector<float>& getSsConcentrations() const { return ssConcentrations; }
    float getVolume() const { return volume; }
    void setVolume(float value) { volume = value; }
    const std::vector<std::string>& getNsNames() const { return names().nsNames; }
    const std::vector<std::string>& getSsNames() const { return names().ssNames; }
    const std::map<std::string, std::int32_t>& getNsIndexByName() const {
        return names().nsIndexByName;
    }
    const std::map<std::string, std::int32_t>& getSsIndexByName() const {
        return names().ssIndexByName;
    }

  private:
    // The names never change once given, and every cell's pool is a copy of the declared one:
    // the copies share one list of names instead of holding a few hundred bytes of them per cell.
    struct Names {
        std::map<std::string, std::int32_t> nsIndexByName;
        std::map<std::string, std::int32_t> ssIndexByName;
        std::vector<std::string> nsNames;
        std::vector<std::string> ssNames;
    };
    const Names& names() const;

    std::int32_t nsCount = 0;
    std::int32_t ssCount = 0;
    std::shared_ptr<const Names> names_;
    std::vector<float> nsConcentrations;
    std::vector<float> ssConcentrations;
    float volume = 0.0f;
};

}  // namespace microcosm

#endif
