#pragma once

#include "sys/mutex.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "utils/assert.h"

#include <cstddef>
#include <utility>
#include <vector>

// The answers of one kind to the screens' requests about a project, on their way from the Dropbox sync's
// worker to the main thread: one answer per project (`Info::projectUuid`), a newer one taking the place of
// one not taken yet.
//
// Threads: post on the worker, which is handed the mailbox (takeOwnership) before its first post; take on
// the main thread, which makes the mailbox. Each call holds the lock only inside, and calls nothing under it.
template<class Info>
class RequestedInfoMailbox {
public:
    // `lockName` must outlive the mailbox (a string literal).
    explicit RequestedInfoMailbox(const char* lockName) : mutex_(lockName) {}
    RequestedInfoMailbox(const RequestedInfoMailbox&) = delete;
    RequestedInfoMailbox& operator=(const RequestedInfoMailbox&) = delete;

    void takeOwnership() { worker_.takeOwnership(); }

    // Worker.
    void post(Info info) {
        KV_ASSERT_OWNER_THREAD(worker_);
        sys::ScopedLock lock(mutex_);
        for (Info& held : infos_) {
            if (held.projectUuid == info.projectUuid) {
                held = std::move(info);
                return;
            }
        }
        infos_.push_back(std::move(info));
    }

    // Main thread. The project's answer, which is no longer held; false when there is none.
    bool take(const sys::uuid_t& project, Info& out) {
        KV_ASSERT_OWNER_THREAD(main_);
        sys::ScopedLock lock(mutex_);
        for (std::size_t i = 0; i < infos_.size(); ++i) {
            if (infos_[i].projectUuid == project) {
                out = std::move(infos_[i]);
                if (i + 1 != infos_.size()) {
                    infos_[i] = std::move(infos_.back());
                }
                infos_.pop_back();
                return true;
            }
        }
        return false;
    }

private:
    sys::Mutex mutex_;
    std::vector<Info> infos_;
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
