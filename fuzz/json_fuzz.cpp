// The JSON reader over arbitrary text, then the writer over every tree the reader builds: the tree must be
// consistent and what the writer makes of it must parse again to the same shape.
#include "io/json.h"
#include "io/json_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool inside(const char* p, const std::vector<char>& text) {
    return p >= text.data() && p < text.data() + text.size();
}

int checkTree(const io::JsonNode* node, const std::vector<char>& text) {
    int nodes = 1;
    require(node->type >= io::kJsonNull && node->type <= io::kJsonBoolean);
    if (node->name != nullptr) {
        require(inside(node->name, text) &&
                std::memchr(node->name, 0, text.data() + text.size() - node->name));
    }
    if (node->type == io::kJsonString) {
        require(inside(node->string_value, text) &&
                std::memchr(node->string_value, 0, text.data() + text.size() - node->string_value));
    }
    if (node->type == io::kJsonObject || node->type == io::kJsonArray) {
        int children = 0;
        for (const io::JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
            require(child->parent == node);
            if (child->next_sibling == nullptr) {
                require(node->last_child == child);
            }
            ++children;
            nodes += checkTree(child, text);
        }
        require(children == node->child_count);
    }
    return nodes;
}

void writeNode(io::JsonWriter& writer, const io::JsonNode* node) {
    const char* name =
        node->parent != nullptr && node->parent->type == io::kJsonObject ? node->name : nullptr;
    switch (node->type) {
    case io::kJsonObject:
    case io::kJsonArray:
        node->type == io::kJsonObject ? writer.beginObject(name) : writer.beginArray(name);
        for (const io::JsonNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
            writeNode(writer, child);
        }
        node->type == io::kJsonObject ? writer.endObject() : writer.endArray();
        break;
    case io::kJsonString:
        writer.stringMember(name, node->string_value);
        break;
    case io::kJsonInteger:
        writer.int64Member(name, node->int_value);
        break;
    case io::kJsonNumber:
        writer.floatMember(name, node->number_value);
        break;
    case io::kJsonBoolean:
        writer.boolMember(name, node->bool_value != 0);
        break;
    default:
        writer.nullMember(name);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    utils::LinearHeap heap(nullptr, 16384, 16384);
    char* errorPosition = nullptr;
    const char* description = nullptr;
    int line = 0;
    const io::JsonNode* root =
        io::parseJson(text.data(), &errorPosition, &description, &line, &heap, text.size());
    if (root == nullptr) {
        if (description != nullptr) {
            require(line >= 1 && errorPosition >= text.data() && errorPosition <= text.data() + text.size());
        }
        return 0;
    }
    const int nodes = checkTree(root, text);

    // Every byte may become \u00XX; numbers print up to about 320 characters.
    std::vector<char> out(size * 8 + static_cast<std::size_t>(nodes) * 340 + 64);
    io::JsonWriter writer(out.data(), out.size());
    writeNode(writer, root);
    require(!writer.truncated());
    std::vector<char> again(writer.text(), writer.text() + writer.length());
    utils::LinearHeap heap2(nullptr, 16384, 16384);
    const io::JsonNode* reparsed =
        io::parseJson(again.data(), nullptr, &description, nullptr, &heap2, again.size());
    require(reparsed != nullptr);
    require(checkTree(reparsed, again) == nodes);
    return 0;
}
