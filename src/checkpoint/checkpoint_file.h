// Checkpoint files: a short header (a magic text, the format version, the length and the CRC-32
// of what follows), then the checkpoint serialised with cereal's portable binary archive.
// Written under a temporary name, synchronised and renamed, so that a checkpoint that is cut
// short by a crash never takes the place of a good one.
#ifndef MICROCOSM_CHECKPOINT_CHECKPOINT_FILE_H
#define MICROCOSM_CHECKPOINT_CHECKPOINT_FILE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checkpoint/checkpoint.h"

namespace microcosm {

// Raised by every change of what a checkpoint holds or how.
constexpr std::uint32_t kCheckpointFormat = 4;

// "checkpoint-0000001234.mcp" for iteration 1234.
std::string checkpointFileName(std::uint64_t iteration);

// The bytes of a checkpoint file: the header, then the serialised checkpoint.
std::string checkpointBytes(const Checkpoint& checkpoint);

// Writes the checkpoint as `folder`/checkpointFileName(iteration), with a copy of `results`
// (the run's "results.nc", unless empty) beside it whose length and CRC-32 go into
// `checkpoint.results`, then removes the older checkpoints of the folder but one, with their
// copies. False, with `error`, when it could not be written (an earlier checkpoint is then left
// as it was).
bool writeCheckpoint(Checkpoint& checkpoint, const std::filesystem::path& folder,
                     std::uint64_t iteration, std::filesystem::path& written, std::string& error,
                     const std::filesystem::path& results = {});

// Reads and checks a checkpoint file; nothing, with `error` naming the file and what is wrong,
// for a file that is missing, damaged, cut short or of another format.
std::optional<Checkpoint> readCheckpoint(const std::filesystem::path& path, std::string& error);

// The checkpoints of a folder, oldest first (temporary files of an interrupted write are not
// among them).
std::vector<std::filesystem::path> checkpointsIn(const std::filesystem::path& folder);

// Removes every checkpoint of the folder, with the copies of "results.nc" (a new run starting
// there).
void removeCheckpoints(const std::filesystem::path& folder);

}  // namespace microcosm

#endif
