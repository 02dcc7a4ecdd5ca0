#pragma once

#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/ui_rect.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace testing_support {

// A text context whose glyphs are all kUnit points wide and kLineHeight high, on one row at the layout's
// origin: positions and widths are easy to work out in tests, caret rectangles and hit tests included. It
// counts live layouts; while it exists it is the widgets' text context.
class MonospaceTextContext final : public UITextContext {
public:
    static constexpr float kUnit = 10;
    static constexpr float kLineHeight = 20;

    struct Layout {
        std::u16string text;
        TextLayoutParams params;
        std::int32_t fontClass = 0;
        int references = 1;
    };

    MonospaceTextContext() { ui::setUITextContext(this); }
    ~MonospaceTextContext() override { ui::setUITextContext(nullptr); }

    void destroyAllTextLayouts() override {}
    void purgeTextLayouts() override {}
    bool findCustomFont(const char*, const std::int32_t*, const float*, int) override { return false; }
    const UIFont* getFont(std::int32_t fontClass, float size) override {
        auto& font = fonts_[fontClass];
        font.fontClass = fontClass;
        font.size = size;
        return &font;
    }
    float getFontSize(const UIFont* font) const override { return font != nullptr ? font->size : 0; }
    void setFallbackFont(const UIFont*, std::int32_t, std::uint32_t, std::uint32_t) override {}

    TextLayout* createTextLayout(const char16_t* text, std::uint32_t length, const UIFont* font,
                                 const TextLayoutParams& params) override {
        auto layout = std::make_unique<Layout>();
        layout->text.assign(text, length);
        layout->params = params;
        layout->fontClass = font != nullptr ? font->fontClass : 0;
        auto* handle = reinterpret_cast<TextLayout*>(layout.get());
        layouts_[handle] = std::move(layout);
        ++created;
        return handle;
    }
    void destroyTextLayout(TextLayout* layout) override { layouts_.erase(layout); }
    TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const override {
        const Layout* l = find(layout);
        if (l == nullptr) {
            return {};
        }
        return {0, 0, width(*l), kLineHeight, 1};
    }
    void drawTextLayout(TextLayout* layout, float x, float y, const float color[4], UIDrawContext*) override {
        const Layout* l = find(layout);
        drawn.push_back({l != nullptr ? l->text : u"", x, y, color[0], color[1], color[2], color[3]});
    }
    int getGlyphPositions(TextLayout* layout, int first, int count, UIRect* rects, int maxRects) override {
        const Layout* l = find(layout);
        if (l == nullptr || maxRects <= 0) {
            return 0;
        }
        const int n = static_cast<int>(l->text.size());
        if (n == 0) {
            rects[0] = {0, 0, kLineHeight, 0};
            return 0;
        }
        if (first >= n) {
            rects[0] = {0, n * kUnit, kLineHeight, n * kUnit};
            return 1;
        }
        const int last = std::min(n, first + std::max(count, 1));
        rects[0] = {0, first * kUnit, kLineHeight, last * kUnit};
        return 1;
    }
    int hitTestTextLayout(TextLayout* layout, float x, float, UIRect* caret) override {
        const Layout* l = find(layout);
        if (l == nullptr || l->text.empty()) {
            return -1;
        }
        const int n = static_cast<int>(l->text.size());
        const int index = std::clamp(static_cast<int>(std::floor(x / kUnit)), 0, n);
        if (caret != nullptr) {
            *caret = {0, index * kUnit, kLineHeight, std::min(index + 1, n) * kUnit};
        }
        return index;
    }

    std::size_t liveLayouts() const { return layouts_.size(); }
    const Layout* find(const TextLayout* layout) const {
        auto it = layouts_.find(layout);
        return it != layouts_.end() ? it->second.get() : nullptr;
    }

    struct Drawn {
        std::u16string text;
        float x, y;
        float r, g, b, a;
    };
    std::vector<Drawn> drawn;
    int created = 0;

private:
    static float width(const Layout& l) {
        const float full = static_cast<float>(l.text.size()) * kUnit;
        return (l.params.flags & TextLayoutFlags::Ellipsis) != 0 ? std::min(full, l.params.maxWidth) : full;
    }

    std::map<std::int32_t, UIFont> fonts_;
    std::map<const TextLayout*, std::unique_ptr<Layout>> layouts_;
};

} // namespace testing_support
