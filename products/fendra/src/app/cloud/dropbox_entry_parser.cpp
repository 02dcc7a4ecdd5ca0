#include "cloud/dropbox_entry_parser.h"

#include "io/json.h"
#include "utils/string.h"

#include <cstring>
#include <string>

namespace {

struct DropboxEntryAccessTag {
    const char* tag;
    std::int32_t accessType;
};

constexpr DropboxEntryAccessTag kDropboxEntryAccessTags[] = {
    {"owner", 1},
    {"editor", 2},
    {"viewer", 3},
};

// A "read_only" file or folder is the viewer's.
constexpr std::int32_t kDropboxEntryReadOnlyAccess = 3;

const char* dropboxEntryString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// Copies an identifier; false when it does not fit (the record has no room for it).
bool dropboxEntryCopyId(char* target, std::size_t capacity, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= capacity) {
        target[0] = 0;
        return false;
    }
    std::memcpy(target, text, length + 1);
    return true;
}

std::string dropboxEntryCaseFold(const char* text) {
    std::string folded(std::strlen(text) + 1, '\0');
    const int written = utils::utf8CaseFold(text, folded.data(), static_cast<int>(folded.size()));
    folded.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return folded;
}

} // namespace

std::int32_t DropboxEntryParser::parseAccessType(const io::JsonNode* node) {
    const char* tag =
        dropboxEntryString(io::JsonNode::findChild(node, "access_type", io::kJsonObject), ".tag");
    if (tag == nullptr) {
        return 0;
    }
    for (const DropboxEntryAccessTag& known : kDropboxEntryAccessTags) {
        if (std::strcmp(tag, known.tag) == 0) {
            return known.accessType;
        }
    }
    return 0;
}

bool DropboxEntryParser::parseMetadata(const io::JsonNode* node, DropboxMetadata& record) {
    if (node == nullptr || node->type != io::kJsonObject) {
        return false;
    }
    bool ok = true;
    if (const char* tag = dropboxEntryString(node, ".tag")) {
        if (std::strcmp(tag, "file") == 0) {
            record.tag = DET_File;
        } else if (std::strcmp(tag, "folder") == 0) {
            record.tag = DET_Folder;
        } else if (std::strcmp(tag, "deleted") == 0) {
            record.tag = DET_Deleted;
        }
    } else {
        record.tag = DET_File;
    }
    const bool file = record.tag == DET_File;
    if (file) {
        const io::JsonNode* size = io::JsonNode::findChild(node, "size", io::kJsonInteger);
        if (size == nullptr || size->int_value < 0) {
            ok = false;
        } else {
            record.size = static_cast<std::uint64_t>(size->int_value);
        }
    }
    if (const char* id = dropboxEntryString(node, "id")) {
        ok = dropboxEntryCopyId(record.id, sizeof(record.id), id) && ok;
    } else if (record.tag != DET_Deleted) {
        ok = false;
    }
    if (const char* name = dropboxEntryString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* rev = dropboxEntryString(node, "rev");
    if (file) {
        if (rev == nullptr) {
            ok = false;
        } else {
            record.rev = rev;
        }
    }
    if (const char* pathLower = dropboxEntryString(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    } else {
        ok = false;
    }
    if (file || record.tag == DET_Folder) {
        if (const io::JsonNode* sharing = io::JsonNode::findChild(node, "sharing_info", io::kJsonObject)) {
            if (const char* shared =
                    dropboxEntryString(sharing, file ? "parent_shared_folder_id" : "shared_folder_id")) {
                ok = dropboxEntryCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), shared) && ok;
            }
            if (const io::JsonNode* readOnly =
                    io::JsonNode::findChild(sharing, "read_only", io::kJsonBoolean)) {
                record.accessType = readOnly->bool_value != 0 ? kDropboxEntryReadOnlyAccess : 0;
            }
        }
    }
    if (file) {
        if (const char* hash = dropboxEntryString(node, "content_hash")) {
            ok = dropboxEntryCopyId(record.contentHash, sizeof(record.contentHash), hash) && ok;
        }
    }
    return ok;
}

bool DropboxEntryParser::parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                             DropboxMetadata& record) {
    if (const char* pathLower = dropboxEntryString(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    }
    bool ok = true;
    if (const char* name = dropboxEntryString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* id = dropboxEntryString(node, useSharedFolderId ? "shared_folder_id" : "id");
    if (id == nullptr) {
        ok = false;
    } else if (useSharedFolderId) {
        ok = dropboxEntryCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), id) && ok;
    } else {
        ok = dropboxEntryCopyId(record.id, sizeof(record.id), id) && ok;
    }
    record.accessType = parseAccessType(node);
    return ok;
}
