// The detection of project folders gone from Dropbox: a suspected folder is counted over the passes, then
// listed once more, and only a failure of that listing confirms it; a folder listed again leaves at once.

#include "projects/projectIO/connectors/folder_deletion_detection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

constexpr char kDetectionTestRemote[] = "/Kelvara/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project";
constexpr char kDetectionTestLocal[] =
    "/home/u/projects/dropbox/3F2504E0-4F89-11D3-9A0C-0305E82C3301.project/";
constexpr char kDetectionTestOtherRemote[] = "/Kelvara/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.project";

// Passes until one asks to confirm a folder; the folders asked about on the way are noted in `asked`.
int detectionTestPassesUntilConfirming(FolderDeletionDetection& detection, std::multiset<std::string>& asked,
                                       FolderDeletionDetection::Pass& confirming) {
    for (int pass = 1; pass <= 2 * FolderDeletionDetection::kPasses + 2; ++pass) {
        confirming = detection.countPass([&](const std::string& folder) {
            asked.insert(folder);
            return false;
        });
        if (!confirming.toConfirm.empty()) {
            return pass;
        }
    }
    return -1;
}

TEST(FolderDeletionDetection, AFolderThatStaysUnlistedIsConfirmedByOneFreshListingAfterItsPasses) {
    FolderDeletionDetection detection;
    detection.begin(kDetectionTestRemote, kDetectionTestLocal);
    EXPECT_TRUE(detection.contains(kDetectionTestRemote));
    EXPECT_EQ(detection.noteMissing(kDetectionTestRemote), FolderDeletionDetection::Missing::BeingCounted);

    std::multiset<std::string> asked;
    FolderDeletionDetection::Pass confirming;
    const int passes = detectionTestPassesUntilConfirming(detection, asked, confirming);
    EXPECT_EQ(passes, FolderDeletionDetection::kPasses + 2);
    ASSERT_EQ(confirming.toConfirm.size(), 1u);
    EXPECT_EQ(confirming.toConfirm[0].first, kDetectionTestRemote);
    EXPECT_EQ(confirming.toConfirm[0].second, kDetectionTestLocal);
    EXPECT_FALSE(confirming.counting) << "a confirming folder asks for no further pass";
    EXPECT_EQ(asked.count(kDetectionTestRemote), static_cast<std::size_t>(passes));

    // The fresh listing decides: the pass no longer asks about the folder, nor starts its listing again.
    const FolderDeletionDetection::Pass after = detection.countPass([&](const std::string& folder) {
        asked.insert(folder);
        return true;
    });
    EXPECT_TRUE(after.toConfirm.empty());
    EXPECT_TRUE(after.listedAgain.empty());
    EXPECT_EQ(asked.count(kDetectionTestRemote), static_cast<std::size_t>(passes));
    EXPECT_TRUE(detection.contains(kDetectionTestRemote));

    EXPECT_EQ(detection.noteMissing(kDetectionTestRemote), FolderDeletionDetection::Missing::Confirmed);
    EXPECT_FALSE(detection.contains(kDetectionTestRemote));
    EXPECT_EQ(detection.noteMissing(kDetectionTestRemote), FolderDeletionDetection::Missing::NotSuspected);
}

TEST(FolderDeletionDetection, AFolderListedAgainLeavesTheDetectionAndTheOthersAreCountedOn) {
    struct Case {
        const char* what;
        bool byPass;
    };
    for (const Case c :
         {Case{"its listing runs again at a pass", true}, Case{"its listing was taken", false}}) {
        FolderDeletionDetection detection;
        detection.begin(kDetectionTestRemote, kDetectionTestLocal);
        detection.begin(kDetectionTestOtherRemote, "");
        FolderDeletionDetection::Pass pass;
        if (c.byPass) {
            pass =
                detection.countPass([](const std::string& folder) { return folder == kDetectionTestRemote; });
            ASSERT_EQ(pass.listedAgain.size(), 1u) << c.what;
            EXPECT_EQ(pass.listedAgain[0], kDetectionTestRemote) << c.what;
        } else {
            detection.forget(kDetectionTestRemote);
            pass = detection.countPass([](const std::string&) { return false; });
            EXPECT_TRUE(pass.listedAgain.empty()) << c.what;
        }
        EXPECT_FALSE(detection.contains(kDetectionTestRemote)) << c.what;
        EXPECT_EQ(detection.noteMissing(kDetectionTestRemote), FolderDeletionDetection::Missing::NotSuspected)
            << c.what;
        ASSERT_EQ(pass.counted.size(), 1u) << c.what;
        EXPECT_EQ(pass.counted[0].first, kDetectionTestOtherRemote) << c.what;
        EXPECT_EQ(pass.counted[0].second, 1) << c.what;
        EXPECT_TRUE(pass.counting) << c.what;
    }
}

} // namespace
