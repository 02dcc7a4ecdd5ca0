#include "app/rendering/vector-renderer/font_table.h"

#include "utils/assert.h"

#include <bit>

namespace app {
namespace {

constexpr FontFile kFontFiles[kFontFileCount] = {
    {"fonts/VarnethSans-Light.ttf", "VarnethSans-Light"},
    {"fonts/VarnethSans-Regular.ttf", "VarnethSans-Regular"},
    {"fonts/VarnethSans-RegularItalic.ttf", "VarnethSans-RegularItalic"},
    {"fonts/VarnethSans-Medium.ttf", "VarnethSans-Medium"},
    {"fonts/VarnethSans-Bold.ttf", "VarnethSans-Bold"},
    {"fonts/varneth-icon.ttf", "varneth-icons"},
    {"fonts/varneth-mo-icons.ttf", "varneth-mo-icons"},
    {"fonts/noto-sans-cjk-regular.ttc", "noto-sans-cjk-regular"},
    {"fonts/noto-sans-cjk-bold.ttc", "noto-sans-cjk-bold"},
};

// 1.3 exactly as the single-precision value 0x3FA66666 (one ulp under the nearest float to 1.3).
const float kTextScale = std::bit_cast<float>(0x3FA66666u);

const FontClassInfo kFontClasses[kBuiltInFontClassCount] = {
    {0, 16, kTextScale},  {1, 16, kTextScale}, {2, 16, kTextScale}, {3, 16, kTextScale}, {4, 16, kTextScale},
    {4, 11, kTextScale},  {1, 20, kTextScale}, {1, 16, kTextScale}, {4, 16, kTextScale}, {1, 12, kTextScale},
    {5, 13, kTextScale},  {5, 20, kTextScale}, {5, 24, kTextScale}, {5, 32, kTextScale}, {5, 48, kTextScale},
    {5, 150, kTextScale}, {6, 13, 1.0f},       {6, 20, 1.0f},       {6, 24, 1.0f},       {6, 32, 1.0f},
    {6, 48, 1.0f},        {6, 150, 1.0f},
};

} // namespace

const FontFile& fontFile(int index) {
    KV_CHECK(index >= 0 && index < kFontFileCount);
    return kFontFiles[index];
}

const FontClassInfo& fontClassInfo(int fontClass) {
    KV_CHECK(fontClass >= 0 && fontClass < kBuiltInFontClassCount);
    return kFontClasses[fontClass];
}

} // namespace app
