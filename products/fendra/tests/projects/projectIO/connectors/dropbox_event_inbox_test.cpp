// The Dropbox results filed for the sync's worker: several results of one path come out in the order they
// were filed, whatever else is filed between them.

#include "projects/projectIO/connectors/dropbox_event_inbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kInboxTestPath[] = "/kelvara/projects/a.project/camera.json";
constexpr char kInboxTestOtherPath[] = "/kelvara/projects/a.project/other.json";

TEST(DropboxEventInbox, ResultsOfOnePathAreTakenInTheOrderTheyCame) {
    DropboxEventInbox inbox;
    inbox.takeOwnership();
    const std::vector<std::string> paths = {kInboxTestPath, kInboxTestOtherPath, kInboxTestPath,
                                            kInboxTestPath};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        DropboxMetadata upload;
        upload.path = paths[i];
        upload.rev = "rev" + std::to_string(i);
        inbox.fileUpload(upload);
        DropboxEventInbox::FinishedDownload download;
        download.metadata = upload;
        inbox.fileDownload(std::move(download));
        DropboxErrorDesc error;
        error.path = upload.path;
        error.errorKind = static_cast<std::int32_t>(i);
        inbox.fileError(error);
    }
    for (const std::size_t expected : {0u, 2u, 3u}) {
        SCOPED_TRACE(expected);
        DropboxMetadata upload;
        ASSERT_TRUE(inbox.takeUpload(kInboxTestPath, upload));
        EXPECT_EQ(upload.rev, "rev" + std::to_string(expected));
        DropboxEventInbox::FinishedDownload download;
        ASSERT_TRUE(inbox.takeDownload(kInboxTestPath, download));
        EXPECT_EQ(download.metadata.rev, "rev" + std::to_string(expected));
        DropboxErrorDesc error;
        ASSERT_TRUE(inbox.takeError(kInboxTestPath, error));
        EXPECT_EQ(error.errorKind, static_cast<std::int32_t>(expected));
    }
    DropboxMetadata upload;
    EXPECT_FALSE(inbox.takeUpload(kInboxTestPath, upload));
    EXPECT_TRUE(inbox.takeUpload(kInboxTestOtherPath, upload));
    EXPECT_EQ(upload.rev, "rev1");
}

} // namespace
