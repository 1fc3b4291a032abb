// A fresh temporary working folder for a test; the previous working folder is restored after.
#ifndef MICROCOSM_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define MICROCOSM_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace microcosm::testing {

class ScratchFolder {
  public:
    ScratchFolder() : previous_(std::filesystem::current_path()) {
        // mkdtemp picks the name and creates the folder in one step, so parallel test
        // processes never share one.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "microcosm-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("can't create a scratch folder from " + pattern);
        }
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace microcosm::testing

#endif
