// Uploads of exported folders against the fake Dropbox service: the walk, "export.sync" while the upload
// runs, failures, an upload interrupted by the end of the program and resumed by the next one, deletion.

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_export_manager.h"
#include "cloud/cloud_export_sync_file.h"
#include "cloud/dropbox_manager.h"

#include "support/dropbox_fixture.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

struct ExportTestEvent {
    std::int32_t kind = 0;
    std::int32_t pending = 0;
    std::int32_t uploaded = 0;
    CloudErrorEntry error;
};

class DropboxExportManagerTest : public testing_support::DropboxFixture {
protected:
    void SetUp() override {
        DropboxFixture::SetUp();
        exportsFolder_ = env_.appData() + "exports/";
        fs::create_directories(exportsFolder_);
        startManagers();
    }

    void TearDown() override {
        stopManagers();
        DropboxFixture::TearDown();
    }

    void startManagers() {
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = mainQueue_;
        dropbox_ = createDropboxManager(nullptr, timedQueue_, settings);
        dropbox_->setAccessToken(sim_->issueAccessToken().c_str());
        exports_ = createDropboxExportManager(nullptr, dropbox_, &env_.io(), mainQueue_);
        ASSERT_TRUE(exports_->addListener(&DropboxExportManagerTest::onEvent, this));
    }

    // The program ends: nothing queued survives.
    void stopManagers() {
        destroyDropboxExportManager(exports_);
        destroyDropboxManager(dropbox_);
        exports_ = nullptr;
        dropbox_ = nullptr;
    }

    static void onEvent(void* self, const CloudExportEvent* event) {
        auto* test = static_cast<DropboxExportManagerTest*>(self);
        ExportTestEvent recorded;
        recorded.kind = event->kind;
        if (event->kind == CEE_FileUploaded) {
            const auto* batch = static_cast<const CloudExportBatchJob*>(event->payload);
            recorded.pending = batch->pendingCount;
            recorded.uploaded = batch->uploadedCount;
        } else {
            recorded.error = *static_cast<const CloudErrorEntry*>(event->payload);
        }
        test->events_.push_back(recorded);
    }

    void writeLocal(const std::string& relative, const std::string& content) {
        const fs::path path = fs::path(exportsFolder_) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    CloudExportBatchJob batchOf(const std::string& name) {
        CloudExportBatchJob batch;
        batch.localFolder = exportsFolder_ + name + "/";
        batch.dropboxFolder = std::string(kCloudExportRoot) + "/" + name + "/";
        batch.tabSeparatedFileName = u"report.txt";
        batch.htmlFileName = u"report.html";
        std::memset(&batch.exportUUID, 0x5A, sizeof batch.exportUUID);
        batch.reportChoice = 3;
        batch.ownerTag = 0x1234;
        return batch;
    }

    std::string syncFilePath() const { return exportsFolder_ + "export.sync"; }

    CloudExportSyncFile readSyncFile() {
        CloudExportSyncFile file;
        file.path = syncFilePath();
        EXPECT_EQ(file.loadFromFile(), SFS_Ok);
        return file;
    }

    std::size_t countEvents(std::int32_t kind) const {
        return static_cast<std::size_t>(std::count_if(
            events_.begin(), events_.end(), [&](const ExportTestEvent& e) { return e.kind == kind; }));
    }

    StorageEnvironment env_;
    std::string exportsFolder_;
    DropboxManager* dropbox_ = nullptr;
    CloudExportManager* exports_ = nullptr;
    std::vector<ExportTestEvent> events_;
};

// Thumbs.db and export.sync are not uploaded; a subfolder is walked with its name in both paths. The state
// file lists one byte per file while the upload runs and goes when the last file is confirmed.
TEST_F(DropboxExportManagerTest, AFolderIsUploadedFileByFileAndItsStateFileGoesWhenDone) {
    writeLocal("Site A/a.txt", "first");
    writeLocal("Site A/Thumbs.db", "thumbs");
    writeLocal("Site A/export.sync", "old");
    writeLocal("Site A/s/b.html", "<p>second</p>");
    const CloudExportBatchJob batch = batchOf("Site A");
    ASSERT_TRUE(exports_->startExport(batch));
    EXPECT_FALSE(exports_->startExport(batchOf("Site B")));
    const CloudExportSyncFile running = readSyncFile();
    EXPECT_EQ(running.fileStates, (std::vector<std::uint8_t>{CEF_UploadRequested, CEF_UploadRequested}));
    EXPECT_STREQ(running.dropboxFolderName, "Site A");
    EXPECT_STREQ(running.sourceFolderName, "Site A");
    EXPECT_EQ(std::u16string(running.htmlFileName), u"report.html");
    EXPECT_EQ(running.reportChoice, 3);

    ASSERT_TRUE(pumpUntil([&] { return countEvents(CEE_FileUploaded) == 2; }));
    EXPECT_EQ(sim_->fileContent("/VarnethKelvara/Export/Site A/a.txt"), "first");
    EXPECT_EQ(sim_->fileContent("/VarnethKelvara/Export/Site A/s/b.html"), "<p>second</p>");
    EXPECT_FALSE(sim_->hasFile("/VarnethKelvara/Export/Site A/Thumbs.db"));
    EXPECT_FALSE(sim_->hasFile("/VarnethKelvara/Export/Site A/export.sync"));
    EXPECT_EQ(events_.back().pending, 0);
    EXPECT_EQ(events_.back().uploaded, 2);
    EXPECT_FALSE(fs::exists(syncFilePath()));
    // The batch is over: a new one may start.
    writeLocal("Site B/c.txt", "third");
    EXPECT_TRUE(exports_->startExport(batchOf("Site B")));
    ASSERT_TRUE(pumpUntil([&] { return countEvents(CEE_FileUploaded) == 3; }));
}

// The program ends before any upload went out; the next run finds the export and resumes it.
TEST_F(DropboxExportManagerTest, AnUploadCutShortByTheProgramsEndIsFoundAndResumed) {
    for (int i = 0; i < 5; ++i) {
        writeLocal("Cut/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'a' + i));
    }
    ASSERT_TRUE(exports_->startExport(batchOf("Cut")));
    stopManagers();
    startManagers();

    CloudExportBatchJob found;
    found.ownerTag = 0x99;
    std::memset(&found.exportUUID, 0x5A, sizeof found.exportUUID);
    ASSERT_TRUE(exports_->findUnfinishedExport(found.exportUUID, exportsFolder_, found));
    EXPECT_EQ(found.pendingCount, 5);
    EXPECT_EQ(found.uploadedCount, 0);
    EXPECT_EQ(found.localFolder, exportsFolder_ + "Cut/");
    EXPECT_EQ(found.dropboxFolder, "/VarnethKelvara/Export/Cut/");
    EXPECT_EQ(found.htmlFileName, u"report.html");
    EXPECT_EQ(found.ownerTag, 0x99u);
    ASSERT_TRUE(exports_->resumeExport(found));
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(syncFilePath()); }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sim_->fileContent("/VarnethKelvara/Export/Cut/f" + std::to_string(i) + ".txt"),
                  std::string(1000 + i, 'a' + i));
    }
    EXPECT_EQ(countEvents(CEE_FileUploaded), 5u);
}

// A failed upload is reported once with the export's id, keeps the batch open (a resume does not repeat
// it) and deleteExport removes the Dropbox folder and the state file; later results change nothing.
TEST_F(DropboxExportManagerTest, AFailedUploadKeepsTheBatchUntilItIsDeleted) {
    dropboxsim::SimFault full;
    full.status = 409;
    full.body = R"({"error_summary": "path/insufficient_space/..", "error": {".tag": "path", )"
                R"("reason": {".tag": "insufficient_space"}, "upload_session_id": "s1"}})";
    sim_->scriptFault("2/files/upload", full);
    writeLocal("Fail/one.txt", "1");
    writeLocal("Fail/two.txt", "2");
    const CloudExportBatchJob batch = batchOf("Fail");
    ASSERT_TRUE(exports_->startExport(batch));
    ASSERT_TRUE(
        pumpUntil([&] { return countEvents(CEE_UploadFailed) == 1 && countEvents(CEE_FileUploaded) == 1; }));
    const ExportTestEvent failed = *std::find_if(
        events_.begin(), events_.end(), [](const ExportTestEvent& e) { return e.kind == CEE_UploadFailed; });
    EXPECT_TRUE(failed.error.projUUID == batch.exportUUID);
    EXPECT_EQ(failed.error.code, cloudErrorCodeForDropboxError(DBE_InsufficientSpace));
    EXPECT_NE(failed.error.path.find("/VarnethKelvara/Export/Fail/"), std::string::npos);
    const CloudExportSyncFile state = readSyncFile();
    EXPECT_EQ(std::count(state.fileStates.begin(), state.fileStates.end(), CEF_UploadFailed), 1);
    EXPECT_EQ(std::count(state.fileStates.begin(), state.fileStates.end(), CEF_Uploaded), 1);

    const int uploadsBefore = sim_->requestCount("2/files/upload");
    ASSERT_TRUE(exports_->resumeExport(batch));
    CloudExportBatchJob found;
    ASSERT_TRUE(exports_->findUnfinishedExport(batch.exportUUID, exportsFolder_, found));
    EXPECT_EQ(found.pendingCount, 1);
    EXPECT_EQ(found.uploadedCount, 1);

    exports_->deleteExport(batch);
    ASSERT_TRUE(pumpUntil([&] {
        return !sim_->hasFile("/VarnethKelvara/Export/Fail/one.txt") &&
               !sim_->hasFile("/VarnethKelvara/Export/Fail/two.txt");
    }));
    EXPECT_EQ(sim_->requestCount("2/files/upload"), uploadsBefore);
    EXPECT_FALSE(fs::exists(syncFilePath()));
    EXPECT_FALSE(exports_->findUnfinishedExport(batch.exportUUID, exportsFolder_, found));
}

// State files that must not be resumed: another version (removed), names that would leave their folder,
// a batch naming a folder outside the export root (nothing is deleted in Dropbox).
TEST_F(DropboxExportManagerTest, StateFilesThatCannotBeTrustedAreNotResumed) {
    struct Case {
        const char* what;
        std::uint32_t version;
        const char* source;
        const char* dropbox;
        bool kept;
    };
    const Case cases[] = {
        {"version 1", 1, "Site", "Site", false},
        {"source leaves the folder", 2, "..", "Site", true},
        {"dropbox name with a separator", 2, "Site", "../../Other", true},
        {"empty names", 2, "", "", true},
    };
    for (const Case& c : cases) {
        CloudExportSyncFile file;
        file.path = syncFilePath();
        std::snprintf(file.sourceFolderName, sizeof file.sourceFolderName, "%s", c.source);
        std::snprintf(file.dropboxFolderName, sizeof file.dropboxFolderName, "%s", c.dropbox);
        file.fileStates = {CEF_UploadRequested};
        ASSERT_TRUE(file.saveToFile(&env_.io()));
        if (c.version != kExportSyncFileVersion) {
            std::fstream patch(syncFilePath(), std::ios::in | std::ios::out | std::ios::binary);
            patch.seekp(4);
            patch.put(static_cast<char>(c.version));
        }
        CloudExportBatchJob found;
        EXPECT_FALSE(exports_->findUnfinishedExport(found.exportUUID, exportsFolder_, found)) << c.what;
        EXPECT_EQ(fs::exists(syncFilePath()), c.kept) << c.what;
        fs::remove(syncFilePath());
    }
    CloudExportBatchJob outside = batchOf("Gone");
    outside.dropboxFolder = "/VarnethKelvara/";
    exports_->deleteExport(outside);
    CloudExportBatchJob root = batchOf("Gone");
    root.dropboxFolder = "/";
    exports_->deleteExport(root);
    // A proper one afterwards: once it has gone out, the two before it would have too.
    writeLocal("Gone/x.txt", "x");
    sim_->putFile("/VarnethKelvara/Export/Gone/x.txt", "x");
    exports_->deleteExport(batchOf("Gone"));
    ASSERT_TRUE(pumpUntil([&] { return !sim_->hasFile("/VarnethKelvara/Export/Gone/x.txt"); }));
    EXPECT_EQ(sim_->requestCount("2/files/delete_v2"), 1);
}

} // namespace
