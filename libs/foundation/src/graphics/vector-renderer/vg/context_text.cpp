// Text of the vector context: the text stash and its atlas images (context images of one channel), fonts,
// text runs, text boxes and prepared strings, drawn as textured quads in the context's draw commands.

#include "graphics/vector-renderer/vg/context_ops.h"
#include "utils/assert.h"
#include "vg/batch_kernels.h"
#include "vg/font_atlas_images.h"
#include "vg/text.h"
#include "vg/text_stash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace vg {

namespace {

constexpr int kContextTextAtlasSize = 512;
constexpr std::size_t kContextTextMaxStrings = 2048;
constexpr float kContextTextMinPixels = 4.0f;
constexpr int kContextTextBoxRows = 2;

// The atlas textures are images of the context, so draw commands name them like any other image.
class ContextAtlasSink final : public AtlasTextureSink {
public:
    explicit ContextAtlasSink(Context* ctx) : ctx_(ctx) {}

    AtlasTextureHandle createAtlasTexture(int width, int height) override {
        if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff) {
            return kInvalidAtlasTexture;
        }
        return createAtlasImage(ctx_, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    }
    void destroyAtlasTexture(AtlasTextureHandle texture) override { releaseImage(ctx_, texture); }
    std::uint8_t* beginAtlasUpdate(AtlasTextureHandle texture, int x, int y, int width, int height,
                                   int* rowPitch) override {
        const vg_rs::TextureUpdate update = vg_rs::updateTexture(
            ctx_->m_Images[texture].m_TexIdx, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        *rowPitch = static_cast<int>(update.rowPitch);
        return static_cast<std::uint8_t*>(update.data);
    }
    int maxTextureSize() const override {
        const std::uint32_t limit = vg_rs::getRendererLimits().maxTextureSize;
        return static_cast<int>(std::min<std::uint32_t>(limit, 0xffff));
    }

private:
    Context* ctx_;
};

struct StringRecord {
    StashString layout;
    TextConfig config;
    bool live = false;
};

} // namespace

struct ContextText {
    explicit ContextText(Context* ctx) : sink(ctx) {}

    ContextAtlasSink sink;
    std::unique_ptr<TextStash> stash;
    std::unique_ptr<FontAtlasImages> images;
    std::uint32_t fontCount = 0;
    std::vector<StringRecord> strings;
    std::vector<std::uint16_t> freeStrings;
    StashString scratch;
    // Per draw: the quads' corners, texture coordinates and indices.
    std::vector<float> vertices;
    std::vector<std::uint32_t> uvs;
    std::vector<std::uint16_t> indices;
};

namespace {

void syncFontImages(Context* ctx) {
    const FontAtlasImages& images = *ctx->m_Text->images;
    for (int i = 0; i < FontAtlasImages::kMaxImages; ++i) {
        ctx->m_FontImages[i] = images.texture(i);
    }
    ctx->m_FontImageID = static_cast<std::uint32_t>(images.currentIndex());
}

float textScale(Context* ctx) {
    return currentState(ctx)->m_FontScale * ctx->m_DevicePixelRatio;
}

const char* textEnd(const char* begin, const char* end) {
    return end != nullptr || begin == nullptr ? end : begin + std::strlen(begin);
}

void setStashState(ContextText& tc, const TextConfig& config, float scale) {
    tc.stash->setStateSize(config.m_FontSize * scale);
    tc.stash->setStateFont(config.m_FontHandle.idx);
    tc.stash->setStateAlign(config.m_Alignment);
}

std::uint32_t packUV(float s, float t) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767.0f));
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(t * 32767.0f));
    return static_cast<std::uint32_t>(u) | static_cast<std::uint32_t>(v) << 16;
}

// Appends quads (atlas pixels at the scaled font size, relative to the current transform's origin) as one
// or more textured meshes on the current atlas image. The command's alpha multiplier stays as it is.
void renderTextQuads(Context* ctx, const StashQuad* quads, std::uint32_t count, std::uint32_t color) {
    const State* state = currentState(ctx);
    color = scaleColor(color, state->m_GlobalAlpha);
    if ((color >> 24) == 0) {
        return;
    }
    const float s = ctx->m_DevicePixelRatio * state->m_FontScale;
    const float* t = state->m_Transform;
    const float m[6] = {t[0] / s, t[1] / s, t[2] / s, t[3] / s, t[4], t[5]};
    const std::uint16_t image = ctx->m_FontImages[ctx->m_FontImageID];
    ContextText& tc = *ctx->m_Text;
    const std::uint32_t chunk = std::min<std::uint32_t>((ctx->m_Config.m_MaxVBVertices - 1) / 4, 0x3fff);
    for (std::uint32_t first = 0; first < count; first += chunk) {
        const std::uint32_t n = std::min(chunk, count - first);
        tc.vertices.resize(static_cast<std::size_t>(n) * 8);
        tc.uvs.resize(static_cast<std::size_t>(n) * 4);
        tc.indices.resize(static_cast<std::size_t>(n) * 6);
        expandTextQuads(quads + first, n, m, tc.vertices.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            const StashQuad& q = quads[first + i];
            std::uint32_t* uv = &tc.uvs[static_cast<std::size_t>(i) * 4];
            uv[0] = packUV(q.s0, q.t0);
            uv[1] = packUV(q.s1, q.t0);
            uv[2] = packUV(q.s1, q.t1);
            uv[3] = packUV(q.s0, q.t1);
        }
        writeQuadIndices(tc.indices.data(), n, 0);
        appendMesh(ctx, DrawCommand::Textured, image, tc.vertices.data(), tc.uvs.data(), n * 4, &color, 1,
                   tc.indices.data(), n * 6, 1.0f, false);
    }
}

// The quad count of a laid-out string, growing the atlas once when it is full (0: nothing to draw).
int layOut(Context* ctx, StashString* layout) {
    const int count = ctx->m_Text->images->layoutString(layout);
    syncFontImages(ctx);
    return count;
}

// Checks the font, finds the end of the text and the text scale, and sets the stash's state for the config:
// false when there is nothing to draw (empty, or under 4 pixels on screen).
bool beginTextDraw(Context* ctx, const TextConfig& config, const char* begin, const char** end,
                   float* scale) {
    KV_CHECK_MSG(isValid(config.m_FontHandle), "Invalid font handle");
    *scale = textScale(ctx);
    *end = textEnd(begin, *end);
    if (*scale * config.m_FontSize < kContextTextMinPixels || begin == *end) {
        return false;
    }
    setStashState(*ctx->m_Text, config, *scale);
    return true;
}

// Draws a laid-out string translated by (tx, ty) in user units.
void drawLayout(Context* ctx, const StashString& layout, std::uint32_t count, float tx, float ty,
                std::uint32_t color) {
    imm::pushState(ctx);
    imm::transformTranslate(ctx, tx, ty);
    renderTextQuads(ctx, layout.quads.data(), count, color);
    imm::popState(ctx);
}

} // namespace

void createContextText(Context* ctx) {
    for (std::uint16_t& image : ctx->m_FontImages) {
        image = kInvalidHandle;
    }
    ctx->m_FontImageID = 0;
    ctx->m_Text = new ContextText(ctx);
    ContextText& tc = *ctx->m_Text;
    TextStashParams params;
    params.width = kContextTextAtlasSize;
    params.height = kContextTextAtlasSize;
    params.flags = TextStashFlags::OriginTopLeft;
    params.whiteRectWidth = static_cast<std::int32_t>(vg_rs::getRendererLimits().maxTextureSize / 512);
    params.whiteRectHeight = params.whiteRectWidth;
    tc.stash = TextStash::create(params);
    KV_CHECK_MSG(tc.stash != nullptr, "Failed to initialize TextStash");
    tc.images = std::make_unique<FontAtlasImages>(tc.stash.get(), &tc.sink);
    KV_CHECK_MSG(tc.images->initialize(), "Failed to initialize font texture");
    syncFontImages(ctx);
}

void destroyContextText(Context* ctx) {
    ContextText* tc = ctx->m_Text;
    if (tc == nullptr) {
        return;
    }
    for (StringRecord& record : tc->strings) {
        TextStash::freeString(&record.layout);
    }
    TextStash::freeString(&tc->scratch);
    tc->images.reset();
    tc->stash.reset();
    delete tc;
    ctx->m_Text = nullptr;
    for (std::uint16_t& image : ctx->m_FontImages) {
        image = kInvalidHandle;
    }
}

bool isFontAtlasImage(const Context* ctx, std::uint16_t handle) {
    return handle != kInvalidHandle && std::find(std::begin(ctx->m_FontImages), std::end(ctx->m_FontImages),
                                                 handle) != std::end(ctx->m_FontImages);
}

std::uint64_t fontAtlasGeneration(const Context* ctx) {
    return static_cast<std::uint64_t>(ctx->m_Text->stash->atlasGeneration());
}

void resetFontAtlas(Context* ctx) {
    const FontAtlasImages& images = *ctx->m_Text->images;
    KV_CHECK_MSG(images.currentTexture() != kInvalidAtlasTexture, "false");
    const int current = images.currentIndex();
    ctx->m_Text->stash->resetAtlas(images.imageWidth(current), images.imageHeight(current));
}

void uploadFontAtlas(Context* ctx) {
    ctx->m_Text->images->upload();
}

void compactFontImages(Context* ctx) {
    ctx->m_Text->images->endFrame();
    syncFontImages(ctx);
}

FontHandle createFont(Context* ctx, const char* name, const std::uint8_t* data, std::uint32_t size,
                      std::int32_t fontIndex, std::uint32_t flags) {
    ContextText& tc = *ctx->m_Text;
    if (tc.fontCount >= ctx->m_Config.m_MaxFonts || data == nullptr || size == 0 ||
        size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return FontHandle{};
    }
    const bool copy = (flags & FontFlags::DontCopyData) == 0;
    const std::uint8_t* bytes = data;
    if (copy) {
        auto* owned = new (std::nothrow) std::uint8_t[size];
        if (owned == nullptr) {
            return FontHandle{};
        }
        std::memcpy(owned, data, size);
        bytes = owned;
    }
    // With ownership the stash frees the copy, also when it refuses the data.
    const int id =
        (flags & FontFlags::OpenOnFirstUse) != 0
            ? tc.stash->addFontOpenedOnFirstUse(name, bytes, static_cast<std::int32_t>(size), fontIndex, copy)
            : tc.stash->addFontFromMemory(name, bytes, static_cast<std::int32_t>(size), fontIndex, copy);
    if (id < 0) {
        return FontHandle{};
    }
    ++tc.fontCount;
    return FontHandle{static_cast<std::uint16_t>(id)};
}

void imm::text(Context* ctx, const TextConfig& config, float x, float y, const char* begin, const char* end) {
    float scale = 0;
    if (!beginTextDraw(ctx, config, begin, &end, &scale)) {
        return;
    }
    ContextText& tc = *ctx->m_Text;
    tc.stash->prepareString(&tc.scratch, begin, end);
    const int count = layOut(ctx, &tc.scratch);
    if (count < 1) {
        return;
    }
    float dx = 0;
    float dy = 0;
    tc.stash->stringAlignOffset(&tc.scratch, config.m_Alignment, &dx, &dy);
    drawLayout(ctx, tc.scratch, static_cast<std::uint32_t>(count), std::trunc(dx / scale + x),
               std::trunc(dy / scale + y), config.m_Color);
}

void imm::textBox(Context* ctx, const TextConfig& config, float x, float y, float breakWidth,
                  const char* begin, const char* end) {
    float scale = 0;
    if (!beginTextDraw(ctx, config, begin, &end, &scale)) {
        return;
    }
    ContextText& tc = *ctx->m_Text;
    float lineHeight = 0;
    tc.stash->fontVerticalMetrics(nullptr, nullptr, &lineHeight);
    TextConfig rowConfig = config;
    rowConfig.m_Alignment = (config.m_Alignment & 0x78u) | TextAlign::Left;
    vg_rs::TextRow rows[kContextTextBoxRows];
    for (const char* cursor = begin;;) {
        const int n = textBreakLines(ctx, config, cursor, end, breakWidth, rows, kContextTextBoxRows, 0);
        if (n == 0) {
            break;
        }
        for (int i = 0; i < n; ++i) {
            const vg_rs::TextRow& row = rows[i];
            const std::uint32_t align = config.m_Alignment;
            if ((align & TextAlign::Left) != 0) {
                imm::text(ctx, rowConfig, x, y, row.start, row.end);
            } else if ((align & TextAlign::Center) != 0) {
                imm::text(ctx, rowConfig, x + (breakWidth - row.width) * 0.5f, y, row.start, row.end);
            } else if ((align & TextAlign::Right) != 0) {
                imm::text(ctx, rowConfig, x + breakWidth - row.width, y, row.start, row.end);
            }
            y += lineHeight / scale;
        }
        if (rows[n - 1].next <= cursor) {
            break;
        }
        cursor = rows[n - 1].next;
    }
}

int textBreakLines(Context* ctx, const TextConfig& config, const char* begin, const char* end,
                   float breakWidth, vg_rs::TextRow* rows, int maxRows, std::uint32_t flags) {
    const vg_rs::TextQueryContext queries{ctx->m_Text->stash.get(), textScale(ctx)};
    std::uint32_t breakFlags = vg_rs::BreakFlags::PlainClasses;
    if ((flags & TextBreakFlags::SpacesAsCharacters) != 0) {
        breakFlags |= vg_rs::BreakFlags::SpacesAsCharacters;
    }
    return vg_rs::breakLines(queries, config.m_FontHandle.idx, config.m_FontSize, begin, end, breakWidth,
                             rows, maxRows, breakFlags);
}

StringHandle createString(Context* ctx, const TextConfig& config, const char* begin, const char* end) {
    const float scale = textScale(ctx);
    end = textEnd(begin, end);
    if (!isValid(config.m_FontHandle) || scale * config.m_FontSize < kContextTextMinPixels || begin == end) {
        return StringHandle{};
    }
    ContextText& tc = *ctx->m_Text;
    std::uint16_t handle = kInvalidHandle;
    if (!tc.freeStrings.empty()) {
        handle = tc.freeStrings.back();
        tc.freeStrings.pop_back();
    } else if (tc.strings.size() < kContextTextMaxStrings) {
        handle = static_cast<std::uint16_t>(tc.strings.size());
        tc.strings.emplace_back();
    } else {
        return StringHandle{};
    }
    StringRecord& record = tc.strings[handle];
    KV_CHECK_MSG(!record.live && record.layout.length == 0, "String not empty");
    setStashState(tc, config, scale);
    tc.stash->prepareString(&record.layout, begin, end);
    record.config = config;
    record.live = true;
    return StringHandle{handle};
}

bool destroyString(Context* ctx, StringHandle string) {
    ContextText& tc = *ctx->m_Text;
    if (!isValid(string) || string.idx >= tc.strings.size() || !tc.strings[string.idx].live) {
        return false;
    }
    StringRecord& record = tc.strings[string.idx];
    TextStash::freeString(&record.layout);
    record.layout.length = 0;
    record.live = false;
    tc.freeStrings.push_back(string.idx);
    return true;
}

void imm::drawString(Context* ctx, float x, float y, StringHandle string, const std::uint32_t* color) {
    ContextText& tc = *ctx->m_Text;
    if (!isValid(string) || string.idx >= tc.strings.size() || !tc.strings[string.idx].live) {
        return;
    }
    StringRecord& record = tc.strings[string.idx];
    const float scale = textScale(ctx);
    if (scale * record.config.m_FontSize < kContextTextMinPixels) {
        return;
    }
    setStashState(tc, record.config, scale);
    const int count = layOut(ctx, &record.layout);
    if (count < 1) {
        return;
    }
    float dx = 0;
    float dy = 0;
    tc.stash->stringAlignOffset(&record.layout, record.config.m_Alignment, &dx, &dy);
    // Snapped to the device pixel grid at the text scale.
    const float bias = 1.0f - 1.0f / scale;
    const float tx = std::trunc((dx / scale + x) * scale + bias) / scale;
    const float ty = std::trunc((dy / scale + y) * scale + bias) / scale;
    drawLayout(ctx, record.layout, static_cast<std::uint32_t>(count), tx, ty,
               color != nullptr ? *color : record.config.m_Color);
}

TextMeasure prepareTextMeasure(Context* ctx, FontHandle font, float size) {
    ContextText& tc = *ctx->m_Text;
    const float scale = textScale(ctx);
    if (isValid(font)) {
        tc.stash->setStateSize(scale * size);
        tc.stash->setStateFont(font.idx);
        tc.stash->setStateAlign(TextAlign::Left | TextAlign::Top);
    }
    return TextMeasure{tc.stash.get(), scale};
}

ImageHandle getFontAtlasImage(const Context* ctx, int slot) {
    return ImageHandle{slot >= 0 && slot < 4 ? ctx->m_FontImages[slot] : kInvalidHandle};
}

int getFontAtlasImageIndex(const Context* ctx) {
    return static_cast<int>(ctx->m_FontImageID);
}

void getImageSize(const Context* ctx, ImageHandle image, std::uint16_t* width, std::uint16_t* height) {
    const bool known = isValid(image) && image.idx < ctx->m_Config.m_MaxImages;
    *width = known ? ctx->m_Images[image.idx].m_Width : 0;
    *height = known ? ctx->m_Images[image.idx].m_Height : 0;
}

} // namespace vg
