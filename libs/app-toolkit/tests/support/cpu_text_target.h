#pragma once

#include "app/rendering/vector-renderer/vector_text_target.h"
#include "vg/text_stash.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace testing_support {

// The text side of a vector context on the CPU: fonts and prepared strings in a text stash, strings drawn by
// copying their glyph quads' atlas coverage into an 8-bit bitmap (the brightest coverage wins).
class CpuTextTarget final : public VectorTextTarget {
public:
    CpuTextTarget(int width, int height, float textScale);

    vg_rs::FontHandle createFont(const char* name, const std::uint8_t* data, std::int32_t size, int faceIndex,
                                 bool openOnFirstUse) override;
    vg_rs::TextQueryContext textQueries() override { return {stash_.get(), textScale_}; }
    StringHandle createString(const VectorTextConfig& config, const char* begin, const char* end) override;
    void destroyString(StringHandle string) override;
    void drawString(StringHandle string, std::uint32_t color, float x, float y) override;
    void drawText(const VectorTextConfig& config, float x, float y, const char* begin,
                  const char* end) override;

    int liveStrings() const;
    int directDraws() const { return directDraws_; }
    int drawnStrings() const { return drawnStrings_; }
    // Coverage at device pixel (x, y).
    std::uint8_t coverage(int x, int y) const { return bitmap_[static_cast<std::size_t>(y * width_ + x)]; }
    // Number of covered pixels in the device rectangle [x0, x1) x [y0, y1).
    int coveredPixels(int x0, int y0, int x1, int y1) const;
    void clear();
    vg::TextStash& stash() { return *stash_; }

private:
    struct PreparedString {
        bool live = false;
        VectorTextConfig config;
        vg::StashString string;
    };
    void setState(const VectorTextConfig& config);
    void drawPrepared(PreparedString& prepared, float x, float y);

    std::unique_ptr<vg::TextStash> stash_;
    std::vector<PreparedString> strings_;
    std::vector<std::uint8_t> bitmap_;
    int width_;
    int height_;
    float textScale_;
    int directDraws_ = 0;
    int drawnStrings_ = 0;
};

} // namespace testing_support
