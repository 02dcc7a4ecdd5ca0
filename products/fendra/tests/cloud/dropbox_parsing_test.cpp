#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct DropboxParsedJson {
    explicit DropboxParsedJson(const char* json) : text(json), heap(utils::defaultHeap(), 65536, 65536) {
        root = text.empty() ? nullptr
                            : io::parseJson(text.data(), nullptr, nullptr, nullptr, &heap, text.size());
    }
    std::string text;
    utils::LinearHeap heap;
    io::JsonNode* root = nullptr;
};

std::int32_t dropboxErrorOf(std::int32_t status, const char* body, std::string* description = nullptr) {
    DropboxParsedJson json(body);
    char text[512] = {};
    const std::int32_t kind = DropboxManagerImpl::parseError(net::kHTTPResultFailed, status, json.root, text);
    if (description != nullptr) {
        *description = text;
    }
    return kind;
}

TEST(DropboxErrorParsing, StatusesAndNestedTagsGiveTheirKinds) {
    struct Case {
        std::int32_t status;
        const char* body;
        std::int32_t kind;
    };
    const Case cases[] = {
        {409, R"({"error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "folder"}}}})",
         DBE_ConflictFolder},
        {409, R"({"error": {".tag": "path", "reason": {".tag": "conflict", "conflict": {".tag": "file"}}}})",
         DBE_ConflictFile},
        {409, R"({"error": {".tag": "bad_path", "bad_path": {".tag": "is_file"}}})", DBE_IsFile},
        {409, R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})", DBE_NotFound},
        {409, R"({"error": {".tag": "access_error", "access_error": {".tag": "not_a_member"}}})",
         DBE_NotAMember},
        {409, R"({"error": {".tag": "path", "path": {".tag": "conflict"}}})", DBE_Unknown},
        {409, R"({"error": {".tag": "reset"}})", DBE_Reset},
        {409, R"({"error": {".tag": "something_new"}})", DBE_Unknown},
        {409, R"({"error_summary": "x"})", DBE_Unknown},
        {429, R"({"error": {"reason": {".tag": "too_many_write_operations"}}})", DBE_TooManyWriteOperations},
        {429, R"({"error": {"reason": {".tag": "too_many_requests"}}})", DBE_TooManyRequests},
        {429, "", DBE_TooManyRequests},
        {429, "Too many requests", DBE_TooManyRequests},
        {429, R"({"error": {".tag": "too_many_write_operations"}})", DBE_TooManyWriteOperations},
        {429, R"({"error": {".tag": "too_many_requests"}, "retry_after": 5})", DBE_TooManyRequests},
        {400, "", DBE_BadRequest},
        {401, "", DBE_Unauthorized},
        {503, "", DBE_ServerError},
        {302, "", DBE_Unknown},
        {-1, "", DBE_NoConnection},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropboxErrorOf(c.status, c.body), c.kind) << c.status << " " << c.body;
    }
    char text[512];
    EXPECT_EQ(DropboxManagerImpl::parseError(net::kHTTPResultTimedOut, 200, nullptr, text), DBE_TimedOut);
    EXPECT_EQ(DropboxManagerImpl::parseError(net::kHTTPResultAuthFailed, 200, nullptr, text),
              DBE_Unauthorized);
}

TEST(DropboxErrorParsing, DescriptionPrefersTheUserMessageAndIsCut) {
    std::string description;
    dropboxErrorOf(409,
                   R"({"user_message": "mine", "error_summary": "summary", "error": {".tag": "not_found"}})",
                   &description);
    EXPECT_EQ(description, "mine");
    dropboxErrorOf(409, R"({"error_summary": "summary/", "error": {".tag": "not_found"}})", &description);
    EXPECT_EQ(description, "summary/");
    const std::string longText(700, 'x');
    dropboxErrorOf(409, ("{\"user_message\": \"" + longText + "\"}").c_str(), &description);
    EXPECT_EQ(description.size(), 511u);
}

TEST(DropboxMetadataParsing, EntriesOfEveryKind) {
    DropboxMetadata file;
    DropboxParsedJson a(
        R"({"name": "A.txt", "id": "id:1", "rev": "015a", "size": 12, "path_lower": "/p/a.txt",
                     "content_hash": "ab", "sharing_info": {"parent_shared_folder_id": "77", "read_only": true}})");
    EXPECT_TRUE(DropboxManagerImpl::parseMetadata(a.root, file));
    EXPECT_EQ(file.tag, DET_File) << "no tag is a file";
    EXPECT_EQ(file.size, 12u);
    EXPECT_STREQ(file.sharedFolderId, "77");
    EXPECT_EQ(file.accessType, 3);
    EXPECT_STREQ(file.contentHash, "ab");

    // Sizes beyond 4 GiB are the file's own, not wrapped.
    DropboxMetadata large;
    DropboxParsedJson big(
        R"({"name": "Big", "id": "id:9", "rev": "015b", "size": 5000000000, "path_lower": "/big"})");
    EXPECT_TRUE(DropboxManagerImpl::parseMetadata(big.root, large));
    EXPECT_EQ(large.size, 5000000000u);

    DropboxMetadata deleted;
    DropboxParsedJson b(R"({".tag": "deleted", "name": "B", "path_lower": "/p/b"})");
    EXPECT_TRUE(DropboxManagerImpl::parseMetadata(b.root, deleted));
    EXPECT_EQ(deleted.tag, DET_Deleted);

    DropboxMetadata unknown;
    DropboxParsedJson c(R"({".tag": "bundle", "name": "C", "id": "id:3", "path_lower": "/c"})");
    EXPECT_TRUE(DropboxManagerImpl::parseMetadata(c.root, unknown));
    EXPECT_EQ(unknown.tag, DET_Unknown);

    DropboxMetadata noRev;
    DropboxParsedJson d(R"({".tag": "file", "name": "D", "id": "id:4", "size": 1, "path_lower": "/d"})");
    EXPECT_FALSE(DropboxManagerImpl::parseMetadata(d.root, noRev));

    DropboxMetadata longId;
    const std::string id(64, 'i');
    DropboxParsedJson e(
        ("{\".tag\": \"folder\", \"name\": \"E\", \"id\": \"" + id + "\", \"path_lower\": \"/e\"}").c_str());
    EXPECT_FALSE(DropboxManagerImpl::parseMetadata(e.root, longId))
        << "an id without room is refused, not cut";
}

TEST(DropboxTextEscaping, HeaderArgumentsAreAsciiAndBodiesAreJson) {
    std::string out;
    DropboxManagerImpl::escapeApiArgText("/a\xC3\xBC\"b~", out);
    EXPECT_EQ(out, "/a\\u00FC\\u0022b\\u007E");
    DropboxManagerImpl::escapeApiArgText("/\xF0\x9F\x98\x80", out);
    EXPECT_EQ(out, "/\\uD83D\\uDE00");
    DropboxManagerImpl::escapeJsonText("a\"b\\c\n", out);
    EXPECT_EQ(out, "a\\\"b\\\\c\\u000A");
}

// The published definition, computed by Python's hashlib on the same file.
std::string pythonContentHash(const std::string& path) {
    const std::string script = path + ".py";
    std::ofstream(script)
        << "import hashlib,sys\n"
           "d=open(sys.argv[1],'rb').read()\n"
           "b=b''.join(hashlib.sha256(d[i:i+4194304]).digest() for i in range(0,len(d),4194304))\n"
           "open(sys.argv[1]+'.hash','w').write(hashlib.sha256(b).hexdigest())\n";
    const std::string command = std::string(KV_PYTHON3) + " " + script + " " + path;
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::string hash;
    std::ifstream(path + ".hash") >> hash;
    return hash;
}

TEST(DropboxContentHash, MatchesThePublishedDefinitionAtBlockEdges) {
    const char* folder = std::getenv("TMPDIR");
    const std::string base =
        std::string(folder != nullptr ? folder : "/tmp") + "/kv_dropbox_hash_" + std::to_string(::getpid());
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4194304}, std::size_t{4194305}}) {
        const std::string path = base + "_" + std::to_string(size);
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>((i * 131) ^ (i >> 7));
        }
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        char ours[DROPBOX_MAX_CONTENT_HASH_LEN];
        ASSERT_TRUE(computeDropboxFileContentHash(path.c_str(), ours, sizeof(ours)));
        EXPECT_EQ(std::string(ours), pythonContentHash(path)) << size;
        char fromMemory[DROPBOX_MAX_CONTENT_HASH_LEN];
        ASSERT_TRUE(computeDropboxContentHash(data.data(), data.size(), fromMemory, sizeof(fromMemory)));
        EXPECT_STREQ(ours, fromMemory);
        std::remove(path.c_str());
        std::remove((path + ".py").c_str());
        std::remove((path + ".hash").c_str());
    }
    char missing[DROPBOX_MAX_CONTENT_HASH_LEN];
    EXPECT_FALSE(computeDropboxFileContentHash((base + "_missing").c_str(), missing, sizeof(missing)));
}

} // namespace
