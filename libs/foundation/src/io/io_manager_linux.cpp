#include "io/io_manager_linux.h"

#include "file_system_watcher.h"
#include "path_enumerator_linux.h"
#include "sys/application_data_folder.h"
#include "user_dirs.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace io {

namespace {

constexpr const char* kMakerFolderName = "Varneth";
constexpr int kIoManagerMaxPathBytes = 4096;
constexpr std::size_t kCopyBlockSize = 128 * 1024;
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// ---- Folder discovery.

// A folder named in the user's user-dirs.dirs ("XDG_DOCUMENTS_DIR="$HOME/Documents""), else the default.
std::string xdgUserFolder(const std::string& configHome, const std::string& home, const char* key,
                          const char* defaultName) {
    const std::string fallback = home.empty() ? std::string() : home + '/' + defaultName;
    if (configHome.empty()) {
        return fallback;
    }
    std::FILE* file = std::fopen((configHome + "/user-dirs.dirs").c_str(), "re");
    if (file == nullptr) {
        return fallback;
    }
    // The file is a few hundred bytes; what lies beyond this is not read.
    std::string text(kMaxUserDirsBytes, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    const std::string named = findUserDir(text, key, home);
    return named.empty() ? fallback : named;
}

std::string programFolder() {
    std::vector<char> buffer(256);
    ssize_t charactersWritten = 0;
    for (;;) {
        charactersWritten = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (charactersWritten < 0 || static_cast<std::size_t>(charactersWritten) < buffer.size()) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    KV_CHECK(charactersWritten > 0);
    const std::string modulePath(buffer.data(), static_cast<std::size_t>(charactersWritten));
    const std::size_t idx = modulePath.rfind('/');
    KV_CHECK(idx != std::string::npos && idx < modulePath.length());
    return modulePath.substr(0, idx + 1);
}

std::string asciiLower(const char* text) {
    std::string result(text != nullptr ? text : "");
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string randomSuffix() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random ^= static_cast<std::uint64_t>(getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&random);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 0; i < 16; ++i) {
        text[static_cast<std::size_t>(i)] = digits[(random >> (i * 4)) & 0xF];
    }
    return text;
}

// ---- Path text helpers.

std::string lexicallyNormal(const std::string& absolute) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string name = absolute.substr(start, end - start);
        if (name == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& name : names) {
        result.push_back('/');
        result.append(name);
    }
    if (result.empty() || absolute.back() == '/') {
        result.push_back('/');
    }
    return result;
}

std::string withoutTrailingSlashes(const char* path) {
    std::string text(path != nullptr ? path : "");
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- File and tree operations.

void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    fsync(fd);
    close(fd);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies a regular file, replacing the target; with `sync` the copy reaches the disk before it returns.
// A failed copy removes what it wrote.
bool copyRegularFile(const char* from, const char* to, bool sync) {
    const int input = open(from, O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        return false;
    }
    struct stat source {};
    struct stat target {};
    // Copying a file onto itself would truncate it before reading it.
    if (fstat(input, &source) != 0 || !S_ISREG(source.st_mode) ||
        (stat(to, &target) == 0 && target.st_dev == source.st_dev && target.st_ino == source.st_ino)) {
        close(input);
        return false;
    }
    const int output = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, source.st_mode & 0777);
    if (output < 0) {
        close(input);
        return false;
    }
    std::vector<char> block(kCopyBlockSize);
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(input, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!writeAll(output, block.data(), static_cast<std::size_t>(got))) {
            copied = false;
            break;
        }
    }
    if (copied && sync) {
        copied = fsync(output) == 0;
    }
    copied = close(output) == 0 && copied;
    close(input);
    if (!copied) {
        unlink(to);
    }
    return copied;
}

// Removes `name` (a folder) below parentFd with everything in it. Symbolic links are removed, never
// followed, so the walk cannot leave the tree. Stops at the first failure.
bool deleteTreeAt(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(directory)) {
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = fstatat(fd, child, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        ok = isFolder ? deleteTreeAt(fd, child) : unlinkat(fd, child, 0) == 0;
        if (!ok) {
            break;
        }
    }
    closedir(directory);
    return ok && unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// Copies the folder tree `from` to the new folder `to`; symbolic links are copied as links.
bool copyTree(const std::string& from, const std::string& to) {
    struct stat folder {};
    if (stat(from.c_str(), &folder) != 0 || mkdir(to.c_str(), folder.st_mode & 07777) != 0) {
        return false;
    }
    DIR* directory = opendir(from.c_str());
    if (directory == nullptr) {
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(directory)) {
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) {
            continue;
        }
        const std::string source = from + '/' + child;
        const std::string target = to + '/' + child;
        struct stat status {};
        if (lstat(source.c_str(), &status) != 0) {
            ok = false;
        } else if (S_ISDIR(status.st_mode)) {
            ok = copyTree(source, target);
        } else if (S_ISREG(status.st_mode)) {
            ok = copyRegularFile(source.c_str(), target.c_str(), false);
        } else if (S_ISLNK(status.st_mode)) {
            char link[kIoManagerMaxPathBytes];
            const ssize_t length = readlink(source.c_str(), link, sizeof link - 1);
            ok = length >= 0;
            if (ok) {
                link[length] = 0;
                ok = symlink(link, target.c_str()) == 0;
            }
        }
        if (!ok) {
            break;
        }
    }
    closedir(directory);
    return ok;
}

} // namespace

IOManagerLinux::IOManagerLinux(utils::IHeap* heap, const char* productFolderName,
                               const char* productDisplayName, const IOManagerOverrides* overrides)
    : heap_(heap != nullptr ? heap : utils::defaultHeap()) {
    watcher_ = new FileSystemWatcher();

    const std::string home = sys::homeFolder();
    const std::string folderName = asciiLower(productFolderName);
    const std::string displayName = productDisplayName != nullptr ? productDisplayName : "";
    const std::string configHome = sys::xdgBaseFolder("XDG_CONFIG_HOME", home, ".config");
    const std::string dataHome = sys::xdgBaseFolder("XDG_DATA_HOME", home, ".local/share");

    utils::InlineString<255> resources;
    const char* resourcesPath = overrides != nullptr ? overrides->resourcesPath : nullptr;
    normalizePath(resourcesPath != nullptr ? resourcesPath : (programFolder() + "../data").c_str(),
                  resources);
    setLocation(kLocationResources, withoutTrailingSlashes(resources.c_str()).c_str());

    auto below = [](const std::string& base, const std::string& name) {
        return base.empty() ? std::string() : base + '/' + name;
    };
    const char* appData = overrides != nullptr ? overrides->applicationDataPath : nullptr;
    const char* localAppData = overrides != nullptr ? overrides->localApplicationDataPath : nullptr;
    setLocation(kLocationApplicationData,
                appData != nullptr ? appData : below(configHome, folderName).c_str());
    // Services below the IO manager build their default folders from this one.
    sys::setApplicationDataFolder(locations_[kLocationApplicationData].c_str());
    setLocation(kLocationLocalApplicationData,
                localAppData != nullptr ? localAppData : below(dataHome, folderName).c_str());
    setLocation(kLocationDocuments, below(xdgUserFolder(configHome, home, "XDG_DOCUMENTS_DIR", "Documents"),
                                          std::string(kMakerFolderName) + '/' +
                                              (productFolderName != nullptr ? productFolderName : ""))
                                        .c_str());
    setLocation(kLocationVideos,
                below(xdgUserFolder(configHome, home, "XDG_VIDEOS_DIR", "Videos"), displayName).c_str());
    setLocation(kLocationPictures,
                below(xdgUserFolder(configHome, home, "XDG_PICTURES_DIR", "Pictures"), displayName).c_str());

    // The program's own settings and data are for the user alone: their folders are made private, and
    // tightened when an earlier installation left them open. The folders the user sees keep their modes.
    for (const std::int32_t kind : {kLocationApplicationData, kLocationLocalApplicationData}) {
        if (!locations_[kind].empty()) {
            createPrivateDirectory(locations_[kind].c_str());
        }
    }
    for (const std::int32_t kind : {kLocationDocuments, kLocationVideos, kLocationPictures}) {
        if (!locations_[kind].empty()) {
            createDirectory(locations_[kind].c_str());
        }
    }
}

IOManagerLinux::~IOManagerLinux() {
    delete watcher_;
}

void IOManagerLinux::setLocation(std::int32_t kind, const char* path) {
    locations_[kind] = path;
    char16_t wide[kIoManagerMaxPathBytes];
    utils::utf8ToUtf16(path, wide, kIoManagerMaxPathBytes);
    locationsW_[kind] = wide;
}

const char16_t* IOManagerLinux::getLocationPathW(std::int32_t kind) const {
    return kind >= 0 && kind < kLocationCount ? locationsW_[kind].c_str() : nullptr;
}

const char* IOManagerLinux::getLocationPath(std::int32_t kind) const {
    return kind >= 0 && kind < kLocationCount ? locations_[kind].c_str() : nullptr;
}

bool IOManagerLinux::pathInLocationW(std::int32_t kind, const char16_t* relativePath,
                                     utils::WString& out) const {
    // A location the system did not report would turn the path into one below the root folder.
    if (kind < 0 || kind >= kLocationCount || locationsW_[kind].empty()) {
        return false;
    }
    out.assign(locationsW_[kind]);
    out.append(u'/');
    out.append(relativePath != nullptr ? relativePath : u"");
    return true;
}

bool IOManagerLinux::pathInLocation(std::int32_t kind, const char* relativePath, utils::String& out) const {
    if (kind < 0 || kind >= kLocationCount || locations_[kind].empty()) {
        return false;
    }
    out.assign(locations_[kind]);
    out.append('/');
    out.append(relativePath != nullptr ? relativePath : "");
    return true;
}

IOPathEnumerator* IOManagerLinux::createPathEnumerator(const char* folderPath) {
    return utils::createHeapObject<IOPathEnumeratorLinux>(heap_, folderPath);
}

void IOManagerLinux::destroyPathEnumerator(IOPathEnumerator* enumerator) {
    utils::destroyHeapObject(static_cast<IOPathEnumeratorLinux*>(enumerator));
}

bool IOManagerLinux::deleteFileAtPath(const char* path) {
    KV_PROFILE_ZONE("io::IOManagerLinux::deleteFileAtPath");
    return path != nullptr && unlink(path) == 0;
}

bool IOManagerLinux::copyFileAtPath(const char* from, const char* to) {
    KV_PROFILE_ZONE("io::IOManagerLinux::copyFileAtPath");
    return from != nullptr && to != nullptr && copyRegularFile(from, to, false);
}

bool IOManagerLinux::moveFileAtPath(const char* from, const char* to) {
    KV_PROFILE_ZONE("io::IOManagerLinux::moveFileAtPath");
    if (from == nullptr || to == nullptr) {
        return false;
    }
    const std::string target = withoutTrailingSlashes(to);
    if (rename(from, to) != 0) {
        if (errno != EXDEV) {
            return false;
        }
        // Across file systems: copy beside the target, then rename it into place, so that the target is
        // never seen half written.
        const std::string staging = parentOf(target) + "/.~mv" + randomSuffix();
        if (!copyRegularFile(from, staging.c_str(), true)) {
            return false;
        }
        if (rename(staging.c_str(), to) != 0) {
            unlink(staging.c_str());
            return false;
        }
        unlink(from);
    }
    syncFolder(parentOf(target));
    return true;
}

std::int32_t IOManagerLinux::createDirectory(const char* path) {
    if (path == nullptr || path[0] == 0) {
        return IOR_Failed;
    }
    utils::InlineString<255> normalized;
    normalizePath(path, normalized);
    const std::string folder = withoutTrailingSlashes(normalized.c_str());
    if (isDirectory(folder.c_str())) {
        return IOR_AlreadyExisting;
    }
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0777);
    }
    if (mkdir(folder.c_str(), 0777) == 0) {
        return IOR_Success;
    }
    return errno == EEXIST && isDirectory(folder.c_str()) ? IOR_AlreadyExisting : IOR_Failed;
}

std::int32_t IOManagerLinux::createPrivateDirectory(const char* path) {
    if (path == nullptr || path[0] == 0) {
        return IOR_Failed;
    }
    utils::InlineString<255> normalized;
    normalizePath(path, normalized);
    const std::string folder = withoutTrailingSlashes(normalized.c_str());
    // Missing parents are made private as well; those that exist are left as they are.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    const std::int32_t result = mkdir(folder.c_str(), 0700) == 0                 ? IOR_Success
                                : errno == EEXIST && isDirectory(folder.c_str()) ? IOR_AlreadyExisting
                                                                                 : IOR_Failed;
    if (result == IOR_Failed) {
        return result;
    }
    // Opened without following a link, so that the mode is set on this very folder and only if it is ours.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    const bool ours = fd >= 0 && fstat(fd, &status) == 0 && status.st_uid == geteuid();
    const bool narrowed = ours && ((status.st_mode & 077) == 0 || fchmod(fd, status.st_mode & 0700) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return narrowed ? result : IOR_Failed;
}

bool IOManagerLinux::isDirectory(const char* path) {
    struct stat status {};
    return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool IOManagerLinux::removeDirectory(const char* path) {
    return path != nullptr && rmdir(path) == 0;
}

bool IOManagerLinux::deleteDirectory(const char* path) {
    if (path == nullptr || path[0] == 0) {
        return false;
    }
    return deleteTreeAt(AT_FDCWD, withoutTrailingSlashes(path).c_str());
}

bool IOManagerLinux::copyDirectory(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || isDirectory(to) || !isDirectory(from)) {
        return false;
    }
    utils::InlineString<255> source;
    utils::InlineString<255> target;
    normalizePath(from, source);
    normalizePath(to, target);
    const std::string sourceFolder = withoutTrailingSlashes(source.c_str());
    const std::string targetFolder = withoutTrailingSlashes(target.c_str());
    // A copy into itself would never end.
    if (targetFolder.compare(0, sourceFolder.size() + 1, sourceFolder + '/') == 0) {
        return false;
    }
    createDirectory(parentOf(targetFolder).c_str());
    if (copyTree(sourceFolder, targetFolder)) {
        return true;
    }
    deleteTreeAt(AT_FDCWD, targetFolder.c_str());
    return false;
}

bool IOManagerLinux::moveDirectory(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return false;
    }
    utils::InlineString<255> source;
    utils::InlineString<255> target;
    normalizePath(from, source);
    normalizePath(to, target);
    const std::string sourceFolder = withoutTrailingSlashes(source.c_str());
    const std::string targetFolder = withoutTrailingSlashes(target.c_str());
    // A folder moves only to a place where it keeps its name.
    if (lastNameOf(sourceFolder) != lastNameOf(targetFolder) || !isDirectory(sourceFolder.c_str())) {
        return false;
    }
    if (sourceFolder == targetFolder) {
        return true;
    }
    createDirectory(parentOf(targetFolder).c_str());

    // An existing target is exchanged for the source in one step where the file system can, so that
    // whenever the program ends one of the two whole folders stands under the target's name; the old one,
    // now at the source's place, is deleted afterwards. Elsewhere it is set aside and deleted only once the
    // move has succeeded; a failed move puts it back.
    std::string backup;
    struct stat existing {};
    if (lstat(targetFolder.c_str(), &existing) == 0) {
        if (!S_ISDIR(existing.st_mode)) {
            return false;
        }
        if (renameat2(AT_FDCWD, sourceFolder.c_str(), AT_FDCWD, targetFolder.c_str(), RENAME_EXCHANGE) == 0) {
            deleteTreeAt(AT_FDCWD, sourceFolder.c_str());
            return true;
        }
        backup = parentOf(targetFolder) + "/.~old" + randomSuffix();
        if (rename(targetFolder.c_str(), backup.c_str()) != 0) {
            return false;
        }
    }

    bool moved = rename(sourceFolder.c_str(), targetFolder.c_str()) == 0;
    if (!moved && errno == EXDEV) {
        moved = copyTree(sourceFolder, targetFolder);
        if (moved) {
            deleteTreeAt(AT_FDCWD, sourceFolder.c_str());
        } else {
            deleteTreeAt(AT_FDCWD, targetFolder.c_str());
        }
    }

    if (!backup.empty()) {
        if (moved) {
            deleteTreeAt(AT_FDCWD, backup.c_str());
        } else {
            rename(backup.c_str(), targetFolder.c_str());
        }
    }
    return moved;
}

std::int64_t IOManagerLinux::freeDiskSpace(const char* path) {
    if (!isDirectory(path)) {
        return -1;
    }
    struct statvfs volume {};
    if (statvfs(path, &volume) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

IOWatch* IOManagerLinux::watchPath(const char* folderPath, const IOWatchListener& listener) {
    return watcher_->watch(folderPath, listener);
}

void IOManagerLinux::unwatchPath(IOWatch* watch) {
    watcher_->unwatch(watch);
}

void IOManagerLinux::normalizePath(const char* path, utils::String& out) {
    std::string text(path != nullptr ? path : "");
    if (text.empty() || text[0] != '/') {
        char cwd[kIoManagerMaxPathBytes];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            out.assign(path != nullptr ? path : "");
            return;
        }
        text = std::string(cwd) + '/' + text;
    }
    out.assign(lexicallyNormal(text).c_str());
}

void IOManagerLinux::normalizePathW(const char16_t* path, utils::WString& out) {
    char narrow[kIoManagerMaxPathBytes];
    if (utils::utf16ToUtf8(path != nullptr ? path : u"", narrow, kIoManagerMaxPathBytes) == 0 &&
        path != nullptr && path[0] != 0) {
        out.assign(path);
        return;
    }
    utils::InlineString<255> normalized;
    normalizePath(narrow, normalized);
    char16_t wide[kIoManagerMaxPathBytes];
    utils::utf8ToUtf16(normalized.c_str(), wide, kIoManagerMaxPathBytes);
    out.assign(wide);
}

} // namespace io
