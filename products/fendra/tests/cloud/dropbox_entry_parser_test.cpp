#include "cloud/dropbox_entry_parser.h"

#include "io/json.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct DropboxEntryJson {
    explicit DropboxEntryJson(const char* json) : text(json), heap(utils::defaultHeap(), 65536, 65536) {
        root = text.empty() ? nullptr
                            : io::parseJson(text.data(), nullptr, nullptr, nullptr, &heap, text.size());
    }
    std::string text;
    utils::LinearHeap heap;
    io::JsonNode* root = nullptr;
};

TEST(DropboxEntryParser, EntriesOfEveryKind) {
    DropboxMetadata file;
    DropboxEntryJson a(
        R"({"name": "A.txt", "id": "id:1", "rev": "015a", "size": 12, "path_lower": "/p/a.txt",
                     "content_hash": "ab", "sharing_info": {"parent_shared_folder_id": "77", "read_only": true}})");
    EXPECT_TRUE(DropboxEntryParser::parseMetadata(a.root, file));
    EXPECT_EQ(file.tag, DET_File) << "no tag is a file";
    EXPECT_EQ(file.size, 12u);
    EXPECT_STREQ(file.sharedFolderId, "77");
    EXPECT_EQ(file.accessType, 3);
    EXPECT_STREQ(file.contentHash, "ab");

    // Sizes beyond 4 GiB are the file's own, not wrapped.
    DropboxMetadata large;
    DropboxEntryJson big(
        R"({"name": "Big", "id": "id:9", "rev": "015b", "size": 5000000000, "path_lower": "/big"})");
    EXPECT_TRUE(DropboxEntryParser::parseMetadata(big.root, large));
    EXPECT_EQ(large.size, 5000000000u);

    DropboxMetadata deleted;
    DropboxEntryJson b(R"({".tag": "deleted", "name": "B", "path_lower": "/p/b"})");
    EXPECT_TRUE(DropboxEntryParser::parseMetadata(b.root, deleted));
    EXPECT_EQ(deleted.tag, DET_Deleted);

    DropboxMetadata unknown;
    DropboxEntryJson c(R"({".tag": "bundle", "name": "C", "id": "id:3", "path_lower": "/c"})");
    EXPECT_TRUE(DropboxEntryParser::parseMetadata(c.root, unknown));
    EXPECT_EQ(unknown.tag, DET_Unknown);

    DropboxMetadata noRev;
    DropboxEntryJson d(R"({".tag": "file", "name": "D", "id": "id:4", "size": 1, "path_lower": "/d"})");
    EXPECT_FALSE(DropboxEntryParser::parseMetadata(d.root, noRev));

    DropboxMetadata longId;
    const std::string id(64, 'i');
    DropboxEntryJson e(
        ("{\".tag\": \"folder\", \"name\": \"E\", \"id\": \"" + id + "\", \"path_lower\": \"/e\"}").c_str());
    EXPECT_FALSE(DropboxEntryParser::parseMetadata(e.root, longId))
        << "an id without room is refused, not cut";
}

// An entry's path is the whole case folding of its "path_lower", also where the folding is longer than the
// text: cut to the text's length, a folder named "\u0149" read as its parent folder.
TEST(DropboxEntryParser, PathsAreFoldedWhole) {
    struct Case {
        const char* pathLower;
        const char* path;
    };
    const Case cases[] = {
        {"/Projects/A", "/projects/a"},
        {"", ""},
        {"/p/\xc5\x89", "/p/\xca\xbcn"},
        {"/p/\xce\x90/b", "/p/\xce\xb9\xcc\x88\xcc\x81/b"},
        {"/p/\xc5\x89\xc5\x89\xc5\x89", "/p/\xca\xbcn\xca\xbcn\xca\xbcn"},
    };
    for (const Case& c : cases) {
        const std::string json =
            std::string(R"({".tag": "folder", "name": "N", "id": "id:1", "path_lower": ")") + c.pathLower +
            "\"}";
        DropboxEntryJson entry(json.c_str());
        DropboxMetadata folder;
        EXPECT_TRUE(DropboxEntryParser::parseMetadata(entry.root, folder)) << c.pathLower;
        EXPECT_EQ(folder.path, c.path) << c.pathLower;

        DropboxMetadata shared;
        EXPECT_TRUE(DropboxEntryParser::parseFolderMetadata(entry.root, false, shared)) << c.pathLower;
        EXPECT_EQ(shared.path, c.path) << c.pathLower;
    }
}

// Shared and mountable folders, as list_folders and list_mountable_folders give them.
TEST(DropboxEntryParser, FoldersAndTheirAccessTypes) {
    struct Case {
        const char* json;
        bool useSharedFolderId;
        bool ok;
        const char* id;
        std::int32_t accessType;
    };
    const std::string longId(64, 'i');
    const std::string tooLong = R"({"name": "T", "shared_folder_id": ")" + longId +
                                R"(", "access_type": )"
                                R"({".tag": "editor"}})";
    const Case cases[] = {
        {R"({"name": "A", "shared_folder_id": "11", "access_type": {".tag": "owner"}})", true, true, "11", 1},
        {R"({"name": "B", "shared_folder_id": "12", "access_type": {".tag": "editor"}})", true, true, "12",
         2},
        {R"({"name": "C", "shared_folder_id": "13", "access_type": {".tag": "viewer"}})", true, true, "13",
         3},
        {R"({"name": "D", "shared_folder_id": "14", "access_type": {".tag": "traverse"}})", true, true, "14",
         0},
        {R"({"name": "E", "shared_folder_id": "15", "access_type": "owner"})", true, true, "15", 0},
        {R"({"name": "F", "shared_folder_id": "16"})", true, true, "16", 0},
        {R"({"name": "G", "id": "id:17", "shared_folder_id": "99"})", false, true, "id:17", 0},
        {R"({"name": "H", "id": "id:18"})", true, false, "", 0},
        {R"({"shared_folder_id": "19", "access_type": {".tag": "viewer"}})", true, false, "19", 3},
        {tooLong.c_str(), true, false, "", 2},
    };
    for (const Case& c : cases) {
        DropboxEntryJson json(c.json);
        DropboxMetadata folder;
        EXPECT_EQ(DropboxEntryParser::parseFolderMetadata(json.root, c.useSharedFolderId, folder), c.ok)
            << c.json;
        EXPECT_STREQ(c.useSharedFolderId ? folder.sharedFolderId : folder.id, c.id) << c.json;
        EXPECT_EQ(folder.accessType, c.accessType) << c.json;
        EXPECT_EQ(DropboxEntryParser::parseAccessType(json.root), c.accessType) << c.json;
    }
}

} // namespace
