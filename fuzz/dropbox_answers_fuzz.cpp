// The readers of the Dropbox service's answers over arbitrary JSON: every object of the tree read as a
// listing entry and as a shared or mountable folder, and the root read as a failed answer of each status the
// error reader tells apart. Identifiers and descriptions must come out terminated within their records, and
// kinds, tags and access types within their ranges.
#include "json_fuzz_input.h"

#include "cloud/dropbox_entry_parser.h"
#include "cloud/dropbox_error_parser.h"
#include "io/json.h"
#include "net/http.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Nodes deeper than this are not visited: the tree of a hostile answer may be as deep as its text is long.
constexpr int kDropboxAnswersFuzzDepthMax = 64;

constexpr std::int32_t kDropboxAnswersFuzzStatuses[] = {-1, 200, 400, 401, 403, 409, 429, 500, 503};

void dropboxAnswersRequire(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template<std::size_t N>
bool dropboxAnswersTerminated(const char (&text)[N]) {
    return std::memchr(text, 0, N) != nullptr;
}

void dropboxAnswersCheckRecord(const DropboxMetadata& record) {
    dropboxAnswersRequire(dropboxAnswersTerminated(record.id));
    dropboxAnswersRequire(dropboxAnswersTerminated(record.sharedFolderId));
    dropboxAnswersRequire(dropboxAnswersTerminated(record.contentHash));
    dropboxAnswersRequire(record.tag >= DET_Unknown && record.tag <= DET_Deleted);
    dropboxAnswersRequire(record.accessType >= DAT_None && record.accessType <= DAT_Viewer);
}

// The case-folded path of an entry keeps the folders and the name of the path it was read from: it is never
// cut to another entry's path, such as its parent folder's.
void dropboxAnswersCheckPath(const io::JsonNode* node, const DropboxMetadata& record) {
    const io::JsonNode* pathLower = io::JsonNode::findChild(node, "path_lower", io::kJsonString);
    if (pathLower == nullptr) {
        return;
    }
    const std::string_view given(pathLower->string_value);
    const std::string_view folded(record.path);
    dropboxAnswersRequire(std::count(given.begin(), given.end(), '/') ==
                          std::count(folded.begin(), folded.end(), '/'));
    dropboxAnswersRequire((given.empty() || given.back() == '/') == (folded.empty() || folded.back() == '/'));
}

void dropboxAnswersReadEntries(const io::JsonNode* node, int depth) {
    if (node == nullptr || depth > kDropboxAnswersFuzzDepthMax) {
        return;
    }
    if (node->type == io::kJsonObject) {
        DropboxMetadata entry;
        (void)DropboxEntryParser::parseMetadata(node, entry);
        dropboxAnswersCheckRecord(entry);
        dropboxAnswersCheckPath(node, entry);
        for (const bool useSharedFolderId : {false, true}) {
            DropboxMetadata folder;
            (void)DropboxEntryParser::parseFolderMetadata(node, useSharedFolderId, folder);
            dropboxAnswersCheckRecord(folder);
        }
    }
    for (const io::JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        dropboxAnswersReadEntries(child, depth + 1);
    }
}

void dropboxAnswersReadError(const io::JsonNode* root) {
    for (const std::int32_t status : kDropboxAnswersFuzzStatuses) {
        char description[DropboxErrorParser::kDescriptionLength + 1] = {};
        const std::int32_t kind =
            DropboxErrorParser::kindOf(net::kHTTPResultFailed, status, root, description);
        dropboxAnswersRequire(kind >= DBE_Unauthorized && kind <= DBE_MalformedAnswer);
        dropboxAnswersRequire(dropboxAnswersTerminated(description));
        (void)DropboxErrorParser::kindOf(net::kHTTPResultFailed, status, root, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json_fuzz::Answer answer(data, size);
    const io::JsonNode* root = answer.root();
    dropboxAnswersReadEntries(root, 0);
    dropboxAnswersReadError(root);
    return 0;
}
