#pragma once

#include "io/json.h"

#include <cstring>

// Members of the JSON the Dropbox service answers with, read without trusting their shape: a member that is
// absent or of another type reads as none, and a null node has no members. Stateless; any thread.
class DropboxJsonMember {
public:
    DropboxJsonMember() = delete;

    // The text of the string member `name` of `node`; null when there is none.
    static const char* string(const io::JsonNode* node, const char* name) {
        const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
        return child != nullptr ? child->string_value : nullptr;
    }

    // The value of a union: the member that directly follows the ".tag" member of `node`; null when there
    // is no tag or nothing follows it.
    static const io::JsonNode* unionValue(const io::JsonNode* node) {
        const io::JsonNode* tag = io::JsonNode::findChild(node, ".tag", io::kJsonString);
        return tag != nullptr ? tag->next_sibling : nullptr;
    }

    // Whether the ".tag" member of `node` is `tag`.
    static bool tagIs(const io::JsonNode* node, const char* tag) {
        const char* value = string(node, ".tag");
        return value != nullptr && std::strcmp(value, tag) == 0;
    }
};
