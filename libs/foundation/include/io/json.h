#pragma once

#include "utils/memory.h"

#include <cstddef>
#include <cstdint>

// A small, lenient JSON reader. parseJson decodes the text in place and builds a tree of nodes on the
// caller's heap (a utils::LinearHeap in practice, so that the whole tree goes away with the heap). Names
// and string values point into the caller's text, which must outlive the tree.
//
// Lenient in three ways that callers rely on: ':' and ',' are optional, a number token may end at any
// blank or bracket, and true/false/null compare only their letters.

namespace io {

enum JsonType : std::int32_t {
    kJsonNull = 0,
    kJsonObject = 1,
    kJsonArray = 2,
    kJsonString = 3,
    kJsonInteger = 4,
    kJsonNumber = 5,
    kJsonBoolean = 6,
    // Lookups only: any type matches.
    kJsonAny = 7,
};

struct JsonNode {
    JsonNode* parent;
    JsonNode* next_sibling;
    JsonNode* first_child;
    JsonNode* last_child;
    // Member name; null for array elements and the root.
    const char* name;
    union {
        const char* string_value; // kJsonString: decoded, NUL-terminated
        std::int64_t int_value;   // kJsonInteger
        double number_value;      // kJsonNumber
        std::int64_t bool_value;  // kJsonBoolean: 1 or 0
        std::int32_t child_count; // kJsonObject, kJsonArray
    };
    std::int32_t type;

    // The first child whose name equals `name` byte for byte (a child without a name matches only "") and
    // whose type is `type` (any with kJsonAny). Null when there is none or `node` is null.
    static JsonNode* findChild(const JsonNode* node, const char* name, std::int32_t type);
    // Follows the null-terminated list of names down the tree; every step but the last matches any type,
    // the last one `type`. Null when the list is empty or a step fails.
    static JsonNode* findPath(const JsonNode* node, const char* const* names, std::int32_t type);
};

static_assert(sizeof(JsonNode) == 56, "nodes are sized for the callers' linear heaps");

// Parses at most `length` bytes of `text` (stopping early at a NUL byte) and returns the root object or
// array. The text is rewritten. Null with no error for an empty text; null with the three error outputs
// set (each may be null) when the text is malformed. Nodes made before an error stay on the heap.
JsonNode* parseJson(char* text, char** errorPosition, const char** errorDescription, int* errorLine,
                    utils::IHeap* heap, std::size_t length);

// The decimal parser behind number values: sign, digits, fraction, exponent. Returns where it stopped.
// The result is the nearest double (halfway cases to the even one); beyond the range of a double it is
// infinite or zero, with the number's sign. parseJson reads most numbers itself, to the same bits.
const char* parseJsonNumber(const char* begin, const char* end, double* value);

} // namespace io
