#include "utils/property_list.h"

#include "utils/assert.h"

namespace utils {

namespace {

// Contexts start on 16-byte boundaries of the blob so that getters may read them as their own structures.
constexpr std::size_t kContextAlignment = 16;

} // namespace

PropertyList& PropertyList::addCategory(std::uint32_t tag, const char* name, const void* contextData,
                                        std::uint32_t contextSize) {
    std::size_t offset = (contexts_.size() + kContextAlignment - 1) / kContextAlignment * kContextAlignment;
    const std::uint8_t zero = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(contextData);
    bool stored = contexts_.reserve(offset + contextSize);
    while (stored && contexts_.size() < offset) {
        stored = contexts_.pushBack(zero) != nullptr;
    }
    for (std::uint32_t i = 0; stored && i < contextSize; ++i) {
        stored = contexts_.pushBack(bytes != nullptr ? bytes[i] : zero) != nullptr;
    }
    KV_CHECK(stored);
    categories.pushBack(Category{name, tag, static_cast<std::uint32_t>(properties.size()), 0,
                                 static_cast<std::int32_t>(offset), contextSize});
    return *this;
}

PropertyList& PropertyList::addProperty(std::uint32_t tag, const char* name, std::uint32_t valueType,
                                        PropertyGetter getter, PropertySetter setter) {
    KV_CHECK(!categories.empty());
    const auto categoryIndex = static_cast<std::int32_t>(categories.size() - 1);
    properties.pushBack(Property{name, tag, valueType, categoryIndex, setter, getter});
    ++categories.back().propertyCount;
    return *this;
}

void* PropertyList::context(std::size_t categoryIndex) {
    const Category& category = categories[categoryIndex];
    if (category.contextSize == 0) {
        return nullptr;
    }
    return contexts_.data() + category.contextOffset;
}

} // namespace utils
