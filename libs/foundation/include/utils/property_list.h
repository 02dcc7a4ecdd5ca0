#pragma once

#include "utils/array.h"
#include "utils/memory.h"

#include <cstdint>

// The editable properties of a scene component: categories, each with a copy of a context blob, and the
// properties of each category with a value type and the functions that read and write the value through
// that context. Names are constant strings the list only points to.

namespace utils {

// Writes the value into `buffer` (of `size` bytes) and returns the value's size.
using PropertyGetter = std::uint32_t (*)(void* context, void* buffer, std::uint32_t size);
using PropertySetter = void (*)(void* context, const void* value);

class PropertyList {
public:
    struct Category {
        const char* name;
        std::uint32_t tag;
        std::uint32_t firstProperty;
        std::int32_t propertyCount;
        std::int32_t contextOffset;
        std::uint32_t contextSize;
    };

    struct Property {
        const char* name;
        std::uint32_t tag;
        // A four-character code such as "bool", "f64_", "utf8" or "mat4".
        std::uint32_t valueType;
        std::int32_t categoryIndex;
        PropertySetter setter;
        PropertyGetter getter;
    };

    explicit PropertyList(IHeap* heap = nullptr) : categories(heap), properties(heap), contexts_(heap, 16) {}

    // Appends a category with a copy of the context bytes; its properties are the ones added next.
    PropertyList& addCategory(std::uint32_t tag, const char* name, const void* contextData,
                              std::uint32_t contextSize);
    // Appends a property to the last category; a property before any category is a programming error.
    PropertyList& addProperty(std::uint32_t tag, const char* name, std::uint32_t valueType,
                              PropertyGetter getter, PropertySetter setter);

    // The category's copy of its context; null for a category without one.
    void* context(std::size_t categoryIndex);

    InlineArray<Category, 128 * sizeof(Category)> categories;
    InlineArray<Property, 512 * sizeof(Property)> properties;

private:
    Array<std::uint8_t> contexts_;
};

} // namespace utils
