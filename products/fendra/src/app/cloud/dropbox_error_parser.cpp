#include "cloud/dropbox_error_parser.h"

#include "cloud/dropbox_json_member.h"
#include "io/json.h"
#include "net/http.h"
#include "sys/log.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

void dropboxErrorCopyDescription(char* description, const char* text) {
    if (description == nullptr || text == nullptr) {
        return;
    }
    std::strncpy(description, text, DropboxErrorParser::kDescriptionLength);
    description[DropboxErrorParser::kDescriptionLength] = 0;
}

// The most of a web page the log keeps.
constexpr std::size_t kDropboxErrorLoggedPageBytes = 511;

// A body whose first visible character opens a markup tag: an HTML page, whatever its content type said.
bool dropboxErrorIsWebPage(const char* body) {
    const char* p = body;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
    }
    return *p == '<';
}

// The page goes to the log for whoever looks into the failure. It is the service's answer, not the request,
// so it carries none of the request's headers; a page that echoes a bearer token has it hidden all the same.
void dropboxErrorLogWebPage(std::int32_t status, const char* page) {
    std::string text(page, strnlen(page, kDropboxErrorLoggedPageBytes));
    static constexpr char kBearer[] = "Bearer ";
    for (std::size_t at = text.find(kBearer); at != std::string::npos; at = text.find(kBearer, at + 1)) {
        const std::size_t token = at + sizeof(kBearer) - 1;
        std::size_t end = token;
        while (end < text.size() && text[end] != '<' && text[end] != '"' && text[end] != '\'' &&
               text[end] != ' ' && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        text.replace(token, end - token, "(hidden)");
    }
    const std::string line = "Dropbox answered HTTP " + std::to_string(status) + " with a web page: " + text;
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
}

struct DropboxErrorTagKind {
    const char* tag;
    std::int32_t kind;
};

std::int32_t dropboxErrorLookupTag(const char* tag, const DropboxErrorTagKind* table, std::size_t count) {
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(tag, table[i].tag) == 0) {
            return table[i].kind;
        }
    }
    return DBE_Unknown;
}

constexpr DropboxErrorTagKind kDropboxErrorAccessTags[] = {
    {"invalid_id", DBE_InvalidId},
    {"not_a_member", DBE_NotAMember},
    {"email_unverified", DBE_EmailUnverified},
    {"unmounted", DBE_Unmounted},
};

constexpr DropboxErrorTagKind kDropboxErrorBadPathTags[] = {
    {"already_shared", DBE_AlreadyShared},
    {"is_file", DBE_IsFile},
    {"inside_shared_folder", DBE_InsideSharedFolder},
    {"contains_shared_folder", DBE_ContainsSharedFolder},
    {"contains_team_folder", DBE_ContainsTeamFolder},
    {"is_app_folder", DBE_IsAppFolder},
    {"inside_app_folder", DBE_InsideAppFolder},
    {"is_public_folder", DBE_IsPublicFolder},
    {"inside_public_folder", DBE_InsidePublicFolder},
    {"invalid_path", DBE_InvalidPath},
};

constexpr DropboxErrorTagKind kDropboxErrorPathTags[] = {
    {"not_found", DBE_NotFound},
    {"not_file", DBE_NotFile},
    {"not_folder", DBE_NotFolder},
    {"restricted_content", DBE_RestrictedContent},
    {"invalid_path_root", DBE_InvalidPathRoot},
    {"disallowed_name", DBE_DisallowedName},
    {"no_write_permission", DBE_NoWritePermission},
    {"malformed_path", DBE_MalformedPath},
    {"insufficient_space", DBE_InsufficientSpace},
};

constexpr DropboxErrorTagKind kDropboxErrorTags[] = {
    {"not_found", DBE_NotFound},
    {"not_folder", DBE_NotFolder},
    {"reset", DBE_Reset},
    {"team_folder", DBE_TeamFolder},
    {"no_permission", DBE_NoPermission},
    {"too_many_files", DBE_TooManyFiles},
    {"too_many_write_operations", DBE_TooManyWriteOperations},
    {"invalid_async_job_id", DBE_InvalidAsyncJobId},
    {"internal_error", DBE_InternalError},
    {"inside_shared_folder", DBE_InsideSharedFolder},
    {"already_mounted", DBE_AlreadyMounted},
    {"not_mountable", DBE_NotMountable},
    {"insufficient_quota", DBE_InsufficientQuota},
    {"email_unverified", DBE_EmailUnverified},
};

std::int32_t dropboxErrorPathKind(const io::JsonNode* pathError) {
    const char* tag = DropboxJsonMember::string(pathError, ".tag");
    if (tag != nullptr && std::strcmp(tag, "conflict") == 0) {
        static constexpr DropboxErrorTagKind kConflictTags[] = {
            {"file", DBE_ConflictFile},
            {"folder", DBE_ConflictFolder},
            {"file_ancestor", DBE_ConflictFileAncestor},
        };
        return dropboxErrorLookupTag(
            DropboxJsonMember::string(DropboxJsonMember::unionValue(pathError), ".tag"), kConflictTags,
            std::size(kConflictTags));
    }
    return dropboxErrorLookupTag(tag, kDropboxErrorPathTags, std::size(kDropboxErrorPathTags));
}

std::int32_t dropboxErrorConflictKind(const io::JsonNode* error) {
    const char* tag = DropboxJsonMember::string(error, ".tag");
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    const io::JsonNode* value = DropboxJsonMember::unionValue(error);
    if (std::strcmp(tag, "access_error") == 0) {
        return dropboxErrorLookupTag(DropboxJsonMember::string(value, ".tag"), kDropboxErrorAccessTags,
                                     std::size(kDropboxErrorAccessTags));
    }
    if (std::strcmp(tag, "bad_path") == 0) {
        return dropboxErrorLookupTag(DropboxJsonMember::string(value, ".tag"), kDropboxErrorBadPathTags,
                                     std::size(kDropboxErrorBadPathTags));
    }
    if (std::strcmp(tag, "path") == 0 || std::strcmp(tag, "path_lookup") == 0 ||
        std::strcmp(tag, "path_write") == 0) {
        return value != nullptr ? dropboxErrorPathKind(value) : DBE_Unknown;
    }
    return dropboxErrorLookupTag(tag, kDropboxErrorTags, std::size(kDropboxErrorTags));
}

} // namespace

std::int32_t DropboxErrorParser::kindOf(std::uint32_t result, const RESTResponse& response,
                                        char* description) {
    return kindOf(result, response.statusCode, response.root, description);
}

std::int32_t DropboxErrorParser::kindOf(std::uint32_t result, std::int32_t status, const io::JsonNode* root,
                                        char* description) {
    if (result == net::kHTTPResultAuthFailed) {
        return DBE_Unauthorized;
    }
    if (result == net::kHTTPResultTimedOut) {
        return DBE_TimedOut;
    }
    if (status == -1) {
        return DBE_NoConnection;
    }
    if (status == 400) {
        if (root == nullptr) {
            return DBE_BadRequest;
        }
        if (root->type == io::kJsonString) {
            if (dropboxErrorIsWebPage(root->string_value)) {
                dropboxErrorLogWebPage(status, root->string_value);
                dropboxErrorCopyDescription(description, kWebPageBadRequest);
            } else {
                dropboxErrorCopyDescription(description, root->string_value);
            }
        }
        return DBE_BadRequestMessage;
    }
    if (status == 401) {
        return DBE_Unauthorized;
    }
    if (status == 409) {
        const char* userMessage = DropboxJsonMember::string(root, "user_message");
        if (userMessage == nullptr) {
            // Dropbox sends it as an object with the text and its locale.
            userMessage = DropboxJsonMember::string(
                io::JsonNode::findChild(root, "user_message", io::kJsonObject), "text");
        }
        dropboxErrorCopyDescription(description, userMessage);
        const io::JsonNode* error = io::JsonNode::findChild(root, "error", io::kJsonObject);
        const std::int32_t kind = error != nullptr ? dropboxErrorConflictKind(error) : DBE_Unknown;
        if (userMessage == nullptr) {
            dropboxErrorCopyDescription(description, DropboxJsonMember::string(root, "error_summary"));
        }
        return kind;
    }
    if (status == 429) {
        // Every 429 is a rate limit, whatever its body (JSON or plain text): only the write-operations
        // reason, in the error's "reason" or as the error's own tag, is told apart.
        const io::JsonNode* error = io::JsonNode::findChild(root, "error", io::kJsonObject);
        const char* tag =
            DropboxJsonMember::string(io::JsonNode::findChild(error, "reason", io::kJsonObject), ".tag");
        if (tag == nullptr) {
            tag = DropboxJsonMember::string(error, ".tag");
        }
        if (tag != nullptr && std::strcmp(tag, "too_many_write_operations") == 0) {
            return DBE_TooManyWriteOperations;
        }
        return DBE_TooManyRequests;
    }
    if (status >= 500 && status <= 599) {
        return DBE_ServerError;
    }
    return DBE_Unknown;
}
