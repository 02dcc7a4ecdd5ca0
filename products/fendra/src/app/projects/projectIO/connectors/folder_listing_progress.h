#pragma once

#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The listings of project folders that go on over further pages: what their pages showed so far, whether the
// project file came back on one of them, and the deletions that wait for the last page. A listing is known
// by its folder and its Dropbox sync job; a page of another job for the same folder drops the listing that
// never ended, since its pages say nothing about the new one.
//
// Lives on the sync worker thread, inside a flush: made with its owner on another thread, it is handed to the
// worker (takeOwnership) before its first use. Each page goes through notePage, then deletionsToTake, then
// notePageNames, which forgets the listing at its last page.
class FolderListingProgress {
public:
    // What a listing showed on all its pages, once its last page was noted.
    struct Completed {
        std::vector<SyncFileName> listed;
        // The project file came back on one of its pages.
        bool retaken = false;
        // The listing started from the folder's start (its records held no cursor), so it shows every file.
        bool fromStart = false;
    };

    void takeOwnership() { thread_.takeOwnership(); }

    // Notes a page of the folder's listing by job `jobId`, which started it from the folder's start when
    // `fromStart`. Returns whether the listing is suspect: this page or an earlier one gave the deletion of
    // the project file or the database, so the whole folder may be going.
    bool notePage(const std::string& folder, std::int64_t jobId, bool fromStart, bool pageSuspect);
    // The deletions to take now: before the last page none (the page's wait in the listing), at the last
    // page those of every page, earliest first.
    std::vector<SyncFileName> deletionsToTake(const std::string& folder,
                                              std::vector<SyncFileName> pageDeletions, bool lastPage);
    // Notes the sync's own names that the page listed and whether the project file came back on it. At the
    // last page the listing is forgotten and what it showed is returned.
    std::optional<Completed> notePageNames(const std::string& folder, const std::vector<SyncFileName>& names,
                                           bool retaken, bool lastPage);

private:
    struct Listing {
        std::int64_t jobId = 0;
        std::vector<SyncFileName> listed;
        bool retaken = false;
        std::vector<SyncFileName> deleted;
        bool suspect = false;
        bool fromStart = false;
    };

    Listing& listingOf(const std::string& folder);

    std::map<std::string, Listing> listings_;
    sys::ThreadChecker thread_;
};
