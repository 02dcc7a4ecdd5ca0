// The public drawing calls of the vector context: each forwards to the operation table in force, so the
// same calls draw or record into a command list.

#include "graphics/vector-renderer/vg/context_ops.h"

namespace vg {

namespace {

constexpr ContextVTable kImmediateOperations = {
    imm::beginPath,
    imm::moveTo,
    imm::lineTo,
    imm::cubicTo,
    imm::quadraticTo,
    imm::arcTo,
    imm::arc,
    imm::rect,
    imm::roundedRect,
    imm::roundedRectVarying,
    imm::circle,
    imm::ellipse,
    imm::polyline,
    imm::closePath,
    imm::fillPathColor,
    imm::fillPathGradient,
    imm::fillPathImagePattern,
    imm::strokePathColor,
    imm::strokePathGradient,
    imm::strokePathImagePattern,
    imm::beginClip,
    imm::endClip,
    imm::resetClip,
    imm::createLinearGradient,
    imm::createBoxGradient,
    imm::createRadialGradient,
    imm::createImagePattern,
    imm::pushState,
    imm::popState,
    imm::resetScissor,
    imm::setScissor,
    imm::intersectScissor,
    imm::transformIdentity,
    imm::transformScale,
    imm::transformTranslate,
    imm::transformRotate,
    imm::transformMult,
    imm::setViewBox,
    imm::text,
    imm::drawString,
    imm::textBox,
    imm::drawIndexedTriangles,
    imm::submitCommandList,
};

} // namespace

const ContextVTable* immediateOperations() {
    return &kImmediateOperations;
}

void beginPath(Context* ctx) {
    ctx->m_VTable->beginPath(ctx);
}
void moveTo(Context* ctx, float x, float y) {
    ctx->m_VTable->moveTo(ctx, x, y);
}
void lineTo(Context* ctx, float x, float y) {
    ctx->m_VTable->lineTo(ctx, x, y);
}
void cubicTo(Context* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ctx->m_VTable->cubicTo(ctx, c1x, c1y, c2x, c2y, x, y);
}
void quadraticTo(Context* ctx, float cx, float cy, float x, float y) {
    ctx->m_VTable->quadraticTo(ctx, cx, cy, x, y);
}
void arcTo(Context* ctx, float x1, float y1, float x2, float y2, float r) {
    ctx->m_VTable->arcTo(ctx, x1, y1, x2, y2, r);
}
void arc(Context* ctx, float cx, float cy, float r, float a0, float a1, std::uint32_t direction) {
    ctx->m_VTable->arc(ctx, cx, cy, r, a0, a1, direction);
}
void rect(Context* ctx, float x, float y, float w, float h) {
    ctx->m_VTable->rect(ctx, x, y, w, h);
}
void roundedRect(Context* ctx, float x, float y, float w, float h, float r) {
    ctx->m_VTable->roundedRect(ctx, x, y, w, h, r);
}
void roundedRectVarying(Context* ctx, float x, float y, float w, float h, float rtl, float rtr, float rbr,
                        float rbl) {
    ctx->m_VTable->roundedRectVarying(ctx, x, y, w, h, rtl, rtr, rbr, rbl);
}
void circle(Context* ctx, float cx, float cy, float r) {
    ctx->m_VTable->circle(ctx, cx, cy, r);
}
void ellipse(Context* ctx, float cx, float cy, float rx, float ry) {
    ctx->m_VTable->ellipse(ctx, cx, cy, rx, ry);
}
void polyline(Context* ctx, const float* coords, std::uint32_t numPoints) {
    ctx->m_VTable->polyline(ctx, coords, numPoints);
}
void closePath(Context* ctx) {
    ctx->m_VTable->closePath(ctx);
}

void fillPath(Context* ctx, std::uint32_t color, std::uint32_t flags) {
    ctx->m_VTable->fillPathColor(ctx, color, flags);
}
void fillPath(Context* ctx, GradientHandle gradient, std::uint32_t flags) {
    ctx->m_VTable->fillPathGradient(ctx, gradient, flags);
}
void fillPath(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, std::uint32_t flags) {
    ctx->m_VTable->fillPathImagePattern(ctx, pattern, color, flags);
}
void strokePath(Context* ctx, std::uint32_t color, float width, std::uint32_t flags) {
    ctx->m_VTable->strokePathColor(ctx, color, width, flags);
}
void strokePath(Context* ctx, GradientHandle gradient, float width, std::uint32_t flags) {
    ctx->m_VTable->strokePathGradient(ctx, gradient, width, flags);
}
void strokePath(Context* ctx, ImagePatternHandle pattern, std::uint32_t color, float width,
                std::uint32_t flags) {
    ctx->m_VTable->strokePathImagePattern(ctx, pattern, color, width, flags);
}

void beginClip(Context* ctx, ClipRule rule) {
    ctx->m_VTable->beginClip(ctx, rule);
}
void endClip(Context* ctx) {
    ctx->m_VTable->endClip(ctx);
}
void resetClip(Context* ctx) {
    ctx->m_VTable->resetClip(ctx);
}

GradientHandle createLinearGradient(Context* ctx, float sx, float sy, float ex, float ey, std::uint32_t inner,
                                    std::uint32_t outer) {
    return ctx->m_VTable->createLinearGradient(ctx, sx, sy, ex, ey, inner, outer);
}
GradientHandle createBoxGradient(Context* ctx, float x, float y, float w, float h, float r, float f,
                                 std::uint32_t inner, std::uint32_t outer) {
    return ctx->m_VTable->createBoxGradient(ctx, x, y, w, h, r, f, inner, outer);
}
GradientHandle createRadialGradient(Context* ctx, float cx, float cy, float inr, float outr,
                                    std::uint32_t inner, std::uint32_t outer) {
    return ctx->m_VTable->createRadialGradient(ctx, cx, cy, inr, outr, inner, outer);
}
ImagePatternHandle createImagePattern(Context* ctx, float cx, float cy, float w, float h, float angle,
                                      ImageHandle image) {
    return ctx->m_VTable->createImagePattern(ctx, cx, cy, w, h, angle, image);
}

void pushState(Context* ctx) {
    ctx->m_VTable->pushState(ctx);
}
void popState(Context* ctx) {
    ctx->m_VTable->popState(ctx);
}
void resetScissor(Context* ctx) {
    ctx->m_VTable->resetScissor(ctx);
}
void setScissor(Context* ctx, float x, float y, float w, float h) {
    ctx->m_VTable->setScissor(ctx, x, y, w, h);
}
bool intersectScissor(Context* ctx, float x, float y, float w, float h) {
    return ctx->m_VTable->intersectScissor(ctx, x, y, w, h);
}
void transformIdentity(Context* ctx) {
    ctx->m_VTable->transformIdentity(ctx);
}
void transformScale(Context* ctx, float sx, float sy) {
    ctx->m_VTable->transformScale(ctx, sx, sy);
}
void transformTranslate(Context* ctx, float tx, float ty) {
    ctx->m_VTable->transformTranslate(ctx, tx, ty);
}
void transformRotate(Context* ctx, float angle) {
    ctx->m_VTable->transformRotate(ctx, angle);
}
void transformMult(Context* ctx, const float* mtx, TransformOrder order) {
    ctx->m_VTable->transformMult(ctx, mtx, order);
}
void setViewBox(Context* ctx, float x, float y, float w, float h) {
    ctx->m_VTable->setViewBox(ctx, x, y, w, h);
}

void text(Context* ctx, const TextConfig& config, float x, float y, const char* begin, const char* end) {
    ctx->m_VTable->text(ctx, config, x, y, begin, end);
}
void drawString(Context* ctx, float x, float y, StringHandle string, const std::uint32_t* color) {
    ctx->m_VTable->drawString(ctx, x, y, string, color);
}
void textBox(Context* ctx, const TextConfig& config, float x, float y, float breakWidth, const char* begin,
             const char* end) {
    ctx->m_VTable->textBox(ctx, config, x, y, breakWidth, begin, end);
}
void drawIndexedTriangles(Context* ctx, const float* positions, const std::int16_t* uvs,
                          std::uint32_t numVertices, const std::uint32_t* colors, std::uint32_t numColors,
                          const std::uint16_t* indices, std::uint32_t numIndices, ImageHandle image) {
    ctx->m_VTable->drawIndexedTriangles(ctx, positions, uvs, numVertices, colors, numColors, indices,
                                        numIndices, image);
}
void submitCommandList(Context* ctx, CommandListHandle list) {
    ctx->m_VTable->submitCommandList(ctx, list);
}

} // namespace vg
