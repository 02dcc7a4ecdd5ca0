// The progress of project folders' listings over several pages: what the pages showed is kept until the
// listing's last page, deletions wait for it, and a listing of another job starts afresh.

#include "projects/projectIO/connectors/folder_listing_progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kListingTestFolder[] =
    "/home/u/projects/dropbox/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project/";
constexpr char kListingTestOtherFolder[] =
    "/home/u/projects/dropbox/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.project/";

SyncFileName listingTestName(std::int32_t type, std::int32_t index) {
    SyncFileName name;
    sys::parseUUID(&name.item, "21D10B32-AACA-9CE4-44EE-0B194DD55FBC");
    sys::parseUUID(&name.project, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    name.fileType = type;
    name.index = index;
    return name;
}

std::vector<std::int32_t> listingTestIndexes(const std::vector<SyncFileName>& names) {
    std::vector<std::int32_t> indexes;
    for (const SyncFileName& name : names) {
        indexes.push_back(name.index);
    }
    return indexes;
}

// One page: noted, its deletions handed over, its names noted, as the sync takes a page.
struct ListingTestPage {
    std::int64_t jobId;
    bool fromStart;
    bool suspect;
    std::vector<SyncFileName> deletions;
    std::vector<SyncFileName> names;
    bool retaken;
    bool last;
};

struct ListingTestOutcome {
    bool suspect = false;
    std::vector<SyncFileName> deletions;
    std::optional<FolderListingProgress::Completed> completed;
};

ListingTestOutcome listingTestTake(FolderListingProgress& progress, const std::string& folder,
                                   const ListingTestPage& page) {
    ListingTestOutcome outcome;
    outcome.suspect = progress.notePage(folder, page.jobId, page.fromStart, page.suspect);
    outcome.deletions = progress.deletionsToTake(folder, page.deletions, page.last);
    outcome.completed = progress.notePageNames(folder, page.names, page.retaken, page.last);
    return outcome;
}

TEST(FolderListingProgress, ThePagesOfOneListingAddUpUntilItsLastPage) {
    FolderListingProgress progress;
    const SyncFileName snap1 = listingTestName(SFT_Snapshot, 1);
    const SyncFileName snap2 = listingTestName(SFT_Snapshot, 2);
    const SyncFileName snap3 = listingTestName(SFT_Snapshot, 3);
    // The later pages come after the first page's cursor was stored: they are no longer from the start, but
    // the listing is.
    const ListingTestOutcome first = listingTestTake(progress, kListingTestFolder,
                                                     {7, true, false, {snap1}, {snap1, snap2}, false, false});
    const ListingTestOutcome second =
        listingTestTake(progress, kListingTestFolder, {7, false, true, {snap2}, {snap3}, true, false});
    const ListingTestOutcome last =
        listingTestTake(progress, kListingTestFolder, {7, false, false, {snap3}, {snap1}, false, true});

    EXPECT_FALSE(first.suspect);
    EXPECT_TRUE(second.suspect);
    EXPECT_TRUE(last.suspect) << "a suspect page makes the whole listing suspect";
    EXPECT_TRUE(first.deletions.empty());
    EXPECT_TRUE(second.deletions.empty());
    EXPECT_EQ(listingTestIndexes(last.deletions), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(first.completed.has_value());
    EXPECT_FALSE(second.completed.has_value());
    ASSERT_TRUE(last.completed.has_value());
    EXPECT_EQ(listingTestIndexes(last.completed->listed), (std::vector<std::int32_t>{1, 2, 3, 1}));
    EXPECT_TRUE(last.completed->retaken);
    EXPECT_TRUE(last.completed->fromStart);
}

TEST(FolderListingProgress, AListingStartsAfreshAfterItsLastPageAndForAnotherJob) {
    const SyncFileName snap1 = listingTestName(SFT_Snapshot, 1);
    const SyncFileName snap2 = listingTestName(SFT_Snapshot, 2);
    struct Case {
        const char* what;
        // The unfinished or finished listing before, then the page looked at.
        ListingTestPage before;
        ListingTestPage page;
    };
    const Case cases[] = {
        {"a page of another job drops the listing that never ended",
         {7, true, true, {snap1}, {snap1}, true, false},
         {8, false, false, {snap2}, {snap2}, false, true}},
        {"the next listing of the same job after its last page",
         {7, true, true, {snap1}, {snap1}, true, true},
         {7, false, false, {snap2}, {snap2}, false, true}},
    };
    for (const Case& c : cases) {
        FolderListingProgress progress;
        listingTestTake(progress, kListingTestFolder, c.before);
        const ListingTestOutcome outcome = listingTestTake(progress, kListingTestFolder, c.page);
        EXPECT_FALSE(outcome.suspect) << c.what;
        EXPECT_EQ(listingTestIndexes(outcome.deletions), (std::vector<std::int32_t>{2})) << c.what;
        ASSERT_TRUE(outcome.completed.has_value()) << c.what;
        EXPECT_EQ(listingTestIndexes(outcome.completed->listed), (std::vector<std::int32_t>{2})) << c.what;
        EXPECT_FALSE(outcome.completed->retaken) << c.what;
        EXPECT_FALSE(outcome.completed->fromStart) << c.what;
    }
}

TEST(FolderListingProgress, TheListingsOfTwoFoldersKeepApart) {
    FolderListingProgress progress;
    const SyncFileName snap1 = listingTestName(SFT_Snapshot, 1);
    const SyncFileName snap2 = listingTestName(SFT_Snapshot, 2);
    listingTestTake(progress, kListingTestFolder, {7, true, true, {snap1}, {snap1}, true, false});
    const ListingTestOutcome other =
        listingTestTake(progress, kListingTestOtherFolder, {9, false, false, {snap2}, {snap2}, false, true});
    const ListingTestOutcome first =
        listingTestTake(progress, kListingTestFolder, {7, false, false, {}, {}, false, true});

    EXPECT_FALSE(other.suspect);
    EXPECT_EQ(listingTestIndexes(other.deletions), (std::vector<std::int32_t>{2}));
    ASSERT_TRUE(other.completed.has_value());
    EXPECT_FALSE(other.completed->retaken);
    EXPECT_TRUE(first.suspect);
    EXPECT_EQ(listingTestIndexes(first.deletions), (std::vector<std::int32_t>{1}));
    ASSERT_TRUE(first.completed.has_value());
    EXPECT_TRUE(first.completed->retaken);
    EXPECT_TRUE(first.completed->fromStart);
}

} // namespace
