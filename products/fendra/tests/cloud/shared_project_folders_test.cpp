#include "cloud/shared_project_folders.h"

#include <gtest/gtest.h>

namespace {

constexpr char kSharedFoldersRemote[] = "/VarnethKelvara/ProjectData";

TEST(SharedProjectFolders, LocalAndDropboxPathsConvertBothWays) {
    io::Path out;
    ASSERT_TRUE(localPathToDropboxPath(io::Path("/home/u/dropbox/U.kv/", io::Path::kDirectory),
                                       kSharedFoldersRemote, out, true, true));
    EXPECT_STREQ(out.c_str(), "/VarnethKelvara/ProjectData/U.kv");
    ASSERT_TRUE(localPathToDropboxPath(io::Path("/home/u/dropbox/U.kv/F.dd", io::Path::kFile),
                                       kSharedFoldersRemote, out, true, false));
    EXPECT_STREQ(out.c_str(), "/VarnethKelvara/ProjectData/U.kv/F.dd");
    ASSERT_TRUE(
        localPathToDropboxPath(io::Path("/home/u/dropbox/.shared_projects/U.kv/", io::Path::kDirectory),
                               kSharedFoldersRemote, out, false, true));
    EXPECT_STREQ(out.c_str(), "/U.kv");

    const io::Path shared("/home/u/dropbox/.shared_projects/", io::Path::kDirectory);
    ASSERT_TRUE(dropboxFolderToLocalFolder(io::Path("/U.kv/", io::Path::kDirectory), shared,
                                           kSharedFoldersRemote, out));
    EXPECT_STREQ(out.c_str(), "/home/u/dropbox/.shared_projects/U.kv/");
    ASSERT_TRUE(
        dropboxFolderToLocalFolder(io::Path("/VarnethKelvara/ProjectData/U.kv/", io::Path::kDirectory),
                                   shared, kSharedFoldersRemote, out));
    EXPECT_STREQ(out.c_str(), "/home/u/dropbox/U.kv/");
    ASSERT_TRUE(
        dropboxFileToLocalFolder("/varnethkelvara/projectdata/U.kv/F.dd", shared, kSharedFoldersRemote, out));
    EXPECT_STREQ(out.c_str(), "/home/u/dropbox/U.kv/");
}

TEST(SharedProjectFolders, OwnProjectsAndSharedFoldersAreToldApart) {
    EXPECT_TRUE(isInRemoteProjectFolder(io::Path("/varnethkelvara/projectdata/U/", io::Path::kDirectory),
                                        kSharedFoldersRemote));
    EXPECT_TRUE(isInRemoteProjectFolder(io::Path("/Kelvara/x", io::Path::kFile), kSharedFoldersRemote))
        << "substring test";
    EXPECT_FALSE(isInRemoteProjectFolder(io::Path("/Other/U/", io::Path::kDirectory), kSharedFoldersRemote));
    EXPECT_FALSE(isInRemoteProjectFolder(io::Path("/", io::Path::kDirectory), kSharedFoldersRemote));

    const io::Path shared("/r/.shared_projects/", io::Path::kDirectory);
    EXPECT_TRUE(isInSharedProjectsFolder(io::Path("/r/.shared_projects/U/", io::Path::kDirectory), shared));
    EXPECT_TRUE(isInSharedProjectsFolder(io::Path("/r/.shared_projects/U/F", io::Path::kFile), shared));
    EXPECT_FALSE(isInSharedProjectsFolder(io::Path("/r/U/", io::Path::kDirectory), shared));
}

} // namespace
