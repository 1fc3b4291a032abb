// What a resumed run cut off the end of "log.txt", kept until the resume is accepted.
#ifndef MICROCOSM_DRIVER_LOG_TAIL_H
#define MICROCOSM_DRIVER_LOG_TAIL_H

#include <cstdint>
#include <string>

namespace microcosm {

// What a run wrote to "log.txt" after the checkpoint it goes on from: cut off when the resume
// starts, and put back unless the resume is accepted, so that a refused resume leaves the log
// as it was.
class LogTail {
  public:
    LogTail() = default;
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;
    // Puts the end back unless keep() was called.
    ~LogTail();
    // Cuts the log at `path` back to `size` bytes, keeping what followed; false when it cannot.
    bool cut(const std::string& path, std::uintmax_t size);
    // The resume goes on: the cut stays.
    void keep() {
        path_.clear();
        tail_.clear();
    }

  private:
    std::string path_;
    std::uintmax_t size_ = 0;
    std::string tail_;
};

}  // namespace microcosm

#endif  // MICROCOSM_DRIVER_LOG_TAIL_H
