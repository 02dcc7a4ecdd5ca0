#include "file_system_watcher.h"

#include "inotify_events.h"

#include "utils/assert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

namespace io {

struct IOWatch {
    IOWatchListener listener;
    // Ends with '/'.
    std::string folder;
    int inotifyFd = -1;
    // Watch descriptor -> folder below `folder` ("" for the folder itself, else ending with '/').
    std::unordered_map<int, std::string> directories;
    std::atomic<int> inFlight{0};
    std::atomic<bool> stopping{false};
};

namespace {

constexpr std::uint32_t kDirectoryMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr int kMaxEventsPerWait = 16;

bool isSubdirectory(int directoryFd, const dirent* entry) {
    if (entry->d_type == DT_DIR) {
        return true;
    }
    if (entry->d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat status {};
    return fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void notify(IOWatch* watch, std::int32_t kind, const std::string& path) {
    if (watch->listener.callback == nullptr || watch->stopping.load()) {
        return;
    }
    IOChangeEvent event;
    event.kind = kind;
    event.path = path.c_str();
    watch->listener.callback(watch, watch->listener.context, event);
}

// Watches `relative` below the watch's folder and every folder inside it (symbolic links are not
// followed). With reportFiles, files already inside are reported as added: they may have appeared before
// the new folder was watched.
bool addTree(IOWatch* watch, const std::string& relative, bool reportFiles) {
    const std::string full = watch->folder + relative;
    const int descriptor = inotify_add_watch(watch->inotifyFd, full.c_str(), kDirectoryMask);
    if (descriptor < 0) {
        return false;
    }
    watch->directories[descriptor] = relative;

    DIR* directory = opendir(full.c_str());
    if (directory == nullptr) {
        return true;
    }
    while (const dirent* entry = readdir(directory)) {
        if (isDotEntry(entry->d_name)) {
            continue;
        }
        if (isSubdirectory(dirfd(directory), entry)) {
            addTree(watch, relative + entry->d_name + '/', reportFiles);
        } else if (reportFiles && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) {
            notify(watch, kIOChangeAdded, full + entry->d_name);
        }
    }
    closedir(directory);
    return true;
}

// A folder moved away keeps its kernel watches; they no longer describe paths below the watched folder.
void removeTree(IOWatch* watch, const std::string& relative) {
    for (auto it = watch->directories.begin(); it != watch->directories.end();) {
        if (it->second.compare(0, relative.size(), relative) == 0) {
            inotify_rm_watch(watch->inotifyFd, it->first);
            it = watch->directories.erase(it);
        } else {
            ++it;
        }
    }
}

std::int32_t changeKind(std::uint32_t mask) {
    if ((mask & IN_CREATE) != 0) {
        return kIOChangeAdded;
    }
    if ((mask & IN_DELETE) != 0) {
        return kIOChangeRemoved;
    }
    return kIOChangeModified;
}

void handleEvent(void* context, const InotifyEvent& event) {
    auto* watch = static_cast<IOWatch*>(context);
    if ((event.mask & IN_Q_OVERFLOW) != 0 || watch->stopping.load()) {
        return;
    }
    const auto found = watch->directories.find(event.watch);
    if (found == watch->directories.end()) {
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        watch->directories.erase(found);
        return;
    }
    if (event.name.empty()) {
        return;
    }
    const std::string relative = found->second + std::string(event.name);
    if ((event.mask & IN_ISDIR) != 0) {
        // Folders are followed so that changes inside them are seen; they are not reported themselves.
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            addTree(watch, relative + '/', true);
        } else if ((event.mask & IN_MOVED_FROM) != 0) {
            removeTree(watch, relative + '/');
        }
        return;
    }
    notify(watch, changeKind(event.mask), watch->folder + relative);
}

void destroyWatch(IOWatch* watch) {
    if (watch->inotifyFd >= 0) {
        close(watch->inotifyFd);
    }
    delete watch;
}

} // namespace

FileSystemWatcher::FileSystemWatcher() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ >= 0 && wakeFd_ >= 0) {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake);
    }
    thread_ = sys::createThread("foundation/io/IOFileSystemWatcher", &FileSystemWatcher::threadEntry, this);
}

FileSystemWatcher::~FileSystemWatcher() {
    running_.store(false);
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    sys::destroyThread(thread_);
    for (IOWatch* watch : watches_) {
        destroyWatch(watch);
    }
    watches_.clear();
    freeRetired();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    if (epollFd_ >= 0) {
        close(epollFd_);
    }
}

IOWatch* FileSystemWatcher::watch(const char* folderPath, const IOWatchListener& listener) {
    if (epollFd_ < 0 || wakeFd_ < 0 || folderPath == nullptr || folderPath[0] == 0) {
        return nullptr;
    }
    struct stat status {};
    if (stat(folderPath, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return nullptr;
    }

    auto* watch = new IOWatch;
    watch->listener = listener;
    watch->folder = folderPath;
    if (watch->folder.back() != '/') {
        watch->folder += '/';
    }
    watch->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->inotifyFd < 0 || !addTree(watch, std::string(), false)) {
        destroyWatch(watch);
        return nullptr;
    }

    sys::ScopedLock lock(mutex_);
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.ptr = watch;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, watch->inotifyFd, &readable) != 0) {
        destroyWatch(watch);
        return nullptr;
    }
    watches_.push_back(watch);
    return watch;
}

void FileSystemWatcher::unwatch(IOWatch* watch) {
    if (watch == nullptr) {
        return;
    }
    {
        sys::ScopedLock lock(mutex_);
        const auto found = std::find(watches_.begin(), watches_.end(), watch);
        KV_CHECK_MSG(found != watches_.end(), "unknown or already removed watch");
        watches_.erase(found);
        watch->stopping.store(true);
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, watch->inotifyFd, nullptr);
        if (isWatcherThread()) {
            retired_.push_back(watch);
            return;
        }
    }
    while (watch->inFlight.load() > 0) {
        sys::sleep(1);
    }
    destroyWatch(watch);
}

void FileSystemWatcher::threadEntry(void* self) {
    static_cast<FileSystemWatcher*>(self)->run();
}

bool FileSystemWatcher::isWatcherThread() const {
    return threadId_.load() == sys::currentThreadId();
}

void FileSystemWatcher::run() {
    threadId_.store(sys::currentThreadId());
    if (epollFd_ < 0 || wakeFd_ < 0) {
        return;
    }
    while (running_.load()) {
        epoll_event events[kMaxEventsPerWait];
        const int count = epoll_wait(epollFd_, events, kMaxEventsPerWait, -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < count; ++i) {
            auto* watch = static_cast<IOWatch*>(events[i].data.ptr);
            if (watch == nullptr) {
                std::uint64_t value = 0;
                [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &value, sizeof value);
                continue;
            }
            {
                // The pointer is only compared until the watch is known to be alive.
                sys::ScopedLock lock(mutex_);
                if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end() ||
                    watch->stopping.load()) {
                    continue;
                }
                watch->inFlight.fetch_add(1);
            }
            dispatch(watch);
            watch->inFlight.fetch_sub(1);
        }
        sys::ScopedLock lock(mutex_);
        freeRetired();
    }
}

void FileSystemWatcher::dispatch(IOWatch* watch) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t size = ::read(watch->inotifyFd, buffer, sizeof buffer);
        if (size <= 0) {
            return;
        }
        readInotifyEvents(buffer, static_cast<std::size_t>(size), handleEvent, watch);
        if (watch->stopping.load()) {
            return;
        }
    }
}

void FileSystemWatcher::freeRetired() {
    for (IOWatch* watch : retired_) {
        destroyWatch(watch);
    }
    retired_.clear();
}

} // namespace io
