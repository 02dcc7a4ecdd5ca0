#pragma once

#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstddef>
#include <vector>

// The files whose deletion this run finished (their records went with them), the newest kRemembered: a
// download or an import of one that arrives later is late, not a sign of damaged records.
//
// Lives on the sync worker thread: made with its owner on another thread, it is handed to the worker
// (takeOwnership) before its first use.
class FinishedFileDeletions {
public:
    static constexpr std::size_t kRemembered = 64;

    void takeOwnership() { thread_.takeOwnership(); }

    // Remembered as the newest; the oldest is forgotten when kRemembered are held.
    void note(const SyncFileName& name);
    bool contains(const SyncFileName& name) const;

private:
    std::vector<SyncFileName> names_;
    sys::ThreadChecker thread_;
};
