#pragma once

#include "ui/text_context.h"
#include "ui/text_context_provider.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A text context with a monospaced font: every UTF-16 unit is 8 units wide and a row 16 high, whatever the
// font. It wraps at spaces (or anywhere when a word is too long), breaks at line feeds, cuts single lines
// with a one-unit ellipsis and wrapped text at the maximum height. It records every layout and every
// drawing and counts live layouts; while it exists it is the widgets' text context.
class MonoTextContext final : public UITextContext {
public:
    static constexpr float kGlyphWidth = 8;
    static constexpr float kRowHeight = 16;

    struct Layout {
        std::u16string text; // as laid out, rows joined by line feeds
        int fontStyle = 0;
        float fontSize = 0;
        TextLayoutParams params;
        TextLayoutMetrics metrics;
    };
    struct Drawing {
        std::u16string text;
        float x = 0, y = 0;
        float color[4] = {};
        int fontStyle = 0;
    };

    MonoTextContext() { ui::setUITextContext(this); }
    ~MonoTextContext() override { ui::setUITextContext(nullptr); }

    void destroyAllTextLayouts() override { layouts_.clear(); }
    void purgeTextLayouts() override {}
    bool findCustomFont(const char*, const std::int32_t*, const float*, int) override { return false; }
    const UIFont* getFont(std::int32_t fontClass, float size) override {
        auto& font = fonts_[{fontClass, size}];
        font.fontClass = fontClass;
        font.size = size;
        return &font;
    }
    float getFontSize(const UIFont* font) const override { return font != nullptr ? font->size : 0; }
    void setFallbackFont(const UIFont*, std::int32_t, std::uint32_t, std::uint32_t) override {}

    TextLayout* createTextLayout(const char16_t* text, std::uint32_t length, const UIFont* font,
                                 const TextLayoutParams& params) override {
        ++created;
        requests.push_back(params);
        auto layout = std::make_unique<Layout>();
        layout->fontStyle = font != nullptr ? font->fontClass : 0;
        layout->fontSize = font != nullptr ? font->size : 0;
        layout->params = params;
        std::vector<std::u16string> rows = breakRows(std::u16string(text, length), params);
        cutRows(rows, params);
        float width = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            width = std::max(width, static_cast<float>(rows[i].size()) * kGlyphWidth);
            layout->text += (i > 0 ? u"\n" : u"") + rows[i];
        }
        layout->metrics = {0, 0, width, static_cast<float>(rows.size()) * kRowHeight,
                           static_cast<std::uint16_t>(rows.size())};
        auto* handle = reinterpret_cast<TextLayout*>(layout.get());
        layouts_[handle] = std::move(layout);
        return handle;
    }
    void destroyTextLayout(TextLayout* layout) override { layouts_.erase(layout); }
    TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const override {
        const Layout* found = find(layout);
        return found != nullptr ? found->metrics : TextLayoutMetrics{};
    }
    void drawTextLayout(TextLayout* layout, float x, float y, const float color[4], UIDrawContext*) override {
        const Layout* found = find(layout);
        if (found == nullptr) {
            return;
        }
        Drawing drawing{found->text, x, y, {color[0], color[1], color[2], color[3]}, found->fontStyle};
        drawings.push_back(drawing);
    }
    // Glyph rectangles and hit tests on the first row, as text fields ask for them: one rectangle from the
    // first unit's left edge to the last one's right edge; at or beyond the end, the caret after the text.
    int getGlyphPositions(TextLayout* layout, int first, int count, UIRect* rects, int maxRects) override {
        const Layout* found = find(layout);
        if (found == nullptr || maxRects <= 0) {
            return 0;
        }
        const int n = firstRowLength(*found);
        if (n == 0) {
            rects[0] = {0, 0, kRowHeight, 0};
            return 0;
        }
        const int start = std::min(first, n);
        const int last = first >= n ? n : std::min(n, first + std::max(count, 1));
        rects[0] = {0, start * kGlyphWidth, kRowHeight, last * kGlyphWidth};
        return 1;
    }
    int hitTestTextLayout(TextLayout* layout, float x, float, UIRect* caret) override {
        const Layout* found = find(layout);
        const int n = found != nullptr ? firstRowLength(*found) : 0;
        if (n == 0) {
            return -1;
        }
        const int index = std::clamp(static_cast<int>(std::floor(x / kGlyphWidth)), 0, n);
        if (caret != nullptr) {
            *caret = {0, index * kGlyphWidth, kRowHeight, std::min(index + 1, n) * kGlyphWidth};
        }
        return index;
    }

    const Layout* find(const TextLayout* layout) const {
        const auto found = layouts_.find(const_cast<TextLayout*>(layout));
        return found != layouts_.end() ? found->second.get() : nullptr;
    }
    std::size_t liveLayouts() const { return layouts_.size(); }
    // The drawings whose text is exactly `text`.
    std::vector<Drawing> drawingsOf(const std::u16string& text) const {
        std::vector<Drawing> out;
        std::copy_if(drawings.begin(), drawings.end(), std::back_inserter(out),
                     [&](const Drawing& d) { return d.text == text; });
        return out;
    }

    std::vector<Drawing> drawings;
    std::vector<TextLayoutParams> requests; // every layout asked for, in order
    int created = 0;

private:
    static int firstRowLength(const Layout& layout) {
        const std::size_t end = layout.text.find(u'\n');
        return static_cast<int>(end == std::u16string::npos ? layout.text.size() : end);
    }

    static std::vector<std::u16string> breakRows(const std::u16string& text, const TextLayoutParams& params) {
        const bool single = (params.flags & TextLayoutFlags::SingleLine) != 0;
        const std::size_t perRow =
            params.maxWidth >= 1e30f
                ? std::u16string::npos
                : static_cast<std::size_t>(std::max(1.0f, params.maxWidth / kGlyphWidth));
        std::vector<std::u16string> rows;
        std::u16string row;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == u'\n') {
                rows.push_back(row);
                row.clear();
                continue;
            }
            row += text[i];
            if (!single && perRow != std::u16string::npos && row.size() > perRow) {
                const std::size_t space = row.rfind(u' ');
                const std::size_t cut = space != std::u16string::npos && space > 0 ? space : perRow;
                rows.push_back(row.substr(0, cut));
                row = row.substr(space != std::u16string::npos && space > 0 ? cut + 1 : cut);
            }
        }
        if (rows.size() == 1 && rows[0].empty()) {
            rows.clear();
        }
        return rows;
    }
    static void cutRows(std::vector<std::u16string>& rows, const TextLayoutParams& params) {
        if ((params.flags & TextLayoutFlags::Ellipsis) == 0 || rows.empty()) {
            return;
        }
        if ((params.flags & TextLayoutFlags::SingleLine) != 0) {
            std::u16string& first = rows.front();
            rows.resize(1);
            const auto fit = static_cast<std::size_t>(std::max(0.0f, params.maxWidth / kGlyphWidth));
            if (first.size() > fit) {
                first = first.substr(0, fit > 0 ? fit - 1 : 0) + u"\u2026";
            }
            return;
        }
        const auto keep = static_cast<std::size_t>(std::max(1.0f, params.maxHeight / kRowHeight));
        if (rows.size() > keep) {
            rows.resize(keep);
            rows.back() += u"\u2026";
        }
    }

    std::map<std::pair<int, float>, UIFont> fonts_;
    std::map<TextLayout*, std::unique_ptr<Layout>> layouts_;
};

} // namespace testing_support
