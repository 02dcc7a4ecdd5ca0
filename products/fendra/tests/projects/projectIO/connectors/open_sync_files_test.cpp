// The project sync files open for a pass: a main-thread look-up waits for the worker's flush and reads the
// records as the flush left them, a folder's file stays open (one object) until the pass ends, and a
// closing that cannot write is reported and keeps the backup, so the next pass starts from the state
// before it.

#include "projects/projectIO/connectors/open_sync_files.h"

#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

struct OpenSyncFilesTestReports {
    std::vector<std::pair<std::string, SyncFileOpenOutcome>> openings;
    std::vector<std::string> closings;

    OpenSyncFiles::Reports reports() {
        OpenSyncFiles::Reports out;
        out.openingFailed = [](void* self, const std::string& folder, SyncFileOpenOutcome outcome) {
            static_cast<OpenSyncFilesTestReports*>(self)->openings.emplace_back(folder, outcome);
        };
        out.closingFailed = [](void* self, const std::string& path) {
            static_cast<OpenSyncFilesTestReports*>(self)->closings.push_back(path);
        };
        out.context = this;
        return out;
    }
};

class OpenSyncFilesTest : public ::testing::Test {
protected:
    std::string folder() const { return env_.appData() + "P.project/"; }
    std::string mainPath() const { return folder() + kSyncFileName; }
    std::string backupPath() const { return folder() + kSyncFileBackupName; }

    void writeCursor(const char* cursor) {
        fs::create_directories(folder());
        DropboxSyncFile file(&env_.io(), mainPath());
        file.setCursor(cursor);
        ASSERT_TRUE(file.saveToFile());
    }

    std::string cursorOnDisk() {
        DropboxSyncFile file(&env_.io(), mainPath());
        return file.loadFromFile() == SFS_Ok ? file.getCursor() : std::string("(none)");
    }

    StorageEnvironment env_;
    OpenSyncFilesTestReports heard_;
};

TEST_F(OpenSyncFilesTest, ALookUpWaitsForTheFlushAndReadsWhatItWrote) {
    writeCursor("before");
    OpenSyncFiles files(&env_.io(), heard_.reports());
    std::promise<void> opened;
    std::atomic<bool> closed{false};
    std::thread worker([&] {
        files.takeOwnership();
        const OpenSyncFiles::Lock lock = files.lockForFlush();
        DropboxSyncFile* file = files.findOrOpen(folder(), false);
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            file->setCursor("flushed");
        }
        opened.set_value();
        files.closeAll();
        closed.store(true);
    });
    opened.get_future().wait();
    {
        // The flush has the file open (its backup lies beside it): the look-up gets the lock only once the
        // flush wrote the file and removed the backup.
        const OpenSyncFiles::Lock lock = files.lockForLookUp();
        EXPECT_TRUE(closed.load());
        EXPECT_FALSE(fs::exists(backupPath()));
        DropboxSyncFile* file = files.open(folder(), false);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getCursor(), "flushed");
        files.closeAll();
    }
    worker.join();
    EXPECT_TRUE(heard_.openings.empty());
    EXPECT_TRUE(heard_.closings.empty());
}

TEST_F(OpenSyncFilesTest, AFileStaysOpenForThePassAndAFailedCloseKeepsTheStateBeforeIt) {
    writeCursor("before");
    OpenSyncFiles files(&env_.io(), heard_.reports());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(files.find(folder()), "without their lock");
    {
        const OpenSyncFiles::Lock lock = files.lockForLookUp();
        // A folder without records is reported missing unless the opening creates them; a folder that is
        // not there is not reported.
        EXPECT_EQ(files.findOrOpen(env_.appData() + "Q.project/", false), nullptr);
        fs::create_directories(env_.appData() + "R.project/");
        EXPECT_EQ(files.findOrOpen(env_.appData() + "R.project/", false), nullptr);
        ASSERT_EQ(heard_.openings.size(), 1u);
        EXPECT_EQ(heard_.openings[0].first, env_.appData() + "R.project/");
        EXPECT_EQ(heard_.openings[0].second, SyncFileOpenOutcome::Missing);

        DropboxSyncFile* file = files.findOrOpen(folder(), false);
        ASSERT_NE(file, nullptr);
        file->setCursor("changed");
        EXPECT_EQ(files.find(folder()), file);
        EXPECT_EQ(files.findOrOpen(folder(), false), file);
        EXPECT_TRUE(fs::exists(backupPath()));

        // The file cannot be written at the end of the pass: a folder holds its place.
        fs::remove(mainPath());
        fs::create_directories(mainPath() + "/x");
        files.closeAll();
        EXPECT_EQ(files.find(folder()), nullptr);
    }
    EXPECT_EQ(heard_.closings, std::vector<std::string>{mainPath()});
    EXPECT_TRUE(fs::exists(backupPath()));

    fs::remove_all(mainPath());
    const OpenSyncFiles::Lock lock = files.lockForLookUp();
    DropboxSyncFile* file = files.open(folder(), false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getCursor(), "before");
    files.closeAll();
}

} // namespace
