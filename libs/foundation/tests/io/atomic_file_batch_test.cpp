#include "io/atomic_file_batch.h"
#include "io/file_releaser.h"
#include "support/isolated_io_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::readTextFile;
using testing_support::writeTextFile;

std::size_t temporaryCountIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.find(".~tmp") != std::string::npos)
            ++count;
    }
    return count;
}

class AtomicFileBatchTest : public testing::Test {
protected:
    std::string folder() const { return env_.work().path(); }
    std::string file(int i) const { return env_.work() / ("f" + std::to_string(i) + ".dat"); }

    testing_support::IsolatedIOManager env_;
};

// More files than one round holds open, half of them replacing older versions, plus files in a second folder.
TEST_F(AtomicFileBatchTest, ReplacesEveryFileAcrossRoundsAndFolders) {
    const int count = static_cast<int>(io::AtomicFileBatch::kMaxOpenFiles) * 2 + 3;
    for (int i = 0; i < count; i += 2)
        writeTextFile(file(i), "old");
    const std::string second = env_.work() / "second";
    std::filesystem::create_directory(second);
    io::FileReleaser releaser;
    io::AtomicFileBatch batch(&releaser);
    for (int i = 0; i < count; ++i) {
        const std::string text = "new " + std::to_string(i);
        EXPECT_EQ(batch.add(file(i), text.data(), text.size()), static_cast<std::size_t>(i));
    }
    batch.add(second + "/g.dat", "other", 5);
    EXPECT_TRUE(batch.commit());
    releaser.waitUntilIdle();
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(batch.replaced(static_cast<std::size_t>(i)));
        EXPECT_EQ(readTextFile(file(i)), "new " + std::to_string(i));
    }
    EXPECT_EQ(readTextFile(second + "/g.dat"), "other");
    EXPECT_EQ(temporaryCountIn(folder()), 0u);
    EXPECT_EQ(temporaryCountIn(second), 0u);
}

// A file that cannot be saved fails alone; its target and the other files are as they should be.
TEST_F(AtomicFileBatchTest, OneFailedFileKeepsItsTargetAndTheOthersSave) {
    writeTextFile(file(0), "old 0");
    writeTextFile(file(2), "old 2");
    io::AtomicFileBatch batch;
    batch.add(file(0), "new 0", 5);
    const std::size_t missingFolder = batch.add(env_.work() / "missing/x.dat", "lost", 4);
    const std::size_t noPath = batch.add("", "lost", 4);
    batch.add(file(2), "new 2", 5);
    EXPECT_TRUE(batch.failed(missingFolder));
    EXPECT_TRUE(batch.failed(noPath));
    EXPECT_FALSE(batch.commit());
    EXPECT_FALSE(batch.replaced(missingFolder));
    EXPECT_TRUE(batch.replaced(0));
    EXPECT_TRUE(batch.replaced(3));
    EXPECT_EQ(readTextFile(file(0)), "new 0");
    EXPECT_EQ(readTextFile(file(2)), "new 2");
    EXPECT_EQ(temporaryCountIn(folder()), 0u);
}

TEST_F(AtomicFileBatchTest, DestroyedWithoutCommitLeavesTargetsAndNoTemporaries) {
    writeTextFile(file(0), "old");
    {
        io::AtomicFileBatch batch;
        batch.add(file(0), "new", 3);
        batch.add(file(1), "new", 3);
        EXPECT_EQ(temporaryCountIn(folder()), 2u);
    }
    EXPECT_EQ(readTextFile(file(0)), "old");
    EXPECT_FALSE(std::filesystem::exists(file(1)));
    EXPECT_EQ(temporaryCountIn(folder()), 0u);
}

// One pass over the folder removes what interrupted saves of any file left, but never a temporary that a
// running save holds, nor files that only look like temporaries.
TEST_F(AtomicFileBatchTest, SweepsStaleTemporariesOfAnyFileOnce) {
    const std::string stale[] = {".f0.dat.~tmpAbCd1234", ".unrelated.db.~tmp00000000"};
    const std::string others[] = {".f0.dat.~tmpAbCd12345", "f0.dat.~tmpAbCd1234", ".~tmpAbCd1234",
                                  ".f0.dat.~tmpAb-d1234"};
    for (const std::string& name : stale)
        writeTextFile(env_.work() / name, "old");
    for (const std::string& name : others)
        writeTextFile(env_.work() / name, "keep");
    const std::string running = env_.work() / ".f1.dat.~tmpRunning1";
    writeTextFile(running, "in progress");
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    io::AtomicFileBatch batch;
    batch.add(file(0), "new", 3);
    EXPECT_TRUE(batch.commit());
    for (const std::string& name : stale)
        EXPECT_FALSE(std::filesystem::exists(env_.work() / name)) << name;
    for (const std::string& name : others)
        EXPECT_EQ(readTextFile(env_.work() / name), "keep") << name;
    EXPECT_EQ(readTextFile(running), "in progress");
    ::close(held);
}

TEST_F(AtomicFileBatchTest, ReplacementKeepsThePermissionsOfTheTarget) {
    writeTextFile(file(0), "secret");
    ASSERT_EQ(::chmod(file(0).c_str(), 0600), 0);
    io::AtomicFileBatch batch;
    batch.add(file(0), "newer secret", 12);
    ASSERT_TRUE(batch.commit());
    struct stat status {};
    ASSERT_EQ(::stat(file(0).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A target that already holds the bytes is left as it is (the same file, no temporary), counts as replaced
// and does not stop the others, nor a commit of them together; a longer or shorter text is a change.
TEST_F(AtomicFileBatchTest, LeavesTargetsThatHoldTheirBytesAlready) {
    writeTextFile(file(0), "same");
    writeTextFile(file(1), "before");
    writeTextFile(file(2), "same and more");
    writeTextFile(file(3), "sam");
    const ino_t unchanged = inodeOf(file(0));
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together);
        io::FileReleaser releaser;
        io::AtomicFileBatch batch(&releaser);
        const std::string after = together ? "after together" : "after";
        batch.add(file(0), "same", 4);
        batch.add(file(1), after.data(), after.size());
        batch.add(file(2), "same", 4);
        batch.add(file(3), "same", 4);
        EXPECT_EQ(temporaryCountIn(folder()), together ? 1u : 3u);
        EXPECT_TRUE(together ? batch.commitTogether() : batch.commit());
        releaser.waitUntilIdle();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(batch.replaced(i)) << i;
        EXPECT_EQ(inodeOf(file(0)), unchanged);
        EXPECT_EQ(readTextFile(file(1)), after);
        EXPECT_EQ(readTextFile(file(2)), "same");
        EXPECT_EQ(readTextFile(file(3)), "same");
        EXPECT_EQ(temporaryCountIn(folder()), 0u);
    }
    // Nothing changed at all: committed together without a journal or a temporary.
    io::AtomicFileBatch batch;
    batch.add(file(0), "same", 4);
    batch.add(file(2), "same", 4);
    EXPECT_EQ(temporaryCountIn(folder()), 0u);
    EXPECT_TRUE(batch.commitTogether());
    EXPECT_EQ(inodeOf(file(0)), unchanged);
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// The releaser closes what it is given, also beyond its queue limit (there the caller closes them), and
// destruction closes what is still waiting.
TEST(FileReleaser, ClosesEveryDescriptorItIsGiven) {
    std::vector<int> descriptors;
    for (std::size_t i = 0; i < io::FileReleaser::kMaxQueued + 8; ++i) {
        descriptors.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(descriptors.back(), 0);
    }
    {
        io::FileReleaser releaser;
        releaser.release(descriptors);
        releaser.release({-1});
        releaser.waitUntilIdle();
        for (const int fd : descriptors)
            EXPECT_FALSE(isOpen(fd)) << fd;

        descriptors.assign(1, ::open("/dev/null", O_RDONLY | O_CLOEXEC));
        releaser.release(descriptors);
    }
    EXPECT_FALSE(isOpen(descriptors[0]));
}

} // namespace
