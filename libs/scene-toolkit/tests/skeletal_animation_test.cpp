#include "math/mat4.h"
#include "scn/skeletal_animation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SkeletalAnimationTest : public testing::Test {
protected:
    void SetUp() override {
        context = scn::createAnimationContext(nullptr);
        // Four joints in a chain 0 <- 1 <- 2 <- 3, each one unit up its parent's x axis.
        skeleton = scn::createSkeleton(context, 2, 4);
        ASSERT_NE(skeleton, nullptr);
        const scn::SkeletonData data = scn::getSkeletonData(skeleton);
        for (int j = 0; j < 4; ++j) {
            data.parents[j] = j == 0 ? scn::kSkeletonNoParent : static_cast<std::uint8_t>(j - 1);
            math::mat4Translation(data.localRestMatrices[j], {j == 0 ? 0.0f : 1.0f, 0, 0});
        }
        data.jointIndices[0] = 3;
        data.jointIndices[1] = 0;
        const scn::AnimationChannel channels[] = {{scn::AnimationChannel::Translation, 3, 0},
                                                  {scn::AnimationChannel::Scale, 1, 1}};
        clip = scn::createAnimationClip(context, {"walk", 1.0f, 0.5f, 3, 2, channels});
        ASSERT_NE(clip, nullptr);
        float* moves = scn::getClipTrackValues(clip, 0);
        const float frames[9] = {0, 0, 0, 2, 0, 0, 4, 0, 0};
        std::copy(frames, frames + 9, moves);
        float* scales = scn::getClipTrackValues(clip, 1);
        scales[0] = 1;
        scales[1] = 3;
        scales[2] = 5;
        pose = scn::createPose(context, skeleton);
    }
    void TearDown() override {
        scn::destroyPose(context, pose);
        scn::destroyAnimationClip(context, clip);
        scn::destroySkeleton(context, skeleton);
        scn::destroyAnimationContext(context);
    }

    scn::AnimationContext* context = nullptr;
    scn::Skeleton* skeleton = nullptr;
    scn::AnimationClip* clip = nullptr;
    scn::SkeletonPose* pose = nullptr;
};

TEST_F(SkeletalAnimationTest, TimesAreClampedAndFramesInterpolated) {
    struct Case {
        float time;
        float rootX;
        float scale;
    };
    const Case cases[] = {{-1, 0, 1}, {0.25f, 1, 2}, {0.5f, 2, 3}, {0.75f, 3, 4}, {1, 4, 5}, {7, 4, 5}};
    for (const Case& c : cases) {
        scn::samplePose(context, pose, clip, c.time);
        const scn::PoseData data = scn::getPoseData(pose);
        EXPECT_NEAR(data.worlds[0].m[12], c.rootX, 1e-5f) << c.time;
        EXPECT_NEAR(data.locals[1].scale, c.scale, 1e-5f) << c.time;
        // Joint 3 sits at root + 1 + scale × (1 + 1) along x; skin joint 0 carries its world matrix.
        EXPECT_NEAR(data.worlds[3].m[12], c.rootX + 1 + c.scale * 2, 1e-4f) << c.time;
        EXPECT_EQ(std::memcmp(&data.skinMatrices[0], &data.worlds[3], sizeof(math::mat4)), 0);
        EXPECT_EQ(std::memcmp(&data.skinMatrices[1], &data.worlds[0], sizeof(math::mat4)), 0);
    }
}

TEST_F(SkeletalAnimationTest, SlerpTakesTheShortWayAndHoldsEqualRotations) {
    const math::quat a{0, 0, 0, 1};
    const float half = std::sqrt(0.5f);
    const math::quat quarter{0, 0, half, half}; // 90 degrees about z
    const math::quat mid = scn::quatSlerp(a, quarter, 0.5f);
    EXPECT_NEAR(mid.z, std::sin(3.14159265f / 8), 1e-5f);
    const math::quat flipped = scn::quatSlerp({0, 0, 0, -1}, quarter, 0.5f);
    EXPECT_NEAR(flipped.z, mid.z, 1e-5f);
    const math::quat same = scn::quatSlerp(quarter, quarter, 0.3f);
    EXPECT_NEAR(same.w, half, 1e-6f);
}

TEST(SkeletalAnimationLimitsTest, OutOfRangeInputsAreRefused) {
    scn::AnimationContext* context = scn::createAnimationContext(nullptr);
    EXPECT_EQ(scn::createSkeleton(context, 1, 256), nullptr);
    const scn::AnimationChannel narrow[] = {{scn::AnimationChannel::Rotation, 3, 0}};
    EXPECT_EQ(scn::createAnimationClip(context, {"bad", 1, 0.1f, 10, 1, narrow}), nullptr);
    EXPECT_EQ(scn::createAnimationClip(context, {"bad", 1, 0, 10, 0, nullptr}), nullptr);
    // One frame holds for every time; a channel for a joint the skeleton lacks is skipped.
    const scn::AnimationChannel outside[] = {{scn::AnimationChannel::Translation, 3, 9},
                                             {scn::AnimationChannel::Translation, 3, 0}};
    scn::AnimationClip* clip = scn::createAnimationClip(context, {"one", 0, 1.0f / 30, 1, 2, outside});
    ASSERT_NE(clip, nullptr);
    scn::getClipTrackValues(clip, 1)[0] = 5;
    scn::Skeleton* skeleton = scn::createSkeleton(context, 0, 1);
    scn::SkeletonPose* pose = scn::createPose(context, skeleton);
    scn::samplePose(context, pose, clip, 3.0f);
    EXPECT_EQ(pose->worlds[0].m[12], 5.0f);
    scn::destroyPose(context, pose);
    scn::destroySkeleton(context, skeleton);
    scn::destroyAnimationClip(context, clip);
    scn::destroyAnimationContext(context);
}

} // namespace
