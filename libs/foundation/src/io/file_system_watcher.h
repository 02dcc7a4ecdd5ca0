#pragma once

#include "io/io_manager.h"
#include "sys/mutex.h"
#include "sys/thread.h"

#include <atomic>
#include <vector>

namespace io {

// Watches folder trees with inotify on one thread, "foundation/io/IOFileSystemWatcher". Each watch has its
// own inotify instance (the kernel shares one watch per folder inside an instance, so overlapping
// watches need separate instances); the thread waits on all of them and on a wake-up descriptor.
// Listeners run on the watcher thread, without the watcher's lock held; since unwatch waits for a running
// listener, a listener must not wait for a thread that may be inside unwatch.
class FileSystemWatcher {
public:
    FileSystemWatcher();
    ~FileSystemWatcher();

    FileSystemWatcher(const FileSystemWatcher&) = delete;
    FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;

    // Any thread. Null when the folder cannot be watched.
    IOWatch* watch(const char* folderPath, const IOWatchListener& listener);
    // Any thread, the watcher thread included (from a listener). After it returns no callback of the
    // watch starts or runs, except the one that called it.
    void unwatch(IOWatch* watch);

private:
    static void threadEntry(void* self);
    void run();
    void dispatch(IOWatch* watch);
    bool isWatcherThread() const;
    void freeRetired();

    int epollFd_ = -1;
    int wakeFd_ = -1;
    sys::Thread* thread_ = nullptr;
    std::atomic<sys::ThreadId> threadId_{0};
    std::atomic<bool> running_{true};
    sys::Mutex mutex_{"IOFileSystemWatcher: watches"};
    std::vector<IOWatch*> watches_;
    // Watches given up from a listener; freed by the thread once the listener has returned.
    std::vector<IOWatch*> retired_;
};

} // namespace io
