#include "cloud/dropbox_entry_parser.h"

#include "cloud/dropbox_json_member.h"
#include "io/json.h"
#include "utils/unicode.h"

#include <cstring>
#include <string>

namespace {

struct DropboxEntryAccessTag {
    const char* tag;
    std::int32_t accessType;
};

constexpr DropboxEntryAccessTag kDropboxEntryAccessTags[] = {
    {"owner", DAT_Owner},
    {"editor", DAT_Editor},
    {"viewer", DAT_Viewer},
};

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

// The whole folding, also where it is longer than the text ("\u0149" folds to two characters): a folding
// cut to the text's own length would name another entry, its parent folder among them.
std::string dropboxEntryCaseFold(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0) {
        // Folding no bytes at all gives U+FFFD.
        return {};
    }
    const int locale = utils::caseMappingLocale();
    std::string folded(utils::caseFoldUtf8(text, length, nullptr, 0, locale), '\0');
    folded.resize(utils::caseFoldUtf8(text, length, folded.data(), folded.size(), locale));
    return folded;
}

} // namespace

std::int32_t DropboxEntryParser::parseAccessType(const io::JsonNode* node) {
    const char* tag =
        DropboxJsonMember::string(io::JsonNode::findChild(node, "access_type", io::kJsonObject), ".tag");
    if (tag == nullptr) {
        return DAT_None;
    }
    for (const DropboxEntryAccessTag& known : kDropboxEntryAccessTags) {
        if (std::strcmp(tag, known.tag) == 0) {
            return known.accessType;
        }
    }
    return DAT_None;
}

bool DropboxEntryParser::parseMetadata(const io::JsonNode* node, DropboxMetadata& record) {
    if (node == nullptr || node->type != io::kJsonObject) {
        return false;
    }
    bool ok = true;
    if (const char* tag = DropboxJsonMember::string(node, ".tag")) {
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
    if (const char* id = DropboxJsonMember::string(node, "id")) {
        ok = dropboxEntryCopyId(record.id, sizeof(record.id), id) && ok;
    } else if (record.tag != DET_Deleted) {
        ok = false;
    }
    if (const char* name = DropboxJsonMember::string(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* rev = DropboxJsonMember::string(node, "rev");
    if (file) {
        if (rev == nullptr) {
            ok = false;
        } else {
            record.rev = rev;
        }
    }
    if (const char* pathLower = DropboxJsonMember::string(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    } else {
        ok = false;
    }
    if (file || record.tag == DET_Folder) {
        if (const io::JsonNode* sharing = io::JsonNode::findChild(node, "sharing_info", io::kJsonObject)) {
            if (const char* shared = DropboxJsonMember::string(sharing, file ? "parent_shared_folder_id"
                                                                             : "shared_folder_id")) {
                ok = dropboxEntryCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), shared) && ok;
            }
            if (const io::JsonNode* readOnly =
                    io::JsonNode::findChild(sharing, "read_only", io::kJsonBoolean)) {
                // A read-only file or folder is the viewer's.
                record.accessType = readOnly->bool_value != 0 ? DAT_Viewer : DAT_None;
            }
        }
    }
    if (file) {
        if (const char* hash = DropboxJsonMember::string(node, "content_hash")) {
            ok = dropboxEntryCopyId(record.contentHash, sizeof(record.contentHash), hash) && ok;
        }
    }
    return ok;
}

bool DropboxEntryParser::parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                             DropboxMetadata& record) {
    if (const char* pathLower = DropboxJsonMember::string(node, "path_lower")) {
        record.path = dropboxEntryCaseFold(pathLower);
    }
    bool ok = true;
    if (const char* name = DropboxJsonMember::string(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* id = DropboxJsonMember::string(node, useSharedFolderId ? "shared_folder_id" : "id");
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
