// The files whose deletion this run finished: each component of a name tells files apart, and only the newest
// ones are remembered.

#include "projects/projectIO/connectors/finished_file_deletions.h"

#include <gtest/gtest.h>

namespace {

SyncFileName finishedDeletionsTestName(std::int32_t type, std::int32_t index) {
    SyncFileName name;
    sys::parseUUID(&name.item, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    sys::parseUUID(&name.project, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    name.fileType = type;
    name.index = index;
    return name;
}

TEST(FinishedFileDeletions, ANameIsKnownByAllItsPartsAndOnlyTheNewestAreKept) {
    FinishedFileDeletions deletions;
    const SyncFileName snapshot = finishedDeletionsTestName(SFT_Snapshot, 3);
    deletions.note(snapshot);
    EXPECT_TRUE(deletions.contains(snapshot));

    SyncFileName otherProject = snapshot;
    sys::parseUUID(&otherProject.project, "21D10B32-AACA-9CE4-44EE-0B194DD55FBC");
    SyncFileName otherItem = snapshot;
    otherItem.item = otherProject.project;
    for (const SyncFileName& other :
         {finishedDeletionsTestName(SFT_Snapshot, 4), finishedDeletionsTestName(SFT_CalibrationProject, 3),
          otherProject, otherItem}) {
        EXPECT_FALSE(deletions.contains(other));
    }

    for (std::int32_t index = 10;
         index < 10 + static_cast<std::int32_t>(FinishedFileDeletions::kRemembered) - 1; ++index) {
        deletions.note(finishedDeletionsTestName(SFT_Snapshot, index));
    }
    EXPECT_TRUE(deletions.contains(snapshot)) << "still among the newest";
    deletions.note(finishedDeletionsTestName(SFT_Snapshot, 99));
    EXPECT_FALSE(deletions.contains(snapshot)) << "the oldest goes when one more is noted";
    EXPECT_TRUE(deletions.contains(finishedDeletionsTestName(SFT_Snapshot, 10)));
    EXPECT_TRUE(deletions.contains(finishedDeletionsTestName(SFT_Snapshot, 99)));
}

} // namespace
