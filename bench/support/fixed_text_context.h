#pragma once

// A text context with fixed metrics for benchmarks: every UTF-16 unit is 8 wide and a row 16 high, a layout
// is no wider than its maximum width and drawing draws nothing. A benchmark that wants to see the drawn text
// derives from it and overrides drawTextLayout.

#include "ui/text_context.h"

#include <cstdint>

namespace bench_support {

class FixedTextContext : public UITextContext {
public:
    void destroyAllTextLayouts() override {}
    void purgeTextLayouts() override {}
    bool findCustomFont(const char*, const std::int32_t*, const float*, int) override { return false; }
    const UIFont* getFont(std::int32_t, float) override { return &font_; }
    float getFontSize(const UIFont*) const override { return 16; }
    void setFallbackFont(const UIFont*, std::int32_t, std::uint32_t, std::uint32_t) override {}
    TextLayout* createTextLayout(const char16_t*, std::uint32_t length, const UIFont*,
                                 const TextLayoutParams& params) override {
        auto* layout = new TextLayoutMetrics{0, 0, static_cast<float>(length) * 8, 16, 1};
        if (params.maxWidth < layout->width) {
            layout->width = params.maxWidth;
        }
        return reinterpret_cast<TextLayout*>(layout);
    }
    void destroyTextLayout(TextLayout* layout) override {
        delete reinterpret_cast<TextLayoutMetrics*>(layout);
    }
    TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const override {
        return *reinterpret_cast<const TextLayoutMetrics*>(layout);
    }
    void drawTextLayout(TextLayout*, float, float, const float*, UIDrawContext*) override {}
    int getGlyphPositions(TextLayout*, int, int, UIRect*, int) override { return 0; }
    int hitTestTextLayout(TextLayout*, float, float, UIRect*) override { return -1; }

private:
    UIFont font_{1, 16, 0, 0};
};

} // namespace bench_support
