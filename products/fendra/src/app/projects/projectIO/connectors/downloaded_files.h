#pragma once

#include "cloud/dropbox_download_spool.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The content of the Dropbox sync's downloads on its way to the main thread. The sync worker puts a
// download's content here and posts its token to the main thread, whose task takes the content by that token
// and writes it into place; a stop frees whatever is still here, so a task that runs after it takes nothing.
// Tokens count up for the object's life and are never given twice, so a token from before a stop never
// takes content put after it.
//
// The sync worker puts; it is handed the object (takeOwnership) before its first use, and put asserts that
// thread. The main thread, which makes the object, stops the sync, and clear asserts it. take is for any
// thread: the main thread's tasks take what the worker put, and the worker takes back what it could not post.
// Every call takes the lock inside and hands back what it took: no caller holds the lock, and spool files are
// removed after it is released.
class DownloadedFiles {
public:
    // A downloaded file's content: the bytes, or the spool file that holds them.
    struct Content {
        std::vector<std::uint8_t> bytes;
        DropboxDownloadSpool spool;
    };

    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. Holds the content until it is taken or cleared; the token names it.
    std::uint64_t put(Content&& content);
    // Any thread. The content put under the token, which is no longer held; none when the token was taken
    // already, cleared by a stop or never given (an empty download is content of no bytes).
    std::optional<Content> take(std::uint64_t token);
    // Main thread. The sync stops: the content held is freed (spool files removed).
    void clear();

private:
    sys::Mutex mutex_{"DownloadedFiles mutex"};
    std::map<std::uint64_t, Content> held_;
    std::uint64_t nextToken_ = 1;
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
