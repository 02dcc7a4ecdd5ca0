#include "io/atomic_file_batch.h"
#include "io/file_releaser.h"
#include "support/isolated_io_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::readTextFile;
using testing_support::writeTextFile;

std::size_t temporaryCountIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.find(".~tmp") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The process's soft limit of open files, set for a test's scope (within the hard limit).
class AtomicBatchOpenFileLimit {
public:
    explicit AtomicBatchOpenFileLimit(rlim_t soft) {
        (void)::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit changed = saved_;
        changed.rlim_cur = std::min(saved_.rlim_max, soft);
        (void)::setrlimit(RLIMIT_NOFILE, &changed);
    }
    ~AtomicBatchOpenFileLimit() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }
    AtomicBatchOpenFileLimit(const AtomicBatchOpenFileLimit&) = delete;
    AtomicBatchOpenFileLimit& operator=(const AtomicBatchOpenFileLimit&) = delete;

private:
    rlimit saved_{};
};

class AtomicFileBatchTest : public testing::Test {
protected:
    std::string folder() const { return env_.work().path(); }
    std::string file(int i) const { return env_.work() / ("f" + std::to_string(i) + ".dat"); }

    testing_support::IsolatedIOManager env_;
};

// More files than one round holds open, half of them replacing older versions, plus files in a second folder.
TEST_F(AtomicFileBatchTest, ReplacesEveryFileAcrossRoundsAndFolders) {
    // A limit of open files that leaves the smallest rounds.
    const AtomicBatchOpenFileLimit limit(4 * io::AtomicFileBatch::kMaxOpenFiles);
    const int count = static_cast<int>(io::AtomicFileBatch::kMaxOpenFiles) * 2 + 3;
    for (int i = 0; i < count; i += 2) {
        writeTextFile(file(i), "old");
    }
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

// The process ends (as a crash would end it) right after its n-th step of a save. With `sweptFolder` set,
// the folder is swept (as another process opening it would) whenever a full round waits in its hold.
struct AtomicBatchInterruption {
    int stopAfter = 0;
    int steps = 0;
    std::string sweptFolder;
};

void atomicBatchStopAt(void* context, io::AtomicFileBatch::Step step) {
    auto* interruption = static_cast<AtomicBatchInterruption*>(context);
    if (step == io::AtomicFileBatch::Step::kHeld && !interruption->sweptFolder.empty()) {
        (void)io::AtomicFileBatch::sweepFolder(interruption->sweptFolder);
    }
    if (++interruption->steps == interruption->stopAfter) {
        ::_exit(3);
    }
}

std::string atomicBatchNewText(int i) {
    return "new " + std::to_string(i) + std::string(std::size_t(i % 6) * 700, '+');
}

// A save cut off after any of its steps leaves every file at its old or its new version, whole; a save of
// files replaced together leaves all of them old or all new, also when there are more of them than one
// round keeps open (a sweep of the folder meanwhile takes none of the waiting temporaries). The interrupted
// save runs in a child process that ends at the chosen step; what it left is checked once the folder was
// swept, as the next start does.
TEST_F(AtomicFileBatchTest, ASaveInterruptedAtAnyStepLeavesEachFileOldOrNew) {
    struct Case {
        const char* name;
        int files; // the last one is new
        bool together;
        bool smallRounds;
    };
    const int roundFiles = static_cast<int>(io::AtomicFileBatch::kMaxOpenFiles);
    const Case cases[] = {
        {"replaced one by one", 6, false, false},
        {"replaced together", 6, true, false},
        {"replaced together over two rounds", roundFiles + 6, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The smallest rounds: the first kMaxOpenFiles files wait closed in their hold for the rest.
        std::optional<AtomicBatchOpenFileLimit> limit;
        if (test.smallRounds) {
            limit.emplace(4 * io::AtomicFileBatch::kMaxOpenFiles);
        }
        bool completed = false;
        // Every step of a small save; of the long ones, some writes of each round and every step around the
        // hold, the journal and the first renames.
        const auto next = [&](int stop) {
            if (test.files < 10 || (stop > roundFiles - 4 && stop < test.files + 12)) {
                return stop + 1;
            }
            return stop + 23;
        };
        for (int stop = 1; !completed && stop < 2 * test.files + 20; stop = next(stop)) {
            SCOPED_TRACE("stopped after step " + std::to_string(stop));
            std::filesystem::remove_all(folder());
            std::filesystem::create_directories(folder());
            for (int i = 0; i + 1 < test.files; ++i) {
                writeTextFile(file(i), "old " + std::to_string(i));
            }
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                AtomicBatchInterruption interruption{stop, 0, test.smallRounds ? folder() : std::string()};
                io::AtomicFileBatch batch;
                batch.setStepObserver(&atomicBatchStopAt, &interruption);
                for (int i = 0; i < test.files; ++i) {
                    const std::string text = atomicBatchNewText(i);
                    batch.add(file(i), text.data(), text.size());
                }
                const bool saved = test.together ? batch.commitTogether() : batch.commit();
                ::_exit(saved ? 0 : 4);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 4) << "the save failed";
            completed = WEXITSTATUS(status) == 0;
            ASSERT_TRUE(io::AtomicFileBatch::sweepFolder(folder()));
            int newFiles = 0;
            for (int i = 0; i < test.files; ++i) {
                const bool exists = std::filesystem::exists(file(i));
                const std::string text = exists ? readTextFile(file(i)) : std::string();
                const bool isNew = exists && text == atomicBatchNewText(i);
                const bool isOld = i + 1 < test.files ? text == "old " + std::to_string(i) : !exists;
                EXPECT_TRUE(isNew || isOld) << file(i) << ": " << text.substr(0, 16);
                newFiles += isNew ? 1 : 0;
            }
            if (test.together) {
                EXPECT_TRUE(newFiles == 0 || newFiles == test.files) << newFiles << " files new";
            }
            if (completed) {
                EXPECT_EQ(newFiles, test.files);
            }
            EXPECT_EQ(temporaryCountIn(folder()), 0u);
        }
        EXPECT_TRUE(completed);
    }
}

void atomicBatchCountSteps(void* context, io::AtomicFileBatch::Step step) {
    ++(*static_cast<std::vector<int>*>(context))[static_cast<std::size_t>(step)];
}

// With the usual limit of open files a whole save of hundreds of files is one round: the files reach the
// disk with one flush before the first rename, and the folder is flushed once after the last.
TEST_F(AtomicFileBatchTest, AWholeSaveOfHundredsOfFilesFlushesOnce) {
    const AtomicBatchOpenFileLimit limit(4096);
    const int count = 3 * static_cast<int>(io::AtomicFileBatch::kMaxOpenFiles);
    std::vector<int> steps(5, 0);
    {
        io::AtomicFileBatch batch;
        ASSERT_GE(batch.roundSize(), std::size_t(count));
        batch.setStepObserver(&atomicBatchCountSteps, &steps);
        for (int i = 0; i < count; ++i) {
            batch.add(file(i), "new", 3);
        }
        EXPECT_TRUE(batch.commit());
    }
    EXPECT_EQ(steps[static_cast<std::size_t>(io::AtomicFileBatch::Step::kFlushed)], 1);
    EXPECT_EQ(steps[static_cast<std::size_t>(io::AtomicFileBatch::Step::kRenamed)], count);
    EXPECT_EQ(steps[static_cast<std::size_t>(io::AtomicFileBatch::Step::kFoldersFlushed)], 1);
    EXPECT_EQ(readTextFile(file(count - 1)), "new");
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
    for (const std::string& name : stale) {
        writeTextFile(env_.work() / name, "old");
    }
    for (const std::string& name : others) {
        writeTextFile(env_.work() / name, "keep");
    }
    const std::string running = env_.work() / ".f1.dat.~tmpRunning1";
    writeTextFile(running, "in progress");
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    io::AtomicFileBatch batch;
    batch.add(file(0), "new", 3);
    EXPECT_TRUE(batch.commit());
    for (const std::string& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(env_.work() / name)) << name;
    }
    for (const std::string& name : others) {
        EXPECT_EQ(readTextFile(env_.work() / name), "keep") << name;
    }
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
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(batch.replaced(i)) << i;
        }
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
    // The smallest queue.
    const AtomicBatchOpenFileLimit limit(4 * io::FileReleaser::kMaxQueued);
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
        for (const int fd : descriptors) {
            EXPECT_FALSE(isOpen(fd)) << fd;
        }

        descriptors.assign(1, ::open("/dev/null", O_RDONLY | O_CLOEXEC));
        releaser.release(descriptors);
    }
    EXPECT_FALSE(isOpen(descriptors[0]));
}

} // namespace
