#include "project/ca_file_aside.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr char kCaAsideEnding[] = ".damaged";
constexpr int kCaAsideMaxNames = 1000;

bool caAsideExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

} // namespace

bool keepUnreadableFileAside(const std::string& path, std::string* aside) {
    if (aside != nullptr) {
        aside->clear();
    }
    if (!caAsideExists(path)) {
        return true;
    }
    for (int n = 1; n <= kCaAsideMaxNames; ++n) {
        std::string name = path + kCaAsideEnding;
        if (n > 1) {
            name += "-" + std::to_string(n);
        }
        if (caAsideExists(name)) {
            continue;
        }
        if (std::rename(path.c_str(), name.c_str()) != 0) {
            return false;
        }
        if (aside != nullptr) {
            *aside = name;
        }
        return true;
    }
    return false;
}
