// The adapter's two auxiliary draws: an image or colour quad and a rectangular frame, each one call of the
// vector context's indexed triangles.

#include "utils/assert.h"
#include "vg_rs/adapter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vg_rs {

namespace {

constexpr float kAdapterDrawsFullUv[4] = {0.0f, 0.0f, 1.0f, 1.0f};

std::int16_t adapterDrawsUv(float value) {
    return static_cast<std::int16_t>(value * 32767.0f);
}

std::uint32_t adapterDrawsAlphaColor(float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    return a | (a << 8) | (a << 16) | (a << 24);
}

struct AdapterDrawsRect {
    float x0, y0, x1, y1;
};

AdapterDrawsRect adapterDrawsCorners(float x, float y, float w, float h) {
    AdapterDrawsRect r{x, y, x + w, y + h};
    if (w < 0.0f) {
        std::swap(r.x0, r.x1);
    }
    if (h < 0.0f) {
        std::swap(r.y0, r.y1);
    }
    return r;
}

} // namespace

void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, vg::ImageHandle image,
                   const float* uvRect, const std::uint32_t* colors, std::uint32_t numColors) {
    KV_CHECK(numColors == 1 || numColors == 4);
    const AdapterDrawsRect r = adapterDrawsCorners(x, y, w, h);
    const float positions[8] = {r.x0, r.y0, r.x1, r.y1, r.x1, r.y0, r.x0, r.y1};
    static constexpr std::uint16_t kIndices[6] = {0, 2, 1, 0, 1, 3};
    const std::int16_t* uvs = nullptr;
    std::int16_t uv[8];
    if (vg::isValid(image)) {
        const float* u = uvRect != nullptr ? uvRect : kAdapterDrawsFullUv;
        const std::int16_t u0 = adapterDrawsUv(u[0]), v0 = adapterDrawsUv(u[1]);
        const std::int16_t u1 = adapterDrawsUv(u[2]), v1 = adapterDrawsUv(u[3]);
        const std::int16_t values[8] = {u0, v0, u1, v1, u1, v0, u0, v1};
        std::copy(values, values + 8, uv);
        uvs = uv;
    }
    vg::drawIndexedTriangles(ctx, positions, uvs, 4, colors, numColors, kIndices, 6, image);
}

void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, const std::uint32_t* colors,
                   std::uint32_t numColors) {
    drawImageQuad(ctx, x, y, w, h, vg::ImageHandle{}, nullptr, colors, numColors);
}

void drawImageQuad(vg::Context* ctx, float x, float y, float w, float h, float alpha, vg::ImageHandle image,
                   const float* uvRect) {
    const std::uint32_t color = adapterDrawsAlphaColor(alpha);
    drawImageQuad(ctx, x, y, w, h, image, uvRect, &color, 1);
}

void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float t, vg::ImageHandle image,
                   const float* uvRect, const std::uint32_t* colors, std::uint32_t numColors) {
    KV_CHECK(numColors == 1);
    if (2.0f * t >= std::min(std::fabs(w), std::fabs(h))) {
        // The bands would meet or cross: the frame covers the whole rectangle, each pixel once.
        drawImageQuad(ctx, x, y, w, h, image, uvRect, colors, numColors);
        return;
    }
    const AdapterDrawsRect r = adapterDrawsCorners(x, y, w, h);
    const float positions[16] = {r.x0, r.y0, r.x1 - t, r.y0 + t, r.x1,     r.y0,     r.x0 + t, r.y0 + t,
                                 r.x1, r.y1, r.x1 - t, r.y1 - t, r.x0 + t, r.y1 - t, r.x0,     r.y1};
    // Top, right, bottom and left bands.
    static constexpr std::uint16_t kIndices[24] = {0, 1, 2, 0, 3, 1, 1, 4, 2, 1, 5, 4,
                                                   6, 4, 5, 6, 7, 4, 0, 6, 3, 0, 7, 6};
    const std::int16_t* uvs = nullptr;
    std::int16_t uv[16];
    if (vg::isValid(image)) {
        const float* u = uvRect != nullptr ? uvRect : kAdapterDrawsFullUv;
        // The band keeps the same share of the image as of the rectangle.
        const float du = w != 0.0f ? (u[2] - u[0]) * t / w : 0.0f;
        const float dv = h != 0.0f ? (u[3] - u[1]) * t / h : 0.0f;
        const float values[16] = {u[0],      u[1],      u[2] - du, u[1] + dv, u[2],      u[1],
                                  u[0] + du, u[1] + dv, u[2],      u[3],      u[2] - du, u[3] - dv,
                                  u[0] + du, u[3] - dv, u[0],      u[3]};
        for (int i = 0; i < 16; ++i) {
            uv[i] = adapterDrawsUv(values[i]);
        }
        uvs = uv;
    }
    vg::drawIndexedTriangles(ctx, positions, uvs, 8, colors, numColors, kIndices, 24, image);
}

void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float thickness,
                   const std::uint32_t* colors, std::uint32_t numColors) {
    drawRectFrame(ctx, x, y, w, h, thickness, vg::ImageHandle{}, nullptr, colors, numColors);
}

void drawRectFrame(vg::Context* ctx, float x, float y, float w, float h, float thickness, float alpha,
                   vg::ImageHandle image, const float* uvRect) {
    const std::uint32_t color = adapterDrawsAlphaColor(alpha);
    drawRectFrame(ctx, x, y, w, h, thickness, image, uvRect, &color, 1);
}

} // namespace vg_rs
