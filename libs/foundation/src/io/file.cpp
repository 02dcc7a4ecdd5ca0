#include "io/file.h"

#include "utils/string.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace io {

namespace {

constexpr int kFileMaxPathBytes = 4096;
constexpr int kMaxModeBytes = 16;

} // namespace

std::FILE* fileOpen(const char* utf8Path, const char* mode) {
    if (utf8Path == nullptr || mode == nullptr) {
        return nullptr;
    }
    // "e" keeps the descriptor out of programs this process starts (the shell opener, helpers).
    char modeWithCloseOnExec[kMaxModeBytes + 2];
    const int copied = utils::copyString(modeWithCloseOnExec, kMaxModeBytes, mode);
    if (std::strchr(modeWithCloseOnExec, 'e') == nullptr) {
        modeWithCloseOnExec[copied] = 'e';
        modeWithCloseOnExec[copied + 1] = 0;
    }
    return std::fopen(utf8Path, modeWithCloseOnExec);
}

std::FILE* fileOpenW(const char16_t* utf16Path, const char16_t* mode) {
    if (utf16Path == nullptr || mode == nullptr) {
        return nullptr;
    }
    char path[kFileMaxPathBytes];
    char narrowMode[kMaxModeBytes];
    if (utils::utf16ToUtf8(utf16Path, path, kFileMaxPathBytes) == 0 && utf16Path[0] != 0) {
        return nullptr;
    }
    if (utils::utf16ToUtf8(mode, narrowMode, kMaxModeBytes) == 0) {
        return nullptr;
    }
    return fileOpen(path, narrowMode);
}

int fileSeek(std::FILE* file, std::int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 2 ? SEEK_END : SEEK_CUR;
    return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

std::int64_t fileTell(std::FILE* file) {
    return static_cast<std::int64_t>(ftello(file));
}

std::int64_t fileSize(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(status.st_size);
}

void fileCreateSized(const char* utf8Path, std::uint64_t size) {
    std::FILE* file = fileOpen(utf8Path, "w");
    if (file == nullptr) {
        return;
    }
    // A failed resize leaves the file empty; like a failed open it is not reported.
    [[maybe_unused]] const int resized = ftruncate(fileno(file), static_cast<off_t>(size));
    std::fclose(file);
}

} // namespace io
