#include "sys/shell.h"

#include "utils/string.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace sys {

namespace {

constexpr int kMaxWideUnits = 512;

} // namespace

bool shellOpen(const char* utf8PathOrUrl) {
    if (utf8PathOrUrl == nullptr || utf8PathOrUrl[0] == 0 || utf8PathOrUrl[0] == '-') {
        return false;
    }
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(utf8PathOrUrl), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // The opener may hand over to a long-running program; it is reaped in the background instead of
    // being waited for here.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool shellOpenW(const char16_t* utf16PathOrUrl) {
    if (utf16PathOrUrl == nullptr || utf16PathOrUrl[0] == 0) {
        return false;
    }
    char text[kMaxWideUnits * 3 + 1];
    if (utils::utf16ToUtf8(utf16PathOrUrl, text, sizeof text) == 0) {
        return false;
    }
    return shellOpen(text);
}

} // namespace sys
