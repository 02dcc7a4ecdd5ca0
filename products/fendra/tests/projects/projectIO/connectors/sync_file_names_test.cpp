// Names and local places of synchronised files: names built from their components and read back, and names
// from outside (a listing, a damaged sync file) that must not name anything outside their project folder.

#include "projects/projectIO/connectors/sync_file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kProject[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kCamera[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kDatabase[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";

sys::uuid_t syncNamesTestId(const char* text) {
    sys::uuid_t id{};
    sys::parseUUID(&id, text);
    return id;
}

SyncLayout syncNamesTestLayout() {
    SyncLayout layout;
    layout.localRoot = "/home/u/projects/dropbox/";
    return layout;
}

TEST(SyncFileNames, NamesAreBuiltAndReadBack) {
    const SyncLayout layout = syncNamesTestLayout();
    const std::string folder = layout.localRoot + kProject + ".project/";
    struct Case {
        std::int32_t type;
        const char* item;
        std::int32_t index;
        std::string fileName;
    };
    const Case cases[] = {
        {SFT_Project, kProject, 0, std::string(kProject) + ".caproj"},
        {SFT_DeviceData, kCamera, 0, std::string(kCamera) + ".devdata"},
        {SFT_Database, kDatabase, 0, std::string(kDatabase) + ".db"},
        {SFT_Snapshot, kCamera, 7, std::string(kCamera) + "_7.snap"},
        {SFT_CalibrationProject, kCamera, 99, std::string(kCamera) + "_99.calproj"},
    };
    for (const Case& c : cases) {
        SyncFileName name;
        name.item = syncNamesTestId(c.item);
        name.project = syncNamesTestId(kProject);
        name.fileType = c.type;
        name.index = c.index;
        EXPECT_EQ(syncFileNameText(layout, name), c.fileName);
        EXPECT_EQ(syncLocalPathOfFile(layout, name, false, false), folder + c.fileName);
        EXPECT_EQ(syncLocalPathOfFile(layout, name, true, true), layout.localRoot + ".shared_projects/" +
                                                                     kProject + ".project/.tmp/Downloads/" +
                                                                     c.fileName);
        for (const bool inDownloads : {false, true}) {
            const std::string path = folder + (inDownloads ? ".tmp/Downloads/" : "") + c.fileName;
            const SyncFileName read = syncFileNameOfPath(layout, path, inDownloads);
            EXPECT_EQ(read.fileType, c.type) << path;
            EXPECT_EQ(read.index, c.index) << path;
            EXPECT_TRUE(read.item == name.item) << path;
            EXPECT_TRUE(read.project == name.project) << path;
        }
    }
    SyncFileName outOfRange;
    outOfRange.item = syncNamesTestId(kCamera);
    outOfRange.project = syncNamesTestId(kProject);
    outOfRange.fileType = SFT_Snapshot;
    outOfRange.index = 100;
    // "_100" would be cut to "_10" and name another snapshot.
    EXPECT_EQ(syncFileNameText(layout, outOfRange), "");
    EXPECT_EQ(syncLocalPathOfFile(layout, outOfRange, false, false), "");
    outOfRange.fileType = 6;
    outOfRange.index = 0;
    EXPECT_EQ(syncFileNameText(layout, outOfRange), "");
}

TEST(SyncFileNames, TypesComeFromTheLastExtension) {
    const SyncLayout layout = syncNamesTestLayout();
    struct Case {
        const char* name;
        std::int32_t type;
    };
    const Case cases[] = {
        {"x.caproj", SFT_Project},
        {"x.devdata", SFT_DeviceData},
        {"x.db", SFT_Database},
        {"x.snap", SFT_Snapshot},
        {"x.calproj", SFT_CalibrationProject},
        {"x (1).devdata", SFT_NotSupported},
        {"x.jpg", SFT_NotSupported},
        {"x.SNAP", SFT_NotSupported},
        {"devdata", SFT_NotSupported},
        {"x.devdata.tmp", SFT_NotSupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncFileTypeOfName(layout, c.name), c.type) << c.name;
    }
}

// Paths from outside whose components are not the sync's own form name no file.
TEST(SyncFileNames, PathsNotOfTheSyncsOwnFormNameNoFile) {
    const SyncLayout layout = syncNamesTestLayout();
    const std::string project = std::string(kProject) + ".project/";
    const std::string camera = kCamera;
    const std::string cases[] = {
        layout.localRoot + "../" + camera + ".devdata",
        layout.localRoot + "../../etc/" + camera + ".devdata",
        layout.localRoot + "notes.project/" + camera + ".devdata",
        layout.localRoot + "00000000-0000-0000-0000-000000000000.project/" + camera + ".devdata",
        layout.localRoot + project + "../" + camera + ".devdata",
        layout.localRoot + project + "..devdata",
        layout.localRoot + project + camera + "x.devdata",
        layout.localRoot + project + camera + ".old.devdata",
        layout.localRoot + project + camera + "_123.snap",
        layout.localRoot + project + camera + "_-1.snap",
        layout.localRoot + project + camera + ".devdata/",
        camera + ".devdata",
        "",
    };
    for (const std::string& path : cases) {
        const SyncFileName name = syncFileNameOfPath(layout, path, false);
        EXPECT_EQ(name.fileType, SFT_NotSupported) << path;
        EXPECT_FALSE(sys::isValidUUID(name.item)) << path;
    }
    // A downloaded file must lie in the downloads folder of its project folder.
    EXPECT_EQ(syncFileNameOfPath(layout, layout.localRoot + project + "other/x/" + camera + ".devdata", true)
                  .fileType,
              SFT_NotSupported);
}

TEST(SyncFileNames, OnlyUuidProjectFoldersAreProjectFolders) {
    const SyncLayout layout = syncNamesTestLayout();
    sys::uuid_t id{};
    EXPECT_TRUE(isSyncProjectFolderName(layout, std::string(kProject) + ".project/", &id));
    EXPECT_TRUE(id == syncNamesTestId(kProject));
    EXPECT_TRUE(isSyncProjectFolderName(layout, std::string(kProject) + ".project"));
    for (const std::string& name :
         {std::string(".."), std::string("..project"), std::string(kProject),
          std::string(kProject) + ".project.project", std::string("a/") + kProject + ".project",
          std::string("00000000-0000-0000-0000-000000000000.project"),
          std::string("3F2504E0-4F89-11D3-9A0C-0305E82C330G.project")}) {
        EXPECT_FALSE(isSyncProjectFolderName(layout, name)) << name;
    }
    EXPECT_EQ(syncProjectFolderName(layout, syncNamesTestId(kProject)), std::string(kProject) + ".project/");
}

} // namespace
