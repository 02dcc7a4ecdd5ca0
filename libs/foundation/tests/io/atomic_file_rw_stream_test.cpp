#include "io/atomic_file_rw_stream.h"
#include "support/isolated_io_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::readTextFile;
using testing_support::writeTextFile;

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.find(".~tmp") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

class AtomicFileRWStreamTest : public testing::Test {
protected:
    io::IOManager* manager() { return &env_.manager(); }
    std::string folder() const { return env_.work().path(); }
    std::string target() const { return env_.work() / "b.dat"; }

    testing_support::IsolatedIOManager env_;
};

TEST_F(AtomicFileRWStreamTest, CompleteSaveReplacesTargetThroughATemporaryFile) {
    writeTextFile(target(), "old");
    io::AtomicFileRWStream stream(manager(), target().c_str(), "wb");
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(temporaryFilesIn(folder()).size(), 1u) << "the temporary file lives beside the target";
    EXPECT_EQ(stream.write("new ", 4), 4u);
    EXPECT_EQ(stream.write("content", 7), 7u);
    EXPECT_EQ(stream.tell(), 11u);
    EXPECT_EQ(readTextFile(target()), "old") << "the target is untouched until close";

    EXPECT_TRUE(stream.close());
    EXPECT_EQ(readTextFile(target()), "new content");
    EXPECT_TRUE(temporaryFilesIn(folder()).empty());
}

TEST_F(AtomicFileRWStreamTest, UnfinishedSavesLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        bool write;
        bool close;
    };
    const Case cases[] = {
        {"destroyed before close", true, false},
        {"closed without writing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTextFile(target(), "old");
        {
            io::AtomicFileRWStream stream(manager(), target().c_str(), "wb");
            if (c.write) {
                ASSERT_EQ(stream.write("partial", 7), 7u);
            }
            if (c.close) {
                EXPECT_FALSE(stream.close());
            }
        }
        EXPECT_EQ(readTextFile(target()), "old");
        EXPECT_TRUE(temporaryFilesIn(folder()).empty());
    }
}

TEST_F(AtomicFileRWStreamTest, TwoWritersInOneFolderDoNotClobberEachOther) {
    const std::string other = env_.work() / "c.dat";
    io::AtomicFileRWStream first(manager(), target().c_str(), "wb");
    io::AtomicFileRWStream second(manager(), other.c_str(), "wb");
    io::AtomicFileRWStream sameTarget(manager(), target().c_str(), "wb");
    ASSERT_TRUE(first.isOpen() && second.isOpen() && sameTarget.isOpen());
    EXPECT_EQ(temporaryFilesIn(folder()).size(), 3u);

    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(first.write("1", 1), 1u);
        ASSERT_EQ(second.write("2", 1), 1u);
        ASSERT_EQ(sameTarget.write("3", 1), 1u);
    }
    EXPECT_TRUE(second.close());
    EXPECT_TRUE(first.close());
    EXPECT_EQ(readTextFile(target()), std::string(100, '1'));
    EXPECT_TRUE(sameTarget.close()) << "the last close wins, whole";
    EXPECT_EQ(readTextFile(target()), std::string(100, '3'));
    EXPECT_EQ(readTextFile(other), std::string(100, '2'));
    EXPECT_TRUE(temporaryFilesIn(folder()).empty());
}

TEST_F(AtomicFileRWStreamTest, TheNextSaveRemovesWhatInterruptedSavesLeft) {
    // Left by saves that died before their rename, by a save still running, and files that only look alike.
    const std::string stale[] = {".b.dat.~tmpAbCd1234", ".b.dat.~tmp00000000"};
    const std::string running = ".b.dat.~tmpRunning1";
    const std::string others[] = {".c.dat.~tmpAbCd1234", ".b.dat.~tmpAbCd12345", "b.dat.~tmpAbCd1234",
                                  ".b.dat.~tmpAb-d1234", "b.dat.backup"};
    for (const std::string& name : stale) {
        writeTextFile(env_.work() / name, "old secret");
    }
    for (const std::string& name : others) {
        writeTextFile(env_.work() / name, "keep");
    }
    writeTextFile(env_.work() / running, "in progress");
    const int held = ::open((env_.work() / running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    io::AtomicFileRWStream stream(manager(), target().c_str(), "wb");
    ASSERT_EQ(stream.write("new", 3), 3u);
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(readTextFile(target()), "new");
    for (const std::string& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(env_.work() / name)) << name;
    }
    for (const std::string& name : others) {
        EXPECT_EQ(readTextFile(env_.work() / name), "keep") << name;
    }
    EXPECT_EQ(readTextFile(env_.work() / running), "in progress");

    // Once its writer is gone, the next save takes that one too.
    ::close(held);
    io::AtomicFileRWStream next(manager(), target().c_str(), "wb");
    ASSERT_EQ(next.write("newer", 5), 5u);
    ASSERT_TRUE(next.close());
    EXPECT_FALSE(std::filesystem::exists(env_.work() / running));
}

// The replacement keeps the target's permissions, and in a folder only its owner may use it is the
// owner's alone, the temporary as well: neither is ever readable by others while it is written. A file for
// its owner alone is so in any folder and over any earlier file.
TEST_F(AtomicFileRWStreamTest, ReplacementKeepsThePermissionsOfTheTargetAndOfAPrivateFolder) {
    using Access = io::AtomicFileRWStream::Access;
    struct Case {
        mode_t folderMode;
        int targetMode; // -1: no target yet
        Access access;
        mode_t expected;
    };
    const Case cases[] = {
        {0755, -1, Access::kAsBefore, 0644},   {0755, 0600, Access::kAsBefore, 0600},
        {0755, 0640, Access::kAsBefore, 0640}, {0700, -1, Access::kAsBefore, 0600},
        {0700, 0644, Access::kAsBefore, 0600}, {0755, 0644, Access::kOwnerOnly, 0600},
        {0755, -1, Access::kOwnerOnly, 0600},  {0755, 0666, Access::kOwnerOnly, 0600},
    };
    const mode_t previousMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.folderMode << " " << c.targetMode << " "
                                        << (c.access == Access::kOwnerOnly ? "owner only" : "as before"));
        std::filesystem::remove(target());
        ASSERT_EQ(chmod(folder().c_str(), c.folderMode), 0);
        if (c.targetMode >= 0) {
            writeTextFile(target(), "secret");
            ASSERT_EQ(chmod(target().c_str(), static_cast<mode_t>(c.targetMode)), 0);
        }
        io::AtomicFileRWStream stream(manager(), target().c_str(), "wb", c.access);
        ASSERT_EQ(stream.write("other", 5), 5u);
        struct stat status {};
        ASSERT_EQ(stat(stream.temporaryPath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.expected) << "the temporary";
        ASSERT_TRUE(stream.close());
        ASSERT_EQ(stat(target().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.expected);
    }
    ::umask(previousMask);
    ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
}

TEST_F(AtomicFileRWStreamTest, ReadModeUsesTheTargetItself) {
    writeTextFile(target(), "abc");
    io::AtomicFileRWStream stream(manager(), u"", "rb");
    EXPECT_FALSE(stream.isOpen());

    io::AtomicFileRWStream reader(manager(), target().c_str(), "rb");
    ASSERT_TRUE(reader.isOpen());
    EXPECT_TRUE(temporaryFilesIn(folder()).empty());
    char out[4] = {};
    EXPECT_EQ(reader.read(out, 3), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(reader.write("x", 1), 0u) << "writes go only to a temporary file";
    EXPECT_TRUE(reader.close());
}

TEST_F(AtomicFileRWStreamTest, MissingFolderFailsWithoutClaimingSuccess) {
    const std::string missing = env_.work() / "no/such/folder/x.dat";
    io::AtomicFileRWStream stream(manager(), missing.c_str(), "wb");
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.write("x", 1), 0u);
    EXPECT_FALSE(stream.close());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A file-size limit makes the kernel refuse bytes past it, which is how a full disk looks to the stream.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_{};
};

TEST_F(AtomicFileRWStreamTest, AnyShortWriteFailsTheSave) {
    writeTextFile(target(), "old");
    {
        FileSizeLimit limit(1000);
        io::AtomicFileRWStream stream(manager(), target().c_str(), "wb");
        const std::string big(64 * 1024, 'x');
        EXPECT_LT(stream.write(big.data(), big.size()), big.size());
        // A later complete write must not make the truncated file look good.
        EXPECT_EQ(stream.write("y", 1), 1u);
        EXPECT_FALSE(stream.close());
    }
    EXPECT_EQ(readTextFile(target()), "old");
    EXPECT_TRUE(temporaryFilesIn(folder()).empty());
}

TEST_F(AtomicFileRWStreamTest, BufferedBytesThatCannotBeFlushedFailTheSave) {
    writeTextFile(target(), "old");
    {
        FileSizeLimit limit(10);
        io::AtomicFileRWStream stream(manager(), target().c_str(), "wb");
        // Small enough to sit in the C library's buffer: the write itself reports success.
        EXPECT_EQ(stream.write("0123456789abcdef", 16), 16u);
        EXPECT_FALSE(stream.close());
    }
    EXPECT_EQ(readTextFile(target()), "old");
}

} // namespace
