// Opening and closing a project's sync records around a pass of work: the backup made at opening, what an
// opening after a pass that did not end takes, and the outcomes that become cloud errors.

#include "projects/projectIO/connectors/dropbox_sync_file_store.h"

#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

class DropboxSyncFileStoreTest : public ::testing::Test {
protected:
    std::string folder() const { return env_.appData() + "P.project/"; }
    std::string mainPath() const { return folder() + kSyncFileName; }
    std::string backupPath() const { return folder() + kSyncFileBackupName; }

    // A sync file on disk whose cursor tells which state it holds.
    void writeState(const std::string& path, const char* cursor) {
        fs::create_directories(folder());
        DropboxSyncFile file(&env_.io(), path);
        file.setCursor(cursor);
        ASSERT_TRUE(file.saveToFile());
    }

    std::string openedCursor(bool create = false) {
        SyncFileOpening opening = openProjectSyncFile(&env_.io(), folder(), create);
        EXPECT_EQ(opening.outcome, SyncFileOpenOutcome::Opened);
        return opening.file ? opening.file->getCursor() : std::string("(none)");
    }

    StorageEnvironment env_;
};

TEST_F(DropboxSyncFileStoreTest, APassKeepsABackupUntilItsResultIsWritten) {
    writeState(mainPath(), "before");
    SyncFileOpening opening = openProjectSyncFile(&env_.io(), folder(), false);
    ASSERT_EQ(opening.outcome, SyncFileOpenOutcome::Opened);
    EXPECT_TRUE(fs::exists(backupPath()));
    opening.file->setCursor("after");
    ASSERT_TRUE(closeProjectSyncFile(&env_.io(), *opening.file));
    EXPECT_FALSE(fs::exists(backupPath()));
    EXPECT_EQ(openedCursor(), "after");
}

// The program ends in the middle of a pass: what the pass wrote (each write replaces the file whole) is
// what it decided before acting, and is kept; only a file that is missing or does not load goes back to the
// state before the pass, never to nothing.
TEST_F(DropboxSyncFileStoreTest, APassThatDidNotEndKeepsWhatItWroteAndFallsBackOnlyToAWholeBackup) {
    struct Case {
        const char* what;
        const char* main;
        bool damagedMain;
        const char* expected;
    };
    const Case cases[] = {
        {"written during the pass", "half done", false, "half done"},
        {"killed while the file was put back", nullptr, false, "before"},
        {"a file that does not load", nullptr, true, "before"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder());
        if (c.main != nullptr) {
            writeState(mainPath(), c.main);
        }
        writeState(backupPath(), "before");
        if (c.damagedMain) {
            testing_support::fendra::writeFile(mainPath(), {'d', 's', 'i', 'h', 4, 0, 0, 0, 12, 0, 0, 0, 1});
        }
        EXPECT_EQ(openedCursor(), c.expected) << c.what;
        EXPECT_TRUE(fs::exists(backupPath())) << c.what;
    }
    // Killed mid-pass: opened, changed and written, never closed.
    fs::remove_all(folder());
    writeState(mainPath(), "before");
    {
        SyncFileOpening opening = openProjectSyncFile(&env_.io(), folder(), false);
        ASSERT_TRUE(opening.file);
        opening.file->setCursor("half done");
        ASSERT_TRUE(opening.file->saveToFile());
    }
    EXPECT_EQ(openedCursor(), "half done");
}

// A result that cannot be written keeps the backup: the pass counts as not ended.
TEST_F(DropboxSyncFileStoreTest, AFailedCloseKeepsTheBackup) {
    writeState(mainPath(), "before");
    SyncFileOpening opening = openProjectSyncFile(&env_.io(), folder(), false);
    ASSERT_TRUE(opening.file);
    opening.file->setCursor("lost");
    // The place of the file is taken by a folder, so the write cannot land.
    fs::remove(mainPath());
    fs::create_directory(mainPath());
    EXPECT_FALSE(closeProjectSyncFile(&env_.io(), *opening.file));
    EXPECT_TRUE(fs::exists(backupPath()));
    fs::remove(mainPath());
    EXPECT_EQ(openedCursor(), "before");
}

TEST_F(DropboxSyncFileStoreTest, OutcomesForMissingOutdatedDamagedAndUnwritableFiles) {
    EXPECT_EQ(openProjectSyncFile(&env_.io(), folder(), false).outcome, SyncFileOpenOutcome::NoFolder);
    EXPECT_EQ(openProjectSyncFile(&env_.io(), "", true).outcome, SyncFileOpenOutcome::NoFolder);
    fs::create_directories(folder());
    EXPECT_EQ(openProjectSyncFile(&env_.io(), folder(), false).outcome, SyncFileOpenOutcome::Missing);
    EXPECT_FALSE(fs::exists(mainPath()));

    SyncFileOpening created = openProjectSyncFile(&env_.io(), folder(), true);
    ASSERT_EQ(created.outcome, SyncFileOpenOutcome::Opened);
    EXPECT_TRUE(created.file->isOwner());
    EXPECT_TRUE(fs::exists(mainPath()));
    EXPECT_FALSE(fs::exists(backupPath()));
    ASSERT_TRUE(closeProjectSyncFile(&env_.io(), *created.file));

    // Version 5 in the header.
    testing_support::fendra::writeFile(mainPath(), {'d', 's', 'i', 'h', 5, 0, 0, 0, 12, 0, 0, 0});
    EXPECT_EQ(openProjectSyncFile(&env_.io(), folder(), false).outcome, SyncFileOpenOutcome::Outdated);
    deleteProjectSyncFiles(&env_.io(), folder());
    testing_support::fendra::writeFile(mainPath(), {'d', 's', 'i', 'h', 4, 0, 0, 0, 12, 0, 0, 0, 1, 2});
    EXPECT_EQ(openProjectSyncFile(&env_.io(), folder(), false).outcome, SyncFileOpenOutcome::Damaged);
    deleteProjectSyncFiles(&env_.io(), folder());
    EXPECT_FALSE(fs::exists(mainPath()));
    EXPECT_FALSE(fs::exists(backupPath()));

    // The backup cannot be made: the file is not opened, and it stays as it was.
    writeState(mainPath(), "kept");
    fs::create_directory(backupPath() + ".~new");
    fs::create_directory(backupPath() + ".~new/x");
    EXPECT_EQ(openProjectSyncFile(&env_.io(), folder(), false).outcome, SyncFileOpenOutcome::WriteFailed);
    fs::remove_all(backupPath() + ".~new");
    EXPECT_EQ(openedCursor(), "kept");
}

} // namespace
