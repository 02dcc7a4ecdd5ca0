// Names of project item files read back into id, file type and video line.

#include "projects/projectIO/connectors/cloud_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace project;

constexpr char kId[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(CloudFileNames, TypeIndexAndIdFromThePath) {
    struct Case {
        std::string path;
        std::uint32_t type;
        std::int32_t index;
        bool hasId;
    };
    const std::string id = kId;
    const Case cases[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301_2.snap", CloudFileName::FIT_Snapshot, 2, true},
        {"/cloud/p.project/" + id + "_17.jpg", CloudFileName::FIT_Jpeg, 17, true},
        {id + ".caproj", CloudFileName::FIT_Project, 0, true},
        {id + ".devdata", CloudFileName::FIT_DeviceData, 0, true},
        {id + ".db", CloudFileName::FIT_KeyFile, 0, true},
        // The base name ends at the first '.', the type comes from the last one.
        {id + ".old.devdata", CloudFileName::FIT_DeviceData, 0, true},
        // A snapshot name without '_' carries no line: index 0, the whole base name is the id.
        {id + ".snap", CloudFileName::FIT_Snapshot, 0, true},
        {"x.txt", CloudFileName::FIT_NotSupported, 0, false},
        {id, CloudFileName::FIT_NotSupported, 0, false},
        {id + ".SNAP", CloudFileName::FIT_NotSupported, 0, false},
    };
    for (const Case& c : cases) {
        CloudFileName name;
        cloudFileNameFromPath(c.path.c_str(), name);
        EXPECT_EQ(name.fileType, c.type) << c.path;
        EXPECT_EQ(name.index, c.index) << c.path;
        if (c.hasId) {
            EXPECT_EQ(uuidText(name.id), id) << c.path;
        }
    }
}

// A folder is not an item file: it is refused and the name stays as it was.
TEST(CloudFileNames, FoldersAreNotClassified) {
    CloudFileName name;
    name.index = 5;
    EXPECT_FALSE(classifyCloudFile(
        io::Path((std::string("/cloud/") + kId + "_1.snap/").c_str(), io::Path::kDirectory), name));
    EXPECT_EQ(name.index, 5);
    EXPECT_EQ(name.fileType, static_cast<std::uint32_t>(CloudFileName::FIT_NotSupported));
    ASSERT_TRUE(classifyCloudFile(
        io::Path((std::string("/cloud/") + kId + "_1.snap").c_str(), io::Path::kFile), name));
    EXPECT_EQ(name.fileType, static_cast<std::uint32_t>(CloudFileName::FIT_Snapshot));
    EXPECT_EQ(name.index, 1);
}

} // namespace
