// Captures what is written to std::cerr while alive.
#ifndef MICROCOSM_TESTS_SUPPORT_CERR_CAPTURE_H
#define MICROCOSM_TESTS_SUPPORT_CERR_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

namespace microcosm::testing {

// Redirects std::cerr into its own string buffer for its lifetime and puts the previous buffer
// back on destruction. Copying is deleted, so that restore happens only once.
class CerrCapture {
  public:
    // buffer_ is declared before previous_, so it already exists when its rdbuf is handed to
    // std::cerr.
    CerrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(previous_); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;

    std::string text() const { return buffer_.str(); }
    void clear() { buffer_.str(""); }

  private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

}  // namespace microcosm::testing

#endif
