// Text layouts of arbitrary UTF-16 with arbitrary layout parameters: every layout stays inside its text, its
// rows are ordered, and caret and hit-test queries answer positions inside the text.
//
// Input: 1 byte of flags and alignments, 2 bytes of maximum width, 1 byte of maximum height (in lines),
// then UTF-16 code units (native order).
#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "vg/text_stash.h"

#include "support/app_text_context.h"
#include "support/recording_draw_context.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Fonts and prepared strings in a text stash; strings are laid out when drawn, nothing is rendered.
class StashTarget final : public VectorTextTarget {
public:
    vg_rs::FontHandle createFont(const char* name, const std::uint8_t* data, std::int32_t size, int face,
                                 bool openOnFirstUse) override {
        const int id = openOnFirstUse ? stash_->addFontOpenedOnFirstUse(name, data, size, face, false)
                                      : stash_->addFontFromMemory(name, data, size, face, false);
        return id < 0 ? vg_rs::kInvalidFontHandle : static_cast<vg_rs::FontHandle>(id);
    }
    vg_rs::TextQueryContext textQueries() override { return {stash_.get(), 1.5f}; }
    StringHandle createString(const VectorTextConfig& config, const char* begin, const char* end) override {
        strings_.emplace_back();
        setState(config);
        stash_->prepareString(&strings_.back(), begin, end);
        return static_cast<StringHandle>(strings_.size() - 1);
    }
    void destroyString(StringHandle string) override { vg::TextStash::freeString(&strings_.at(string)); }
    void drawString(StringHandle string, std::uint32_t, float, float) override {
        if (stash_->layoutString(&strings_.at(string)) < 0) {
            stash_->resetAtlas(512, 512);
        }
    }
    void drawText(const VectorTextConfig& config, float, float, const char* begin, const char* end) override {
        vg::StashString string;
        setState(config);
        stash_->prepareString(&string, begin, end);
        stash_->layoutString(&string);
    }

private:
    void setState(const VectorTextConfig& config) {
        stash_->setStateFont(config.font);
        stash_->setStateSize(config.size * 1.5f);
        stash_->setStateAlign(config.align);
    }
    std::unique_ptr<vg::TextStash> stash_ = vg::TextStash::create(vg::TextStashParams{});
    std::vector<vg::StashString> strings_;
};

struct Fixture {
    StashTarget target;
    testing_support::AppTextContext context{&target};
};

void checkLayout(UITextContextImpl& context, TextLayout* layout, std::uint32_t units) {
    for (const TextLayout::Row& row : layout->rows) {
        require(row.start <= row.end && row.end <= layout->text.size());
    }
    const float white[4] = {1, 1, 1, 1};
    testing_support::RecordingDrawContext visible;
    context.drawTextLayout(layout, 0, 0, white, &visible);
    UIRect rects[8];
    for (int first = 0; first <= static_cast<int>(units) && first < 64; first += 7) {
        const int n = context.getGlyphPositions(layout, first, 3, rects, 8);
        require(n >= 0 && n <= 8);
    }
    if (layout->rows.size() == 1) {
        for (float x : {-5.0f, 3.0f, 40.0f, 1e6f}) {
            const int hit = context.hitTestTextLayout(layout, x, 1, nullptr);
            require(hit >= 0 && hit <= static_cast<int>(units));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size < 4) {
        return 0;
    }
    TextLayoutParams params;
    params.flags = data[0] & 3u;
    params.horizontalAlign = (data[0] >> 2) % 3;
    params.verticalAlign = (data[0] >> 4) % 3;
    const int width = data[1] | (data[2] << 8);
    params.maxWidth = width == 0 ? FLT_MAX : static_cast<float>(width % 2000);
    params.maxHeight = data[3] == 0 ? FLT_MAX : static_cast<float>(data[3] % 16) * 20.0f;
    const std::size_t units = std::min<std::size_t>((size - 4) / 2, 2048);
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data + 4, units * 2);
    const std::int32_t fontClass = (data[0] >> 6) == 3 ? 12 : data[0] >> 6;
    TextLayout* layout = fixture.context->createTextLayout(text.data(), static_cast<std::uint32_t>(units),
                                                           fixture.context->getFont(fontClass, 0), params);
    require(layout != nullptr);
    checkLayout(fixture.context.context(), layout, static_cast<std::uint32_t>(units));
    fixture.context->destroyTextLayout(layout);
    fixture.context->purgeTextLayouts();
    return 0;
}
