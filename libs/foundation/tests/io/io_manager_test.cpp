#include "io/file.h"
#include "io/io_manager_linux.h"
#include "support/isolated_io_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readTextFile;
using testing_support::writeTextFile;

class IOManagerTest : public testing::Test {
protected:
    io::IOManagerLinux& manager() { return env_.manager(); }
    std::string work(const std::string& relative) const { return env_.work() / relative; }
    std::string home(const std::string& relative) const { return env_.home().folder() / relative; }

    testing_support::IsolatedIOManager env_;
};

TEST_F(IOManagerTest, LocationsFollowTheXdgFoldersAndExist) {
    struct Case {
        std::int32_t kind;
        std::string expected;
    };
    const Case cases[] = {
        {io::kLocationApplicationData, home(".config/kelvara")},
        {io::kLocationLocalApplicationData, home(".local/share/kelvara")},
        {io::kLocationDocuments, home("Documents/Varneth/Kelvara")},
        {io::kLocationVideos, home("Videos/Kelvara")},
        {io::kLocationPictures, home("Pictures/Kelvara")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(manager().getLocationPath(c.kind), nullptr);
        EXPECT_EQ(std::string(manager().getLocationPath(c.kind)), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    EXPECT_EQ(manager().getLocationPath(6), nullptr);
    EXPECT_EQ(manager().getLocationPath(-1), nullptr);
    EXPECT_EQ(manager().getLocationPathW(6), nullptr);
    EXPECT_EQ(fs::path(manager().getLocationPath(io::kLocationResources)).filename(), "data");

    utils::InlineString<255> path;
    EXPECT_TRUE(manager().pathInLocation(io::kLocationApplicationData, "app.settings", path));
    EXPECT_EQ(std::string(path.c_str()), home(".config/kelvara/app.settings"));
    EXPECT_FALSE(manager().pathInLocation(6, "app.settings", path));

    utils::InlineWString<255> wide;
    EXPECT_TRUE(manager().pathInLocationW(io::kLocationApplicationData, u"app.settings", wide));
    char narrow[512];
    utils::utf16ToUtf8(wide.c_str(), narrow, sizeof narrow);
    EXPECT_EQ(std::string(narrow), home(".config/kelvara/app.settings"));
}

TEST_F(IOManagerTest, UserDirsFileAndOverridesChooseTheFolders) {
    writeTextFile(home(".config/user-dirs.dirs"),
                  "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_VIDEOS_DIR=\"" + home("Filme") +
                      "\"\n");
    io::IOManagerOverrides overrides;
    const std::string appData = work("portable");
    overrides.applicationDataPath = appData.c_str();
    io::IOManagerLinux other(nullptr, "Kelvara", "Kelvara", &overrides);
    EXPECT_EQ(std::string(other.getLocationPath(io::kLocationDocuments)), home("Dokumente/Varneth/Kelvara"));
    EXPECT_EQ(std::string(other.getLocationPath(io::kLocationVideos)), home("Filme/Kelvara"));
    EXPECT_EQ(std::string(other.getLocationPath(io::kLocationPictures)), home("Pictures/Kelvara"));
    EXPECT_EQ(std::string(other.getLocationPath(io::kLocationApplicationData)), appData);
    EXPECT_TRUE(fs::is_directory(appData));
}

// An earlier installation left the program's settings and data folders open to everybody: the next start
// closes them; the folders the user sees keep what they have.
TEST_F(IOManagerTest, TheProgramsOwnFoldersAreClosedWhenFoundOpen) {
    const std::string settings = home(".config/kelvara");
    const std::string data = home(".local/share/kelvara");
    const std::string documents = home("Documents/Varneth/Kelvara");
    for (const std::string& folder : {settings, data, documents}) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    io::IOManagerLinux next(nullptr, "Kelvara", "Kelvara", nullptr);
    struct stat status {};
    ASSERT_EQ(stat(settings.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(data.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(documents.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST_F(IOManagerTest, CreateDirectoryReportsCreatedExistingAndFailed) {
    EXPECT_EQ(manager().createDirectory(work("a/b/c").c_str()), io::IOR_Success);
    EXPECT_TRUE(fs::is_directory(work("a/b/c")));
    EXPECT_EQ(manager().createDirectory(work("a/b/c/").c_str()), io::IOR_AlreadyExisting);
    writeTextFile(work("file"), "x");
    EXPECT_EQ(manager().createDirectory(work("file").c_str()), io::IOR_Failed) << "a file is no folder";
    EXPECT_EQ(manager().createDirectory(work("file/sub").c_str()), io::IOR_Failed);
    EXPECT_TRUE(manager().isDirectory(work("a").c_str()));
    EXPECT_FALSE(manager().isDirectory(work("file").c_str()));
}

TEST_F(IOManagerTest, PrivateDirectoriesAreTheOwnersAndNeverReachedThroughALink) {
    const auto modeOf = [](const std::string& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
    };
    EXPECT_EQ(manager().createPrivateDirectory(work("p/q").c_str()), io::IOR_Success);
    EXPECT_EQ(modeOf(work("p")), 0700u) << "a missing parent is made private too";
    EXPECT_EQ(modeOf(work("p/q")), 0700u);
    fs::create_directories(work("open"));
    fs::permissions(work("open"), fs::perms(0755));
    EXPECT_EQ(manager().createPrivateDirectory(work("open").c_str()), io::IOR_AlreadyExisting);
    EXPECT_EQ(modeOf(work("open")), 0700u) << "an existing folder is closed";
    fs::create_directories(work("target"));
    fs::permissions(work("target"), fs::perms(0755));
    fs::create_directory_symlink(work("target"), work("link"));
    EXPECT_EQ(manager().createPrivateDirectory(work("link").c_str()), io::IOR_Failed);
    EXPECT_EQ(modeOf(work("target")), 0755u);
}

TEST_F(IOManagerTest, DeleteDirectoryRemovesTreeButNeverFollowsLinks) {
    fs::create_directories(work("tree/x/y"));
    writeTextFile(work("tree/x/y/f.txt"), "f");
    writeTextFile(work("tree/top.txt"), "t");
    fs::create_directories(work("outside"));
    writeTextFile(work("outside/keep.txt"), "keep");
    fs::create_directory_symlink(work("outside"), work("tree/x/link"));

    EXPECT_TRUE(manager().deleteDirectory(work("tree/").c_str()));
    EXPECT_FALSE(fs::exists(work("tree")));
    EXPECT_EQ(readTextFile(work("outside/keep.txt")), "keep");
    EXPECT_FALSE(manager().deleteDirectory(work("tree").c_str()));

    fs::create_directories(work("empty"));
    writeTextFile(work("notempty/f"), "");
    EXPECT_FALSE(manager().removeDirectory(work("missing").c_str()));
    EXPECT_TRUE(manager().removeDirectory(work("empty").c_str()));
}

TEST_F(IOManagerTest, CopyDirectoryCopiesIntoANewFolderOnly) {
    fs::create_directories(work("src/sub"));
    writeTextFile(work("src/sub/f.txt"), "content");
    fs::create_directories(work("existing"));

    EXPECT_FALSE(manager().copyDirectory(work("src").c_str(), work("existing").c_str()));
    EXPECT_TRUE(fs::is_empty(work("existing")));
    EXPECT_FALSE(manager().copyDirectory(work("src").c_str(), work("src/sub/inside").c_str()));
    EXPECT_FALSE(fs::exists(work("src/sub/inside")));

    EXPECT_TRUE(manager().copyDirectory(work("src").c_str(), work("deeper/copy").c_str()));
    EXPECT_EQ(readTextFile(work("deeper/copy/sub/f.txt")), "content");
    EXPECT_EQ(readTextFile(work("src/sub/f.txt")), "content");
}

TEST_F(IOManagerTest, MoveDirectoryKeepsNameAndReplacesTargetOnlyOnSuccess) {
    fs::create_directories(work("from/a"));
    writeTextFile(work("from/a/new.txt"), "new");
    fs::create_directories(work("to/b"));

    // A folder named a cannot become b; neither side changes.
    EXPECT_FALSE(manager().moveDirectory(work("from/a").c_str(), work("to/b").c_str()));
    EXPECT_TRUE(fs::exists(work("from/a/new.txt")));
    EXPECT_TRUE(fs::is_directory(work("to/b")));

    // An existing target is replaced.
    fs::create_directories(work("to/a"));
    writeTextFile(work("to/a/old.txt"), "old");
    EXPECT_TRUE(manager().moveDirectory(work("from/a").c_str(), work("to/a/").c_str()));
    EXPECT_EQ(readTextFile(work("to/a/new.txt")), "new");
    EXPECT_FALSE(fs::exists(work("to/a/old.txt")));
    EXPECT_FALSE(fs::exists(work("from/a")));
    const auto entries = std::distance(fs::directory_iterator(work("to")), fs::directory_iterator());
    EXPECT_EQ(entries, 2) << "no set-aside copy is left behind";
}

TEST_F(IOManagerTest, FailedMoveDirectoryKeepsTheOldTarget) {
    // The source is missing, or it is a file.
    fs::create_directories(work("to/a"));
    writeTextFile(work("to/a/old.txt"), "old");
    EXPECT_FALSE(manager().moveDirectory(work("from/a").c_str(), work("to/a").c_str()));
    writeTextFile(work("file/a"), "not a folder");
    EXPECT_FALSE(manager().moveDirectory(work("file/a").c_str(), work("to/a").c_str()));

    // The rename itself fails: a folder cannot move into its own subtree.
    fs::create_directories(work("x/a/inner"));
    EXPECT_FALSE(manager().moveDirectory(work("x/a").c_str(), work("x/a/inner/a").c_str()));
    EXPECT_TRUE(fs::is_directory(work("x/a/inner")));

    // The target is set aside, then the move fails: the source lives inside the target...
    fs::create_directories(work("to/a/sub/a"));
    EXPECT_FALSE(manager().moveDirectory(work("to/a/sub/a").c_str(), work("to/a").c_str()));
    EXPECT_TRUE(fs::is_directory(work("to/a/sub/a")));

    // ...or the source's folder does not allow taking it out.
    fs::create_directories(work("locked/a"));
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(work("locked").c_str(), 0555), 0);
        EXPECT_FALSE(manager().moveDirectory(work("locked/a").c_str(), work("to/a").c_str()));
        ASSERT_EQ(chmod(work("locked").c_str(), 0755), 0);
        EXPECT_TRUE(fs::is_directory(work("locked/a")));
    }
    EXPECT_EQ(readTextFile(work("to/a/old.txt")), "old");
    const auto entries = std::distance(fs::directory_iterator(work("to")), fs::directory_iterator());
    EXPECT_EQ(entries, 1);
}

TEST_F(IOManagerTest, FileCopyMoveAndDelete) {
    writeTextFile(work("f1"), "one");
    writeTextFile(work("f2"), "two");
    EXPECT_TRUE(manager().copyFileAtPath(work("f1").c_str(), work("f2").c_str()));
    EXPECT_EQ(readTextFile(work("f2")), "one");
    EXPECT_FALSE(manager().copyFileAtPath(work("f1").c_str(), work("f1").c_str()));
    EXPECT_EQ(readTextFile(work("f1")), "one") << "copying onto itself must not truncate";
    EXPECT_FALSE(manager().copyFileAtPath(work("missing").c_str(), work("f3").c_str()));

    writeTextFile(work("f3"), "three");
    EXPECT_TRUE(manager().moveFileAtPath(work("f3").c_str(), work("f2").c_str()));
    EXPECT_EQ(readTextFile(work("f2")), "three");
    EXPECT_FALSE(fs::exists(work("f3")));
    EXPECT_FALSE(manager().moveFileAtPath(work("f3").c_str(), work("f2").c_str()));

    EXPECT_TRUE(manager().deleteFileAtPath(work("f2").c_str()));
    EXPECT_FALSE(manager().deleteFileAtPath(work("f2").c_str()));
}

TEST_F(IOManagerTest, FreeDiskSpaceOnlyForFolders) {
    writeTextFile(work("file"), "x");
    EXPECT_EQ(manager().freeDiskSpace(work("file").c_str()), -1);
    EXPECT_EQ(manager().freeDiskSpace(work("missing").c_str()), -1);
    EXPECT_GT(manager().freeDiskSpace(env_.work().path().c_str()), 0);
}

std::vector<std::string> listAll(io::IOManager& manager, const std::string& folder, bool* firstNext) {
    io::IOPathEnumerator* enumerator = manager.createPathEnumerator(folder.c_str());
    std::vector<std::string> names;
    *firstNext = enumerator->next();
    for (bool more = *firstNext; more; more = enumerator->next()) {
        names.emplace_back(enumerator->name());
    }
    EXPECT_STREQ(enumerator->name(), "");
    manager.destroyPathEnumerator(enumerator);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(IOManagerTest, EnumeratorListsEntriesWithDotsAndInfo) {
    bool first = true;
    fs::create_directories(work("empty"));
    EXPECT_EQ(listAll(manager(), work("empty"), &first), (std::vector<std::string>{".", ".."}));
    EXPECT_TRUE(first);
    EXPECT_TRUE(listAll(manager(), work("missing"), &first).empty());
    EXPECT_FALSE(first);

    fs::create_directories(work("full/sub"));
    writeTextFile(work("full/a.project"), "12345");
    EXPECT_EQ(listAll(manager(), work("full"), &first),
              (std::vector<std::string>{".", "..", "a.project", "sub"}));

    io::IOPathEnumerator* enumerator = manager().createPathEnumerator(work("full").c_str());
    int seen = 0;
    while (enumerator->next()) {
        io::DirectoryEntryInfo info;
        EXPECT_TRUE(enumerator->getInfo(&info));
        if (std::string(enumerator->name()) == "a.project") {
            ++seen;
            EXPECT_TRUE(enumerator->hasExtension("project"));
            EXPECT_FALSE(enumerator->hasExtension("Project"));
            EXPECT_FALSE(info.isDirectory);
            EXPECT_EQ(info.size, 5u);
        } else if (std::string(enumerator->name()) == "sub") {
            ++seen;
            EXPECT_FALSE(enumerator->hasExtension(""));
            EXPECT_TRUE(info.isDirectory);
        }
    }
    manager().destroyPathEnumerator(enumerator);
    EXPECT_EQ(seen, 2);
}

TEST_F(IOManagerTest, OpenFileMeasuresSizeAndReadsAtMostIt) {
    writeTextFile(work("ten"), "0123456789");
    io::OpenFile none = manager().openFile(work("ten").c_str(), 0);
    EXPECT_EQ(none.file, nullptr);

    io::OpenFile file = manager().openFile(work("ten").c_str(), io::kIOFlagRead);
    ASSERT_NE(file.file, nullptr);
    EXPECT_EQ(file.size, 10u);
    char buffer[100] = {};
    EXPECT_EQ(io::readOpenedFile(file, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "0123456789");
    manager().closeFile(&file);
    EXPECT_EQ(file.file, nullptr);
    EXPECT_EQ(io::readOpenedFile(file, buffer, sizeof buffer), 0u);

    io::OpenFile missing = manager().openFile(work("missing").c_str(), io::kIOFlagRead);
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(manager().openFileInLocation(6, "x", io::kIOFlagRead).file, nullptr);

    io::OpenFile created =
        manager().openFileInLocation(io::kLocationApplicationData, "new.bin", io::kIOFlagWrite);
    ASSERT_NE(created.file, nullptr);
    manager().closeFile(&created);
    EXPECT_TRUE(fs::exists(home(".config/kelvara/new.bin")));
}

TEST_F(IOManagerTest, MapFileAtAnUnalignedOffset) {
    std::string content(100000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 % 251);
    }
    writeTextFile(work("big"), content);

    io::MappedFile mapped = manager().mapFile(work("big").c_str(), io::kIOFlagRead, 70000, 10);
    ASSERT_NE(mapped.data, nullptr);
    EXPECT_EQ(mapped.length, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mapped.data), 10), content.substr(70000, 10));
    const auto viewOffset =
        static_cast<std::uint64_t>(mapped.data - static_cast<std::uint8_t*>(mapped.mapping.viewBase));
    EXPECT_EQ((70000 - viewOffset) % static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_LT(viewOffset, static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    manager().unmapFile(&mapped);
    EXPECT_EQ(mapped.data, nullptr);

    // Length 0 maps the rest of the file.
    io::MappedFile rest = manager().mapFile(work("big").c_str(), io::kIOFlagRead, 99990, 0);
    EXPECT_EQ(rest.length, 10u);
    manager().unmapFile(&rest);
}

TEST_F(IOManagerTest, MapFileFailsOutsideTheFile) {
    writeTextFile(work("small"), "abc");
    writeTextFile(work("empty"), "");
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"small", 0, 4}, {"small", 4, 0}, {"small", 3, 0},
        {"small", 2, 2}, {"empty", 0, 0}, {"missing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.offset << "+" << c.length);
        io::MappedFile mapped = manager().mapFile(work(c.name).c_str(), io::kIOFlagRead, c.offset, c.length);
        EXPECT_EQ(mapped.data, nullptr);
        EXPECT_EQ(mapped.length, 0u);
        EXPECT_EQ(mapped.mapping.fileDescriptor, -1);
    }
    EXPECT_EQ(manager().mapFile(work("small").c_str(), 0, 0, 0).data, nullptr);
}

TEST_F(IOManagerTest, WritableMappingReachesTheFile) {
    writeTextFile(work("rw"), "abcdef");
    io::MappedFile mapped = manager().mapFile(work("rw").c_str(), io::kIOFlagRead | io::kIOFlagWrite, 2, 2);
    ASSERT_NE(mapped.data, nullptr);
    mapped.data[0] = 'X';
    manager().unmapFile(&mapped);
    EXPECT_EQ(readTextFile(work("rw")), "abXdef");

    // mapOpenFile keeps its own descriptor: the caller's stays usable after closeMapping.
    std::FILE* file = io::fileOpen(work("rw").c_str(), "rb");
    io::MappingRecord record;
    ASSERT_EQ(io::mapOpenFile(&record, fileno(file), 0, 0, io::kMapAccessRead), 0);
    EXPECT_EQ(record.data[2], 'X');
    io::closeMapping(&record);
    EXPECT_EQ(std::fgetc(file), 'a');
    std::fclose(file);
}

TEST_F(IOManagerTest, NormalizePathResolvesDotsLexically) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/a/b/", "/a/b/"}, {"/../x", "/x"}, {"/", "/"}, {"//a//b", "/a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        utils::InlineString<255> out;
        manager().normalizePath(c.in, out);
        EXPECT_STREQ(out.c_str(), c.out);
    }
    utils::InlineString<255> relative;
    manager().normalizePath("x/../y", relative);
    EXPECT_EQ(std::string(relative.c_str()), fs::current_path().string() + "/y");
}

TEST(FileFunctionsTest, OpenSeekTellSizeAndCreateSized) {
    testing_support::TempFolder folder;
    const std::string path = folder / "sized.bin";
    io::fileCreateSized(path.c_str(), 5000);
    std::FILE* file = io::fileOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(io::fileSize(file), 5000);
    EXPECT_EQ(io::fileSeek(file, -10, 2), 0);
    EXPECT_EQ(io::fileTell(file), 4990);
    EXPECT_EQ(io::fileSeek(file, 5, 1), 0);
    EXPECT_EQ(io::fileTell(file), 4995);
    EXPECT_NE(io::fileSeek(file, -1, 0), 0);
    std::fclose(file);

    std::FILE* wide = io::fileOpenW(std::u16string(path.begin(), path.end()).c_str(), u"rb");
    ASSERT_NE(wide, nullptr);
    std::fclose(wide);
    EXPECT_EQ(io::fileOpen((folder / "missing").c_str(), "rb"), nullptr);
    io::fileCreateSized((folder / "no/folder").c_str(), 10);
    EXPECT_FALSE(fs::exists(folder / "no/folder"));
}

} // namespace
