#pragma once

#include "math/types.h"
#include "utils/memory.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Skeletons, poses and animation clips for skinned meshes: a clip's channels are sampled at a time into a
// pose's local transforms, which give the joints' world matrices and the skin matrices. Main thread only.

namespace scn {

struct AnimationContext {
    utils::IHeap* heap;
};

inline constexpr std::uint8_t kSkeletonNoParent = 255;
inline constexpr std::int32_t kSkeletonMaxJoints = 255;

struct Skeleton {
    std::int32_t skinJointCount = 0;
    std::int32_t jointCount = 0;
    std::vector<math::mat4> inverseBindMatrices;
    std::vector<std::int32_t> jointIndices;
    std::vector<std::array<char, 32>> jointNames;
    std::vector<std::uint8_t> parents; // parents precede their children
    std::vector<math::mat4> localRestMatrices;
    std::vector<math::mat4> globalRestMatrices;
};

struct SkeletonData {
    std::int32_t skinJointCount;
    std::int32_t jointCount;
    math::mat4* inverseBindMatrices;
    std::int32_t* jointIndices;
    char (*jointNames)[32];
    std::uint8_t* parents;
    math::mat4* localRestMatrices;
    math::mat4* globalRestMatrices;
};

struct JointTransform {
    math::quat rotation;
    math::vec3 translation;
    float scale;
};

struct SkeletonPose {
    const Skeleton* skeleton = nullptr;
    std::vector<JointTransform> locals;
    std::vector<math::mat4> worlds;
    std::vector<math::mat4> skinMatrices;
};

struct PoseData {
    const Skeleton* skeleton;
    JointTransform* locals;
    math::mat4* worlds;
    std::int32_t jointCount;
    math::mat4* skinMatrices;
    std::int32_t skinJointCount;
};

struct AnimationChannel {
    enum Kind : std::uint16_t { Translation = 1, Rotation = 2, Scale = 3 };
    std::uint16_t kind;
    std::uint16_t stride; // floats per frame
    std::int32_t joint;
};

struct AnimationClipDesc {
    const char* name;
    float duration;
    float frameInterval;
    std::int32_t frameCount;
    std::int32_t channelCount;
    const AnimationChannel* channels;
};

struct AnimationClip {
    std::string name;
    float duration = 0;
    float frameInterval = 0;
    std::int32_t frameCount = 0;
    std::vector<AnimationChannel> channels;
    std::vector<std::vector<float>> values; // per channel, frame-major
};

AnimationContext* createAnimationContext(utils::IHeap* heap);
void destroyAnimationContext(AnimationContext* context);
// Null for counts outside 0..255 joints (parents are bytes).
Skeleton* createSkeleton(AnimationContext* context, std::int32_t skinJointCount, std::int32_t jointCount);
void destroySkeleton(AnimationContext* context, Skeleton* skeleton);
SkeletonData getSkeletonData(Skeleton* skeleton);
SkeletonPose* createPose(AnimationContext* context, const Skeleton* skeleton);
void destroyPose(AnimationContext* context, SkeletonPose* pose);
PoseData getPoseData(SkeletonPose* pose);
// Null for a frame interval that is not above 0, no frames, or a channel whose stride does not fit its kind.
AnimationClip* createAnimationClip(AnimationContext* context, const AnimationClipDesc& desc);
void destroyAnimationClip(AnimationContext* context, AnimationClip* clip);
float* getClipTrackValues(AnimationClip* clip, std::int32_t channel);
AnimationClipDesc getClipDesc(const AnimationClip* clip);
// Resets the pose to the rest transforms, applies the clip at `time` (clamped to 0..duration) and updates
// the world and skin matrices. Channels naming joints the skeleton does not have are skipped.
void samplePose(AnimationContext* context, SkeletonPose* pose, const AnimationClip* clip, float time);
// World matrices from the local transforms, then the skin matrices.
void updatePoseMatrices(SkeletonPose* pose);
math::quat quatSlerp(const math::quat& a, const math::quat& b, float f);

} // namespace scn
