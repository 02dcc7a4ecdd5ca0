#include "ui/clipboard.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

IUIClipboard* gClipboardOwner = nullptr;

} // namespace

void setClipboardOwner(IUIClipboard* owner) {
    gClipboardOwner = owner;
}

IUIClipboard* getClipboardOwner() {
    return gClipboardOwner;
}

std::int32_t readClipboardText(std::int32_t format, void* buffer, std::int32_t byteCapacity) {
    if (format != kClipboardFormatText || gClipboardOwner == nullptr || buffer == nullptr ||
        byteCapacity <= 0) {
        return 0;
    }
    utils::InlineWString<256> text;
    if (!gClipboardOwner->readText(text)) {
        return 0;
    }
    const std::int32_t block = (text.length() + 1) * static_cast<std::int32_t>(sizeof(char16_t));
    const std::int32_t bytes = std::min(block, byteCapacity);
    std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(bytes));
    return bytes;
}

bool hasClipboardText(std::int32_t format) {
    if (format != kClipboardFormatText || gClipboardOwner == nullptr) {
        return false;
    }
    utils::InlineWString<256> text;
    return gClipboardOwner->readText(text) && text.length() > 0;
}

bool writeClipboardText(std::int32_t format, const void* data, std::int32_t byteCount) {
    if (format != kClipboardFormatText || gClipboardOwner == nullptr || data == nullptr || byteCount < 0) {
        return false;
    }
    const auto* units = static_cast<const char16_t*>(data);
    std::int32_t count = byteCount / static_cast<std::int32_t>(sizeof(char16_t));
    // The terminator belongs to the block, not to the text.
    const char16_t* end = std::find(units, units + count, u'\0');
    count = static_cast<std::int32_t>(end - units);
    return gClipboardOwner->writeText(units, count);
}

} // namespace ui
