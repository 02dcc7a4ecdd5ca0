#include "projects/projectIO/connectors/folder_listing_progress.h"

#include "utils/assert.h"

bool FolderListingProgress::notePage(const std::string& folder, std::int64_t jobId, bool fromStart,
                                     bool pageSuspect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto listing = listings_.find(folder);
    if (listing != listings_.end() && listing->second.jobId != jobId) {
        listings_.erase(listing);
        listing = listings_.end();
    }
    if (listing == listings_.end()) {
        Listing fresh;
        fresh.jobId = jobId;
        fresh.fromStart = fromStart;
        listing = listings_.emplace(folder, std::move(fresh)).first;
    }
    listing->second.suspect = listing->second.suspect || pageSuspect;
    return listing->second.suspect;
}

std::vector<SyncFileName> FolderListingProgress::deletionsToTake(const std::string& folder,
                                                                 std::vector<SyncFileName> pageDeletions,
                                                                 bool lastPage) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Listing& listing = listingOf(folder);
    if (!lastPage) {
        listing.deleted.insert(listing.deleted.end(), pageDeletions.begin(), pageDeletions.end());
        return {};
    }
    std::vector<SyncFileName> deletions = std::move(listing.deleted);
    listing.deleted.clear();
    deletions.insert(deletions.end(), pageDeletions.begin(), pageDeletions.end());
    return deletions;
}

std::optional<FolderListingProgress::Completed>
FolderListingProgress::notePageNames(const std::string& folder, const std::vector<SyncFileName>& names,
                                     bool retaken, bool lastPage) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Listing& listing = listingOf(folder);
    listing.listed.insert(listing.listed.end(), names.begin(), names.end());
    listing.retaken = listing.retaken || retaken;
    if (!lastPage) {
        return std::nullopt;
    }
    Completed completed{std::move(listing.listed), listing.retaken, listing.fromStart};
    listings_.erase(folder);
    return completed;
}

FolderListingProgress::Listing& FolderListingProgress::listingOf(const std::string& folder) {
    auto listing = listings_.find(folder);
    KV_CHECK_MSG(listing != listings_.end(), "a page is noted before its names and deletions");
    return listing->second;
}
