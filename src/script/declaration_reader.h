// The reader of the declaration block: the scratch it keeps while the block's lines come, and
// what it hands over at the end. Only the reader's own files (and their tests) include this.
#ifndef MICROCOSM_SCRIPT_DECLARATION_READER_H
#define MICROCOSM_SCRIPT_DECLARATION_READER_H

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "genetics/polymorph_population.h"
#include "metabolism/substrates_set.h"
#include "script/scenario.h"
#include "script/script_log.h"

namespace microcosm {

// The keywords of the declaration block itself.
std::vector<std::string> declareKeywordNames();
bool isDeclareKeyword(const std::string& keyword);
// SUBSTRATES, POPULATION, PHAGE_POPULATION and their synonyms.
bool opensBlock(const std::string& keyword);

class DeclarationReader {
  public:
    DeclarationReader(const std::vector<ScriptLine>& lines, ScriptLog& log, Diagnostics& console)
        : lines_(lines), log_(log), console_(console) {}
    DeclarationReader(const DeclarationReader&) = delete;
    DeclarationReader& operator=(const DeclarationReader&) = delete;

    // One line of the block; a block opened there is read to its end, leaving `lineIndex` on
    // its last line.
    void readLine(std::size_t& lineIndex);
    // A "NAME = VALUE" line that does not come from the script (--define); no block keyword.
    void readDefine(const ScriptLine& line);
    // Everything declared, into `scenario`. The distributions are read (and reported) only
    // when "end declare" was reached, as the lattice is built only then.
    void finish(bool declareClosed, Scenario& scenario);

    // Substrate blocks.
    void readSubstratesBlock(std::size_t& lineIndex);
    void readSubstanceBlock(std::size_t& lineIndex, char kind, std::vector<std::string>& names);
    // Population blocks.
    void readPopulationBlock(std::size_t& lineIndex);
    void readPhageBlock(std::size_t& lineIndex);

    const std::string& text(std::size_t lineIndex) const { return lines_[lineIndex].text; }
    const ScriptLine& line(std::size_t lineIndex) const { return lines_[lineIndex]; }
    // The line that the next messages are about.
    void at(std::size_t lineIndex) { log_.setLine(&lines_[lineIndex]); }
    std::size_t lineCount() const { return lines_.size(); }
    std::size_t populationCount() const { return populations.size(); }

    ScriptLog& log() { return log_; }
    Diagnostics& console() { return console_; }

    // The values read so far; the block files read and write them directly.
    Settings settings;
    int dimension = 3;
    std::array<int, 3> latticeSize{1, 1, 1};
    float volume = 0.0f;
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    std::vector<float> nsConcentrations;
    std::vector<float> ssConcentrations;
    SubstratesSet declaredSubstrates;
    unsigned int declaredMask = 0;
    bool substratesBlockUsed = false;
    // One entry per substance or population, aligned by position with what they describe.
    std::vector<std::string> nsDistributions;
    std::vector<std::string> ssDistributions;
    std::vector<std::string> populationDistributions;
    std::vector<std::string> populationNames;
    std::vector<std::shared_ptr<PolymorphPopulation>> populations;
    // The line each distribution entry was given on (by the entry's list and position), so
    // that what reading it at the end finds wrong is told at that line.
    std::map<std::pair<const std::vector<std::string>*, std::size_t>, std::size_t>
        distributionLines;
    // A POPULATION or PHAGE_POPULATION block was refused: its lines up to its end line are no
    // declarations, and unknown to the declaration block without a word.
    bool insideRefusedBlock = false;

    // A POPULATION block's population; false, with the community's three-line report, when
    // its genotype is declared already.
    bool declarePopulation(const PopulationGenome& genome, double size, float deathRate,
                           float flowRate, float productionConstant, float nsConsumptionConstant,
                           float ssConsumptionConstant, const std::string& increaserName);
    // A PHAGE_POPULATION block's phage; one of an identity declared already takes it in.
    void declarePhage(const GeneList& genes, double size);

  private:
    void addPopulation(std::shared_ptr<PolymorphPopulation> population);
    std::vector<std::vector<CellValueRecord>> parseCellValues(char kind) const;
    std::vector<GradientRecord> parseGradients(char kind) const;
    // The same genotype must not be declared twice, and phages of one identity are one
    // population: positions by identity, as a community keeps them.
    std::map<GenomeId, int> idIndex_;

    void atDistribution(const std::vector<std::string>& texts, std::size_t index) const;

    const std::vector<ScriptLine>& lines_;
    ScriptLog& log_;
    Diagnostics& console_;
};

}  // namespace microcosm

#endif
