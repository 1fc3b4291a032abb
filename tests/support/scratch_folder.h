// A fresh temporary working folder for a test; the previous working folder is restored after.
#ifndef MICROCOSM_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define MICROCOSM_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>

namespace microcosm::testing {

class ScratchFolder {
  public:
    ScratchFolder() : previous_(boost::filesystem::current_path()) {
        path_ = boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("microcosm-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
        boost::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        boost::system::error_code ignored;
        boost::filesystem::current_path(previous_, ignored);
        boost::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const boost::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out((path_ / name).string(), std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in((path_ / name).string(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return boost::filesystem::exists(path_ / name); }

  private:
    boost::filesystem::path previous_;
    boost::filesystem::path path_;
};

}  // namespace microcosm::testing

#endif
