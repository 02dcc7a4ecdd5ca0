#include "vg/batch_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VgBatchKernels, TransformMatchesTheScalarFormulaForEveryCount) {
    const float t[6] = {1.5f, -0.25f, 0.75f, 2.0f, 10.0f, -3.0f};
    for (std::uint32_t count : {0u, 1u, 2u, 7u, 8u, 9u, 33u}) {
        std::vector<float> src(count * 2 + 2);
        for (std::size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<float>(i) * 0.37f - 5.0f;
        }
        std::vector<float> dst(src.size(), -99.0f);
        vg::transformPoints2D(src.data(), count, dst.data(), t);
        for (std::uint32_t i = 0; i < count; ++i) {
            const float x = src[i * 2];
            const float y = src[i * 2 + 1];
            ASSERT_EQ(dst[i * 2], t[0] * x + t[2] * y + t[4]) << count << " " << i;
            ASSERT_EQ(dst[i * 2 + 1], t[1] * x + t[3] * y + t[5]) << count << " " << i;
        }
        EXPECT_EQ(dst[count * 2], -99.0f) << "wrote past the end";
    }
}

TEST(VgBatchKernels, TextQuadsExpandInCornerOrder) {
    const vg::StashQuad q{1, 2, 3, 4, 0, 0, 1, 1};
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    float out[8];
    vg::expandTextQuads(&q, 1, identity, out);
    const float expected[8] = {1, 2, 3, 2, 3, 4, 1, 4};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], expected[i]);
    }
}

TEST(VgBatchKernels, IndicesOffsetAndQuads) {
    std::vector<std::uint16_t> src(19);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint16_t>(i + 1);
    }
    std::vector<std::uint16_t> dst(src.size());
    vg::offsetIndices16(src.data(), 19, dst.data(), 0);
    EXPECT_EQ(dst, src);
    vg::offsetIndices16(src.data(), 19, dst.data(), 65535);
    EXPECT_EQ(dst[0], 0); // 1 + 65535 wraps
    EXPECT_EQ(dst[18], 18);

    std::vector<std::uint16_t> quads(30);
    vg::writeQuadIndices(quads.data(), 5, 8);
    EXPECT_EQ(std::vector<std::uint16_t>(quads.begin(), quads.begin() + 6),
              (std::vector<std::uint16_t>{8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(quads[24], 24);
    EXPECT_EQ(quads[29], 27);
}

TEST(VgBatchKernels, FillsRepeatTheValue) {
    std::uint32_t out32[5] = {};
    const std::uint32_t v32 = 0xAABBCCDD;
    vg::fill32(out32, 4, &v32);
    EXPECT_EQ(out32[3], v32);
    EXPECT_EQ(out32[4], 0u);
    std::uint32_t out64[6] = {};
    const std::uint32_t pair[2] = {7, 0};
    vg::fill64(out64, 2, pair);
    EXPECT_EQ(out64[0], 7u);
    EXPECT_EQ(out64[1], 0u);
    EXPECT_EQ(out64[2], 7u);
    EXPECT_EQ(out64[4], 0u);
}

TEST(VgBatchKernels, InvertAffine) {
    const float t[6] = {2, 0, 0, 2, 10, 20};
    float inv[6];
    ASSERT_TRUE(vg::invertAffine2x3(t, inv));
    const float expected[6] = {0.5f, 0, 0, 0.5f, -5, -10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(inv[i], expected[i]);
    }
    const float singular[6] = {1, 2, 2, 4, 0, 0};
    EXPECT_FALSE(vg::invertAffine2x3(singular, inv));
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(inv[i], identity[i]);
    }
}

} // namespace
