// The probes of the folders of projects deleted here, driven alone with a Dropbox manager that only records
// which listings are removed: which listed folders are probed, what a probe's pages lead to (the remains
// removed again, or the folder handed on as any listed folder) and which missing folders are nobody's loss.

#include "projects/projectIO/connectors/returned_folder_probes.h"

#include "cloud/dropbox_types.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "support/forwarding_dropbox_manager.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

sys::uuid_t probesTestId(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    return id;
}

// Only the removal of listings is asked of the Dropbox manager; any other call would reach no manager.
class ProbesTestDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    ProbesTestDropbox() : ForwardingDropboxManager(nullptr) {}
    void removeSyncJob(const char* path, void* user) override {
        removed.emplace_back(path);
        users.push_back(user);
    }
    std::vector<std::string> removed;
    std::vector<void*> users;
};

// A project folder: its name in Dropbox, its local folder and its Dropbox path.
struct ProbesTestFolder {
    sys::uuid_t project{};
    std::string name;
    std::string local;
    std::string remote;
};

class ReturnedFolderProbesTest : public ::testing::Test {
protected:
    struct Listing {
        std::string name;
        std::string id;
        std::int32_t kind = 0;
        std::string cursor;
    };

    ReturnedFolderProbesTest() {
        configuration_.localRoot = env_.appData();
        fs::create_directories(configuration_.localRoot);
        paths_ = std::make_unique<DropboxSyncPaths>(configuration_);
        ReturnedFolderProbes::Owner owner;
        owner.takeListedProjectFolder = [](void* self, const DropboxMetadata& entry) {
            static_cast<ReturnedFolderProbesTest*>(self)->takenIn_.push_back(entry);
        };
        owner.deleteRemotePath = [](void* self, std::string path) {
            static_cast<ReturnedFolderProbesTest*>(self)->deleted_.push_back(path);
        };
        owner.addFolderSyncJob = [](void* self, const std::string& name, const char* id, std::int32_t kind,
                                    const std::string& cursor) {
            static_cast<ReturnedFolderProbesTest*>(self)->listings_.push_back(
                {name, id != nullptr ? id : "", kind, cursor});
        };
        owner.context = this;
        probes_ = std::make_unique<ReturnedFolderProbes>(*paths_, &dropbox_, this,
                                                         configuration_.syncFileName, trace_, owner);
        probes_->takeOwnership();
    }

    ProbesTestFolder folderOf(std::uint8_t seed) const {
        ProbesTestFolder folder;
        folder.project = probesTestId(seed);
        folder.name = syncProjectFolderName(paths_->layout(), folder.project);
        folder.local = configuration_.localRoot + folder.name;
        folder.name.pop_back();
        folder.remote = paths_->remoteProjectDataFolder() + "/" + folder.name;
        return folder;
    }

    // The installer deleted the project here while an upload of `unanswered` content was on its way.
    void deleteHere(const ProbesTestFolder& folder, const char* unanswered) {
        DropboxSyncFile file(&env_.io(), folder.local + configuration_.syncFileName);
        file.setProjectUuid(folder.project);
        file.setDeletionRequested(true);
        FileSyncInfo* info = file.getOrCreateFileSyncInfo(folder.project, SFT_Project, 0);
        info->state = FSS_UploadPending;
        setSyncText(info->pendingContentHash, unanswered);
        probes_->noteOwnDeletion(folder.local, file);
    }

    void writeLocalRecords(const ProbesTestFolder& folder) const {
        fs::create_directories(folder.local);
        std::ofstream(folder.local + configuration_.syncFileName) << "records";
    }

    static DropboxMetadata listedFolder(const ProbesTestFolder& folder) {
        DropboxMetadata entry;
        entry.tag = DET_Folder;
        entry.displayName = folder.name;
        entry.path = folder.remote;
        setSyncText(entry.id, "id:returned");
        return entry;
    }

    // A page of the probe's listing with files of the given contents.
    static DropboxChangedData pageOf(const std::vector<const char*>& contents, bool last) {
        DropboxChangedData page;
        for (const char* content : contents) {
            DropboxMetadata file;
            file.tag = DET_File;
            setSyncText(file.contentHash, content);
            page.entries.push_back(file);
        }
        page.hasMore = last ? 0 : 1;
        return page;
    }

    static DropboxSyncJob jobOf(const ProbesTestFolder& folder) {
        DropboxSyncJob job;
        job.folder.path = folder.remote;
        // The job's entry is not the listed folder's: the folder handed on is one.
        job.folder.tag = DET_Deleted;
        return job;
    }

    StorageEnvironment env_;
    SyncConfiguration configuration_;
    std::unique_ptr<DropboxSyncPaths> paths_;
    ProbesTestDropbox dropbox_;
    SyncTrace trace_;
    std::unique_ptr<ReturnedFolderProbes> probes_;
    std::vector<DropboxMetadata> takenIn_;
    std::vector<std::string> deleted_;
    std::vector<Listing> listings_;
};

// Only the folder of a project deleted here lately, listed without records here, is probed: the listing
// running for it is removed and it is listed anew from its start, on its own.
TEST_F(ReturnedFolderProbesTest, OnlyAFolderOfAProjectDeletedHereAndWithoutRecordsHereIsProbed) {
    const struct {
        const char* what;
        bool deletedHere;
        bool recordsHere;
        bool probed;
    } cases[] = {
        {"deleted here, no records", true, false, true},
        {"deleted here, records here again", true, true, false},
        {"never deleted here", false, false, false},
    };
    std::uint8_t seed = 0x10;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const ProbesTestFolder folder = folderOf(++seed);
        if (row.deletedHere) {
            deleteHere(folder, "sent");
        }
        if (row.recordsHere) {
            writeLocalRecords(folder);
        }
        dropbox_.removed.clear();
        listings_.clear();
        EXPECT_EQ(probes_->probeReturnedFolder(listedFolder(folder), folder.local), row.probed);
        EXPECT_EQ(probes_->isProbing(folder.remote), row.probed);
        if (!row.probed) {
            EXPECT_TRUE(dropbox_.removed.empty());
            EXPECT_TRUE(listings_.empty());
            continue;
        }
        ASSERT_EQ(dropbox_.removed, std::vector<std::string>{folder.remote});
        EXPECT_EQ(dropbox_.users.back(), this);
        ASSERT_EQ(listings_.size(), 1u);
        EXPECT_EQ(listings_[0].name, folder.name);
        EXPECT_EQ(listings_[0].id, "id:returned");
        EXPECT_EQ(listings_[0].kind, 2);
        EXPECT_EQ(listings_[0].cursor, "");
    }
}

// The probe's pages: before the last nothing happens; at the last, a folder holding only the unanswered
// upload is removed again from Dropbox, any other (or an empty one) is handed on as a listed folder. Either
// way the probe's listing ends.
TEST_F(ReturnedFolderProbesTest, AProbesLastPageRemovesTheRemainsOrHandsTheFolderOn) {
    const struct {
        const char* what;
        std::vector<const char*> firstPage;
        std::vector<const char*> lastPage;
        bool removedAgain;
    } cases[] = {
        {"only the unanswered upload", {}, {"sent"}, true},
        {"the upload on an earlier page", {"sent"}, {}, true},
        {"another file beside it", {"sent"}, {"other"}, false},
        {"an empty folder", {}, {}, false},
    };
    std::uint8_t seed = 0x30;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const ProbesTestFolder folder = folderOf(++seed);
        deleteHere(folder, "sent");
        ASSERT_TRUE(probes_->probeReturnedFolder(listedFolder(folder), folder.local));
        dropbox_.removed.clear();
        deleted_.clear();
        takenIn_.clear();
        probes_->takeProbePage(pageOf(row.firstPage, false), jobOf(folder));
        EXPECT_TRUE(dropbox_.removed.empty());
        EXPECT_TRUE(deleted_.empty());
        EXPECT_TRUE(takenIn_.empty());
        EXPECT_TRUE(probes_->isProbing(folder.remote));
        probes_->takeProbePage(pageOf(row.lastPage, true), jobOf(folder));
        EXPECT_EQ(dropbox_.removed, std::vector<std::string>{folder.remote});
        EXPECT_FALSE(probes_->isProbing(folder.remote));
        if (row.removedAgain) {
            EXPECT_EQ(deleted_, std::vector<std::string>{folder.remote});
            EXPECT_TRUE(takenIn_.empty());
        } else {
            EXPECT_TRUE(deleted_.empty());
            ASSERT_EQ(takenIn_.size(), 1u);
            EXPECT_EQ(takenIn_[0].path, folder.remote);
            EXPECT_EQ(takenIn_[0].tag, DET_Folder);
        }
    }
}

// A folder missing in Dropbox is nobody's loss here when a probe of it ran (which ends) or when it is the
// folder of a project deleted here without records here; a folder with records here is a loss.
TEST_F(ReturnedFolderProbesTest, AMissingFolderIsRemainsOnlyOfAProjectDeletedHere) {
    const struct {
        const char* what;
        bool deletedHere;
        bool probing;
        bool recordsHere;
        bool knownLocally;
        bool remains;
    } cases[] = {
        {"its probe running", true, true, false, true, true},
        {"deleted here, no records", true, false, false, true, true},
        {"deleted here, records here again", true, false, true, true, false},
        {"deleted here, no local folder known", true, false, false, false, false},
        {"never deleted here", false, false, false, true, false},
    };
    std::uint8_t seed = 0x50;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const ProbesTestFolder folder = folderOf(++seed);
        if (row.deletedHere) {
            deleteHere(folder, "sent");
        }
        if (row.probing) {
            ASSERT_TRUE(probes_->probeReturnedFolder(listedFolder(folder), folder.local));
        }
        if (row.recordsHere) {
            writeLocalRecords(folder);
        }
        EXPECT_EQ(probes_->isRemainsOfOwnDeletion(folder.remote, row.knownLocally ? folder.local : ""),
                  row.remains);
        EXPECT_FALSE(probes_->isProbing(folder.remote));
    }
}

} // namespace
