#include "io/path.h"
#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using io::Path;

std::vector<std::string> components(const Path& path) {
    std::vector<std::string> result;
    char buffer[256];
    for (int i = 0; i < path.componentCount(); ++i) {
        EXPECT_TRUE(path.component(i, buffer, sizeof buffer));
        result.emplace_back(buffer);
    }
    return result;
}

struct SetCase {
    const char* text;
    int kind;
    const char* expectedText;
    std::vector<std::string> expectedComponents;
    bool relative;
};

TEST(PathTest, SetNormalisesSeparatorsSplitsAndClassifies) {
    const SetCase cases[] = {
        // Backslashes become '/'; a drive letter makes the path absolute; kind file keeps the trailing '/'.
        {"D:\\data\\", Path::kFile, "D:/data/", {"D:/", "data/"}, false},
        {"D:/data/file.txt", Path::kFile, "D:/data/file.txt", {"D:/", "data/", "file.txt"}, false},
        // A folder path gets its trailing '/'.
        {"data", Path::kDirectory, "data/", {"data/"}, true},
        {"/a/b/", Path::kDirectory, "/a/b/", {"/", "a/", "b/"}, false},
        // A doubled separator gives a component that is a lone '/'.
        {"a//b", Path::kFile, "a//b", {"a/", "/", "b"}, true},
        // A digit before ':' is no drive letter.
        {"1:/x", Path::kFile, "1:/x", {"1:/", "x"}, true},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.text);
        Path path;
        EXPECT_TRUE(path.set(c.text, c.kind));
        EXPECT_STREQ(path.c_str(), c.expectedText);
        EXPECT_EQ(components(path), c.expectedComponents);
        EXPECT_EQ(path.isRelative(), c.relative);
        EXPECT_EQ(path.kind(), c.kind);
    }
}

TEST(PathTest, EmptyTextGivesEmptyPathOfItsKind) {
    Path path;
    path.set("", Path::kDirectory);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(path.isDirectory());
    EXPECT_STREQ(path.c_str(), "");
    EXPECT_EQ(path.fileName(), nullptr);
    EXPECT_EQ(path.extension(), nullptr);
}

TEST(PathTest, FileNameExtensionAndBaseName) {
    struct Case {
        const char* text;
        const char* fileName;
        const char* extension; // null: none
        const char* baseName;
    };
    const Case cases[] = {
        {"a/b/c.txt", "c.txt", "txt", "c"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive"},
        {"dir/.hidden", ".hidden", "hidden", ""},
        {"noext", "noext", nullptr, "noext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Path path(c.text, Path::kFile);
        EXPECT_STREQ(path.fileName(), c.fileName);
        if (c.extension == nullptr) {
            EXPECT_EQ(path.extension(), nullptr);
        } else {
            EXPECT_STREQ(path.extension(), c.extension);
        }
        char base[64];
        ASSERT_TRUE(path.baseName(base, sizeof base));
        EXPECT_STREQ(base, c.baseName);
    }

    const Path folder("a/b", Path::kDirectory);
    char base[64] = "untouched";
    EXPECT_EQ(folder.fileName(), nullptr);
    EXPECT_EQ(folder.extension(), nullptr);
    EXPECT_FALSE(folder.baseName(base, sizeof base));
    EXPECT_STREQ(base, "untouched");

    // Name and terminator must fit: "c" needs 2 bytes.
    const Path file("a/c.txt", Path::kFile);
    EXPECT_FALSE(file.baseName(base, 1));
    EXPECT_TRUE(file.baseName(base, 2));
}

TEST(PathTest, ComponentAccessAndRemoval) {
    Path path("/x/yy/file.bin", Path::kFile);
    char buffer[16];
    EXPECT_FALSE(path.component(-1, buffer, 8)) << "8 characters and a terminator need 9 bytes";
    EXPECT_TRUE(path.component(-1, buffer, 9));
    EXPECT_STREQ(buffer, "file.bin");
    EXPECT_FALSE(path.component(4, buffer, sizeof buffer));
    EXPECT_FALSE(path.component(-2, buffer, sizeof buffer));

    utils::InlineString<15> text;
    EXPECT_TRUE(path.componentString(1, text));
    EXPECT_STREQ(text.c_str(), "x/");
    EXPECT_FALSE(path.componentString(9, text));

    // Removing a middle component moves the later offsets back.
    EXPECT_TRUE(path.removeComponent(1));
    EXPECT_STREQ(path.c_str(), "/yy/file.bin");
    EXPECT_STREQ(path.fileName(), "file.bin");
    EXPECT_TRUE(path.componentString(1, text));
    EXPECT_STREQ(text.c_str(), "yy/");
    EXPECT_TRUE(path.isFile());
    EXPECT_FALSE(path.removeComponent(3));
}

TEST(PathTest, ParentAndDirectoryPath) {
    const Path file("a/b/c.txt", Path::kFile);
    Path parent;
    ASSERT_TRUE(file.parentPath(parent));
    EXPECT_STREQ(parent.c_str(), "a/b/");
    EXPECT_TRUE(parent.isFile()) << "the parent keeps the kind of its source";

    Path untouched("keep", Path::kFile);
    EXPECT_FALSE(Path("single.txt", Path::kFile).parentPath(untouched));
    EXPECT_STREQ(untouched.c_str(), "keep");

    Path directory;
    ASSERT_TRUE(file.directoryPath(directory));
    EXPECT_STREQ(directory.c_str(), "a/b/");
    EXPECT_TRUE(directory.isFile());
    ASSERT_TRUE(Path("a/b", Path::kDirectory).directoryPath(directory));
    EXPECT_STREQ(directory.c_str(), "a/b/");
    EXPECT_FALSE(Path().directoryPath(directory));
}

TEST(PathTest, AppendJoinsRelativeTextsOnly) {
    Path path("a/", Path::kDirectory);
    ASSERT_TRUE(path.append("x/y", Path::kFile));
    EXPECT_STREQ(path.c_str(), "a/x/y");
    EXPECT_EQ(components(path), (std::vector<std::string>{"a/", "x/", "y"}));
    EXPECT_TRUE(path.isDirectory()) << "append keeps this path's kind";

    for (const char* absolute : {"/etc/passwd", "C:\\x", "c:y"}) {
        SCOPED_TRACE(absolute);
        Path base("base/", Path::kDirectory);
        EXPECT_FALSE(base.append(absolute, Path::kFile));
        EXPECT_STREQ(base.c_str(), "base/");
        EXPECT_EQ(base.componentCount(), 1);
    }
}

TEST(PathTest, EqualityComparesTextKindAndComponentsButNotRelativeFlag) {
    EXPECT_EQ(Path("a/b", Path::kFile), Path("a/b", Path::kFile));
    EXPECT_NE(Path("a/b", Path::kFile), Path("a/b/", Path::kDirectory));
    EXPECT_NE(Path("a/b", Path::kFile), Path("a/c", Path::kFile));

    // Same text and components, different relative flag: a path can only differ there after edits.
    Path absolute("/a", Path::kFile);
    absolute.removeComponent(0);
    const Path relative("a", Path::kFile);
    EXPECT_NE(absolute.isRelative(), relative.isRelative());
    EXPECT_EQ(absolute, relative);
}

TEST(PathTest, ManyComponentsSpillToTheHeapAndCopy) {
    testing_support::RecordingHeap heap;
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "d" + std::to_string(i) + "/";
    }
    {
        Path path(&heap);
        path.set(text.c_str(), Path::kDirectory);
        EXPECT_EQ(path.componentCount(), 200);
        EXPECT_GT(heap.live, 0) << "the component list outgrew its inline room";
        char last[16];
        ASSERT_TRUE(path.component(-1, last, sizeof last));
        EXPECT_STREQ(last, "d199/");

        const int liveBefore = heap.live;
        Path copy(path);
        EXPECT_GT(heap.live, liveBefore) << "the copy allocated its own component storage";
        EXPECT_EQ(copy, path);

        Path assigned;
        assigned = path;
        EXPECT_EQ(assigned, path);
        ASSERT_TRUE(assigned.removeComponent(0));
        EXPECT_EQ(copy, path) << "copies are independent";
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(PathTest, SetFromItsOwnText) {
    Path path("a\\b\\c", Path::kFile);
    path.set(path.c_str(), Path::kDirectory);
    EXPECT_STREQ(path.c_str(), "a/b/c/");
    EXPECT_EQ(path.componentCount(), 3);
}

} // namespace
