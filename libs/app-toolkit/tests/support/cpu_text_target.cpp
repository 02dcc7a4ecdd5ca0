#include "support/cpu_text_target.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

CpuTextTarget::CpuTextTarget(int width, int height, float textScale)
    : stash_(vg::TextStash::create(vg::TextStashParams{})), bitmap_(static_cast<std::size_t>(width * height)),
      width_(width), height_(height), textScale_(textScale) {}

vg_rs::FontHandle CpuTextTarget::createFont(const char* name, const std::uint8_t* data, std::int32_t size,
                                            int faceIndex, bool openOnFirstUse) {
    const int id = openOnFirstUse ? stash_->addFontOpenedOnFirstUse(name, data, size, faceIndex, false)
                                  : stash_->addFontFromMemory(name, data, size, faceIndex, false);
    return id < 0 ? vg_rs::kInvalidFontHandle : static_cast<vg_rs::FontHandle>(id);
}

void CpuTextTarget::setState(const VectorTextConfig& config) {
    stash_->setStateFont(config.font);
    stash_->setStateSize(config.size * textScale_);
    stash_->setStateAlign(config.align);
}

StringHandle CpuTextTarget::createString(const VectorTextConfig& config, const char* begin, const char* end) {
    if (config.size * textScale_ < 4.0f) {
        return kInvalidStringHandle;
    }
    auto slot =
        std::find_if(strings_.begin(), strings_.end(), [](const PreparedString& s) { return !s.live; });
    if (slot == strings_.end()) {
        slot = strings_.insert(strings_.end(), PreparedString{});
    }
    slot->live = true;
    slot->config = config;
    setState(config);
    stash_->prepareString(&slot->string, begin, end);
    return static_cast<StringHandle>(slot - strings_.begin());
}

void CpuTextTarget::destroyString(StringHandle string) {
    PreparedString& prepared = strings_.at(string);
    prepared.live = false;
    vg::TextStash::freeString(&prepared.string);
}

void CpuTextTarget::drawPrepared(PreparedString& prepared, float x, float y) {
    setState(prepared.config);
    if (stash_->layoutString(&prepared.string) <= 0) {
        return;
    }
    float dx = x * textScale_;
    float dy = y * textScale_;
    stash_->stringAlignOffset(&prepared.string, prepared.config.align, &dx, &dy);
    int atlasWidth = 0;
    int atlasHeight = 0;
    const std::uint8_t* atlas = stash_->textureData(&atlasWidth, &atlasHeight);
    for (std::uint32_t i = 0; i < prepared.string.length; ++i) {
        const vg::StashQuad& q = prepared.string.quads[i];
        const int w = static_cast<int>(std::lround(q.x1 - q.x0));
        const int h = static_cast<int>(std::lround(q.y1 - q.y0));
        const int sx = static_cast<int>(std::lround(q.s0 * static_cast<float>(atlasWidth)));
        const int sy = static_cast<int>(std::lround(q.t0 * static_cast<float>(atlasHeight)));
        const int ox = static_cast<int>(std::floor(q.x0 + dx));
        const int oy = static_cast<int>(std::floor(q.y0 + dy));
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const int px = ox + col;
                const int py = oy + row;
                if (px < 0 || py < 0 || px >= width_ || py >= height_) {
                    continue;
                }
                std::uint8_t& dst = bitmap_[static_cast<std::size_t>(py * width_ + px)];
                dst = std::max(dst, atlas[static_cast<std::size_t>((sy + row) * atlasWidth + sx + col)]);
            }
        }
    }
}

void CpuTextTarget::drawString(StringHandle string, std::uint32_t, float x, float y) {
    ++drawnStrings_;
    drawPrepared(strings_.at(string), x, y);
}

void CpuTextTarget::drawText(const VectorTextConfig& config, float x, float y, const char* begin,
                             const char* end) {
    ++directDraws_;
    PreparedString temporary;
    temporary.config = config;
    setState(config);
    stash_->prepareString(&temporary.string, begin, end);
    drawPrepared(temporary, x, y);
}

int CpuTextTarget::liveStrings() const {
    return static_cast<int>(
        std::count_if(strings_.begin(), strings_.end(), [](const auto& s) { return s.live; }));
}

int CpuTextTarget::coveredPixels(int x0, int y0, int x1, int y1) const {
    int covered = 0;
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            covered += coverage(x, y) > 64 ? 1 : 0;
        }
    }
    return covered;
}

void CpuTextTarget::clear() {
    std::fill(bitmap_.begin(), bitmap_.end(), 0);
}

} // namespace testing_support
