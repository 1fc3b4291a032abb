/*
 * cut reads the bytes past a given size, truncates the file there and keeps those bytes. Unless
 * keep has cleared the path, the destructor truncates to that size again and appends them back.
 */
#include "driver/log_tail.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <utility>

namespace microcosm {

// The repeated resize drops whatever the resumed run appended after the cut, before the kept bytes
// are restored.
LogTail::~LogTail() {
    if (path_.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::resize_file(path_, size_, error);
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << tail_;
    out.close();
    if (error || !out) {
        std::cerr << "microcosm: can't put back the end of \"" << path_
                  << "\" as it was before the resume" << std::endl;
    }
}

bool LogTail::cut(const std::string& path, std::uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return false;
    }
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    if (error) {
        return false;
    }
    path_ = path;
    size_ = size;
    tail_ = std::move(tail);
    return true;
}

}  // namespace microcosm
