// Font files over arbitrary bytes: the collection reader of the text context and the text stash's FreeType
// registration and rasterisation must refuse or accept them without reading outside the data.
#include "app/rendering/vector-renderer/font_collection.h"
#include "vg/text_stash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void exerciseFace(vg::TextStash& stash, const std::uint8_t* data, std::size_t size, int face) {
    const int id = stash.addFontFromMemory("fuzz", data, static_cast<std::int32_t>(size), face, false);
    if (id < 0) {
        return;
    }
    stash.setStateFont(id);
    stash.setStateSize(18.0f);
    vg::StashString string;
    stash.prepareString(&string, "Ag\xE6\xBC\xA2\xEE\x88\x92", nullptr);
    stash.layoutString(&string);
    float bounds[4];
    stash.measureTextBounds(0, 0, "fi W", nullptr, bounds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) {
        return 0;
    }
    // FreeType keeps the pointer: give it a copy that lives as long as the stash.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    auto stash = vg::TextStash::create({.width = 256, .height = 256});
    require(stash != nullptr);

    const int faces = app::collectionFaceCount(copy.get(), size);
    require(faces == 0 || app::isFontCollection(copy.get(), size));
    for (int k = 0; k < faces && k < 4; ++k) {
        std::uint32_t offset = 0;
        if (!app::collectionFaceOffset(copy.get(), size, k, &offset)) {
            continue;
        }
        require(offset < size);
        char name[app::kFamilyNameCapacity] = "???";
        if (app::readFamilyName(copy.get(), size, offset, name)) {
            require(std::strlen(name) < app::kFamilyNameCapacity);
        }
        exerciseFace(*stash, copy.get(), size, k);
    }
    if (faces == 0) {
        exerciseFace(*stash, copy.get(), size, 0);
    }
    return 0;
}
