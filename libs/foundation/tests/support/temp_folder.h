#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testing_support {

// The folder every TempFolder of this test process lives in: "kv-test-XXXXXX" in the temporary folder,
// removed with everything in it when the process that made it exits. A death test runs in a child process
// that never reaches its destructors (it may re-run the whole test first); the child finds the root in
// KV_TEST_TEMP_ROOT and creates its folders there, so they go with the parent's root.
inline const std::string& testTempRoot() {
    static const pid_t owner = ::getpid();
    static bool created = false;
    static const std::string root = [] {
        const char* inherited = std::getenv("KV_TEST_TEMP_ROOT");
        if (inherited != nullptr && inherited[0] == '/' && std::filesystem::is_directory(inherited)) {
            return std::string(inherited);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        ::setenv("KV_TEST_TEMP_ROOT", pattern.c_str(), 1);
        created = true;
        return pattern;
    }();
    // Registered once the root exists, so that it runs before the root's own destructor.
    static const bool removedAtExit = created && std::atexit([] {
                                                     // A forked child that calls exit() must not take the
                                                     // folder from under its parent.
                                                     if (::getpid() == owner) {
                                                         std::error_code ignored;
                                                         std::filesystem::remove_all(root, ignored);
                                                     }
                                                 }) == 0;
    (void)removedAtExit;
    return root;
}

// A fresh folder below the test process's root, removed with its contents at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = testTempRoot() + "/XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + '/' + relative; }

private:
    std::string path_;
};

inline void writeTextFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

inline std::string readTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace testing_support
