#include "support/glibc_locales.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gnu/libc-version.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// A fresh folder "<parent>/<prefix>XXXXXX"; empty when it could not be made.
fs::path makeUniqueFolder(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// Where compiled locales are kept. With KV_TEST_LOCALE_CACHE (a folder of the build tree) they are compiled
// once per C library version and shared by every test process; otherwise a private folder per process.
struct LocaleFolder {
    fs::path path;
    bool owned = false;
    LocaleFolder() {
#if defined(KV_TEST_LOCALE_CACHE)
        std::error_code error;
        const fs::path cache =
            fs::path(KV_TEST_LOCALE_CACHE) / (std::string("glibc-") + gnu_get_libc_version());
        fs::create_directories(cache, error);
        if (!error) {
            path = cache;
            return;
        }
#endif
        path = makeUniqueFolder(fs::temp_directory_path(), "kv-locales-");
        owned = true;
    }
    ~LocaleFolder() {
        if (owned) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
};

pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// True when the command ran to its end; its exit status is not looked at (localedef reports harmless
// warnings with it).
bool ranToTheEnd(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status);
}

bool isCompiled(const fs::path& locale) {
    return fs::exists(locale / "LC_TIME");
}

// Held while locales are compiled into the folder, so that test processes started together compile each
// locale once: the second waits for the first and then finds its locales there.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
        : fd_(open((folder / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            close(fd_); // releases the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Compiles the missing locales side by side in a scratch folder, then moves each finished one into place, so
// that a process never sees a half-written locale.
void compileMissing(const fs::path& folder, const std::vector<std::string>& names) {
    const FolderLock lock(folder);
    const fs::path scratch = makeUniqueFolder(folder, ".compiling-");
    if (scratch.empty()) {
        return;
    }
    std::vector<std::pair<std::string, pid_t>> running;
    for (const std::string& name : names) {
        if (!isCompiled(folder / (name + ".UTF-8"))) {
            const fs::path output = scratch / (name + ".UTF-8");
            running.emplace_back(name,
                                 spawn({"localedef", "-c", "-i", name, "-f", "UTF-8", output.string()}));
        }
    }
    for (const auto& [name, pid] : running) {
        std::error_code ignored;
        const fs::path output = scratch / (name + ".UTF-8");
        if (pid > 0 && ranToTheEnd(pid) && isCompiled(output)) {
            fs::rename(output, folder / (name + ".UTF-8"), ignored); // fails when another process was first
        }
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

} // namespace

bool installGlibcLocales(const std::vector<std::string>& names) {
    static LocaleFolder folder;
    if (folder.path.empty()) {
        return false;
    }
    compileMissing(folder.path, names);
    for (const std::string& name : names) {
        if (!isCompiled(folder.path / (name + ".UTF-8"))) {
            return false;
        }
    }
    return setenv("LOCPATH", folder.path.c_str(), 1) == 0;
}

} // namespace testing_support

#if defined(__SANITIZE_ADDRESS__)
// With LOCPATH set, glibc's setlocale builds its search path with argz and does not free it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}
#endif
