// The mapping of the Dropbox sync between the local mirror and Dropbox: own and shared project folders and
// their files both ways, the downloads folder, paths outside every root, Dropbox paths of another case
// (the remote project-data folder is found case-folded) and the local paths that Dropbox errors name.

#include "projects/projectIO/connectors/dropbox_sync_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kPathsTestProject[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const std::string kPathsTestFolder = std::string(kPathsTestProject) + ".project";
const std::string kPathsTestFile = std::string(kPathsTestProject) + ".caproj";
const std::string kPathsTestOwn = "/m/Root/" + kPathsTestFolder + "/";
const std::string kPathsTestShared = "/m/Root/.shared_projects/" + kPathsTestFolder + "/";
const std::string kPathsTestRemote = "/VarnethKelvara/ProjectData/" + kPathsTestFolder;

DropboxSyncPaths pathsTestMapping() {
    SyncConfiguration configuration;
    // Without its final '/': the mapping adds it.
    configuration.localRoot = "/m/Root";
    return DropboxSyncPaths(configuration);
}

sys::uuid_t pathsTestUuid(const char* text) {
    sys::uuid_t uuid{};
    sys::parseUUID(&uuid, text);
    return uuid;
}

TEST(DropboxSyncPaths, TheRootsComeFromTheConfiguration) {
    const DropboxSyncPaths paths = pathsTestMapping();
    EXPECT_EQ(paths.localRoot(), "/m/Root/");
    EXPECT_EQ(paths.sharedProjectsRoot(), "/m/Root/.shared_projects/");
    EXPECT_EQ(paths.remoteProjectDataFolder(), "/VarnethKelvara/ProjectData");
    EXPECT_EQ(paths.tempFolderOf(kPathsTestOwn), kPathsTestOwn + ".tmp/");
    EXPECT_EQ(paths.downloadsFolderOf(kPathsTestOwn), kPathsTestOwn + ".tmp/Downloads/");
}

TEST(DropboxSyncPaths, ALocalPathMapsToItsDropboxPathAndFile) {
    struct Case {
        std::string local;
        bool inDownloads;
        bool shared;
        bool owner;
        // dropboxPathOf with the path's own ownership, the folder's '/' kept; empty: not asked.
        std::string dropbox;
        // The sync's file the path names (false: none).
        bool namesProjectFile;
    };
    const Case cases[] = {
        {kPathsTestOwn, false, false, true, kPathsTestRemote + "/", false},
        {kPathsTestOwn + kPathsTestFile, false, false, true, kPathsTestRemote + "/" + kPathsTestFile, true},
        {kPathsTestShared, false, true, false, "/" + kPathsTestFolder + "/", false},
        {kPathsTestShared + kPathsTestFile, false, true, false, "/" + kPathsTestFolder + "/" + kPathsTestFile,
         true},
        // A download on its way in names the file of its project folder.
        {kPathsTestOwn + ".tmp/Downloads/" + kPathsTestFile, true, false, true, "", true},
        {kPathsTestShared + ".tmp/Downloads/" + kPathsTestFile, true, true, false, "", true},
        // Not in the downloads folder, though asked as a download.
        {kPathsTestOwn + kPathsTestFile, true, false, true, "", false},
        // A file of no sync type, and one outside every root: neither is the sync's.
        {kPathsTestOwn + "notes.txt", false, false, true, kPathsTestRemote + "/notes.txt", false},
        {"/elsewhere/" + kPathsTestFolder + "/" + kPathsTestFile, false, false, false, "", true},
        // A local folder named "dropbox" is still local.
        {"/home/u/dropbox/" + kPathsTestFolder + "/" + kPathsTestFile, false, false, true, "", true},
    };
    const DropboxSyncPaths paths = pathsTestMapping();
    const sys::uuid_t project = pathsTestUuid(kPathsTestProject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(paths.isShared(c.local), c.shared);
        EXPECT_EQ(paths.ownerOfPath(c.local), c.owner);
        if (!c.dropbox.empty()) {
            EXPECT_EQ(paths.dropboxPathOf(c.local, c.owner, false), c.dropbox);
        }
        const SyncFileName name = paths.cloudFileNameOfPath(c.local, c.inDownloads);
        EXPECT_EQ(name.fileType == SFT_Project, c.namesProjectFile);
        if (c.namesProjectFile) {
            EXPECT_EQ(name.project, project);
            EXPECT_EQ(name.item, project);
            EXPECT_EQ(paths.cloudFileNameText(name), kPathsTestFile);
            if (c.local.rfind(paths.localRoot(), 0) == 0) {
                EXPECT_EQ(paths.localPathOfCloudFile(name, c.shared, c.inDownloads), c.local);
            }
        }
    }
    // A folder's Dropbox path without its '/'; the remote project-data folder itself names no file.
    EXPECT_EQ(paths.dropboxPathOf(kPathsTestOwn, true, true), kPathsTestRemote);
    EXPECT_EQ(paths.cloudFileNameOfPath("/VarnethKelvara/ProjectData", false).fileType, SFT_NotSupported);
    EXPECT_EQ(paths.projectOfFolder(kPathsTestShared), project);
    EXPECT_EQ(paths.projectOfFolder("/m/Root/notes/"), sys::uuid_t{});
}

TEST(DropboxSyncPaths, ADropboxFolderOrFileMapsToItsLocalProjectFolder) {
    struct Case {
        std::string dropbox;
        bool file;
        // Empty: no local folder.
        std::string local;
        bool owner;
    };
    const Case cases[] = {
        {kPathsTestRemote, false, kPathsTestOwn, true},
        {kPathsTestRemote + "/", false, kPathsTestOwn, true},
        {"/" + kPathsTestFolder, false, kPathsTestShared, false},
        {kPathsTestRemote + "/" + kPathsTestFile, true, kPathsTestOwn, true},
        {"/" + kPathsTestFolder + "/" + kPathsTestFile, true, kPathsTestShared, false},
        // Another case of the remote project-data folder is the same folder.
        {"/varnethkelvara/PROJECTDATA/" + kPathsTestFolder, false, kPathsTestOwn, true},
        // The name is rebuilt from its UUID.
        {"/VarnethKelvara/ProjectData/3f2504e0-4f89-11d3-9a0c-0305e82c3301.project", false, kPathsTestOwn,
         true},
        // Only project folders map.
        {"/VarnethKelvara/ProjectData/notes", false, "", true},
        {"/VarnethKelvara/ProjectData/..", false, "", true},
        {"/" + kPathsTestFile, true, "", false},
        {"/VarnethKelvara/ProjectData/" + kPathsTestFolder + "/../" + kPathsTestFile, true, "", true},
    };
    const DropboxSyncPaths paths = pathsTestMapping();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropbox);
        std::string local;
        const bool mapped = c.file ? paths.localFolderOfDropboxFile(c.dropbox, local)
                                   : paths.localFolderOfDropboxFolder(c.dropbox, local);
        EXPECT_EQ(mapped, !c.local.empty());
        EXPECT_EQ(local, c.local);
        EXPECT_EQ(paths.ownerOfPath(c.dropbox), c.owner);
    }
}

TEST(DropboxSyncPaths, ADropboxErrorNamesTheLocalFolderItIsAbout) {
    struct Case {
        std::int32_t errorKind;
        std::int32_t jobType;
        std::string path;
        std::string local;
    };
    const Case cases[] = {
        {DBE_NotFound, EDJ_Download, kPathsTestRemote + "/" + kPathsTestFile, kPathsTestOwn},
        {DBE_NotFound, EDJ_Delete, "/" + kPathsTestFolder, kPathsTestShared},
        // An upload's missing folder is its Dropbox folder, which names no local folder.
        {DBE_NotFound, EDJ_Upload, kPathsTestRemote + "/" + kPathsTestFile, kPathsTestRemote + "/"},
        {DBE_NotFound, EDJ_Sync, kPathsTestRemote, kPathsTestOwn},
        {DBE_NotFound, EDJ_Sync, kPathsTestRemote + "/" + kPathsTestFile, ""},
        {DBE_NotFound, EDJ_CreateFolder, kPathsTestRemote, ""},
        {DBE_ConflictFile, EDJ_Upload, "/" + kPathsTestFolder + "/" + kPathsTestFile, kPathsTestShared},
        {DBE_ServerError, EDJ_Sync, kPathsTestRemote, kPathsTestOwn},
        {DBE_ServerError, EDJ_Upload, kPathsTestRemote + "/" + kPathsTestFile, kPathsTestOwn},
        {DBE_ServerError, EDJ_Sync, "/VarnethKelvara/ProjectData", ""},
    };
    const DropboxSyncPaths paths = pathsTestMapping();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DropboxErrorDesc error;
        error.errorKind = c.errorKind;
        error.jobType = c.jobType;
        error.path = c.path;
        EXPECT_EQ(paths.localPathForError(error), c.local);
    }
}

} // namespace
