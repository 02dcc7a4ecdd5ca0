#include "app/rendering/vector-renderer/vector_context_text_target.h"

#include "vg/text.h"

namespace {

vg::TextConfig toContextConfig(const VectorTextConfig& config) {
    return vg::TextConfig{vg::FontHandle{config.font}, config.size, config.align, config.color};
}

} // namespace

vg_rs::FontHandle VectorContextTextTarget::createFont(const char* name, const std::uint8_t* data,
                                                      std::int32_t size, int faceIndex, bool openOnFirstUse) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (size <= 0) {
        return vg_rs::kInvalidFontHandle;
    }
    return vg::createFont(context_, name, data, static_cast<std::uint32_t>(size), faceIndex,
                          vg::FontFlags::DontCopyData | (openOnFirstUse ? vg::FontFlags::OpenOnFirstUse : 0u))
        .idx;
}

vg_rs::TextQueryContext VectorContextTextTarget::textQueries() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const vg::TextMeasure measure = vg::prepareTextMeasure(context_, vg::FontHandle{}, 0);
    return vg_rs::TextQueryContext{measure.stash, measure.scale};
}

StringHandle VectorContextTextTarget::createString(const VectorTextConfig& config, const char* begin,
                                                   const char* end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return vg::createString(context_, toContextConfig(config), begin, end).idx;
}

void VectorContextTextTarget::destroyString(StringHandle string) {
    KV_ASSERT_OWNER_THREAD(thread_);
    vg::destroyString(context_, vg::StringHandle{string});
}

void VectorContextTextTarget::drawString(StringHandle string, std::uint32_t color, float x, float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    vg::drawString(context_, x, y, vg::StringHandle{string}, &color);
}

void VectorContextTextTarget::drawText(const VectorTextConfig& config, float x, float y, const char* begin,
                                       const char* end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    vg::text(context_, toContextConfig(config), x, y, begin, end);
}
