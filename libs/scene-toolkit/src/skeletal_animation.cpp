#include "scn/skeletal_animation.h"

#include "math/mat4.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace scn {

AnimationContext* createAnimationContext(utils::IHeap* heap) {
    return new AnimationContext{heap};
}

void destroyAnimationContext(AnimationContext* context) {
    delete context;
}

Skeleton* createSkeleton(AnimationContext* /*context*/, std::int32_t skinJointCount,
                         std::int32_t jointCount) {
    if (skinJointCount < 0 || jointCount < 0 || jointCount > kSkeletonMaxJoints || skinJointCount > 0xFFFF) {
        return nullptr;
    }
    auto* skeleton = new Skeleton;
    skeleton->skinJointCount = skinJointCount;
    skeleton->jointCount = jointCount;
    const auto skin = static_cast<std::size_t>(skinJointCount);
    const auto joints = static_cast<std::size_t>(jointCount);
    skeleton->inverseBindMatrices.assign(skin, math::mat4IdentityRef());
    skeleton->jointIndices.assign(skin, -1);
    skeleton->jointNames.assign(skin, std::array<char, 32>{});
    skeleton->parents.assign(joints, kSkeletonNoParent);
    skeleton->localRestMatrices.assign(joints, math::mat4IdentityRef());
    skeleton->globalRestMatrices.assign(joints, math::mat4IdentityRef());
    return skeleton;
}

void destroySkeleton(AnimationContext* /*context*/, Skeleton* skeleton) {
    delete skeleton;
}

SkeletonData getSkeletonData(Skeleton* s) {
    auto orNull = [](auto& array) { return array.empty() ? nullptr : array.data(); };
    return {s->skinJointCount,
            s->jointCount,
            orNull(s->inverseBindMatrices),
            orNull(s->jointIndices),
            s->jointNames.empty() ? nullptr : reinterpret_cast<char(*)[32]>(s->jointNames.data()),
            orNull(s->parents),
            orNull(s->localRestMatrices),
            orNull(s->globalRestMatrices)};
}

SkeletonPose* createPose(AnimationContext* /*context*/, const Skeleton* skeleton) {
    auto* pose = new SkeletonPose;
    pose->skeleton = skeleton;
    pose->locals.assign(static_cast<std::size_t>(skeleton->jointCount),
                        JointTransform{{0, 0, 0, 1}, {0, 0, 0}, 1});
    pose->worlds.assign(static_cast<std::size_t>(skeleton->jointCount), math::mat4IdentityRef());
    pose->skinMatrices.assign(static_cast<std::size_t>(skeleton->skinJointCount), math::mat4{});
    return pose;
}

void destroyPose(AnimationContext* /*context*/, SkeletonPose* pose) {
    delete pose;
}

PoseData getPoseData(SkeletonPose* pose) {
    return {pose->skeleton,
            pose->locals.empty() ? nullptr : pose->locals.data(),
            pose->worlds.empty() ? nullptr : pose->worlds.data(),
            static_cast<std::int32_t>(pose->locals.size()),
            pose->skinMatrices.empty() ? nullptr : pose->skinMatrices.data(),
            static_cast<std::int32_t>(pose->skinMatrices.size())};
}

AnimationClip* createAnimationClip(AnimationContext* /*context*/, const AnimationClipDesc& desc) {
    if (!(desc.frameInterval > 0) || desc.frameCount < 1 || desc.channelCount < 0 ||
        (desc.channelCount > 0 && desc.channels == nullptr)) {
        return nullptr;
    }
    for (std::int32_t c = 0; c < desc.channelCount; ++c) {
        const AnimationChannel& channel = desc.channels[c];
        const std::uint16_t needed = channel.kind == AnimationChannel::Translation ? 3
                                     : channel.kind == AnimationChannel::Rotation  ? 4
                                     : channel.kind == AnimationChannel::Scale     ? 1
                                                                                   : 0;
        if (channel.stride == 0 || (needed != 0 && channel.stride < needed)) {
            return nullptr;
        }
    }
    auto* clip = new AnimationClip;
    clip->name = desc.name != nullptr ? desc.name : "";
    clip->duration = desc.duration;
    clip->frameInterval = desc.frameInterval;
    clip->frameCount = desc.frameCount;
    clip->channels.assign(desc.channels, desc.channels + desc.channelCount);
    for (const AnimationChannel& channel : clip->channels) {
        clip->values.emplace_back(
            static_cast<std::size_t>(channel.stride) * static_cast<std::size_t>(desc.frameCount), 0.0f);
    }
    return clip;
}

void destroyAnimationClip(AnimationContext* /*context*/, AnimationClip* clip) {
    delete clip;
}

float* getClipTrackValues(AnimationClip* clip, std::int32_t channel) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= clip->values.size() ||
        clip->values[static_cast<std::size_t>(channel)].empty()) {
        return nullptr;
    }
    return clip->values[static_cast<std::size_t>(channel)].data();
}

AnimationClipDesc getClipDesc(const AnimationClip* clip) {
    return {clip->name.c_str(),
            clip->duration,
            clip->frameInterval,
            clip->frameCount,
            static_cast<std::int32_t>(clip->channels.size()),
            clip->channels.empty() ? nullptr : clip->channels.data()};
}

math::quat quatSlerp(const math::quat& b0, const math::quat& b, float f) {
    math::quat a = b0;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0) {
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    const float angle = std::acos(std::clamp(std::fabs(d), -1.0f, 1.0f));
    const float s = std::sin(angle);
    if (s < FLT_MIN) {
        return a;
    }
    const float wa = std::sin((1 - f) * angle) / s;
    const float wb = std::sin(f * angle) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

void updatePoseMatrices(SkeletonPose* pose) {
    const Skeleton& skeleton = *pose->skeleton;
    for (std::size_t j = 0; j < pose->locals.size(); ++j) {
        const JointTransform& local = pose->locals[j];
        math::mat4 matrix;
        math::mat4FromQuat(matrix, local.rotation);
        for (int i = 0; i < 12; ++i) {
            if (i % 4 != 3) {
                matrix.m[i] *= local.scale;
            }
        }
        math::mat4SetTranslation(matrix, local.translation);
        const std::uint8_t parent = skeleton.parents[j];
        // Parents come first; a parent index that does not precede its child is treated as a root.
        if (parent != kSkeletonNoParent && parent < j) {
            math::mat4Multiply(pose->worlds[j], pose->worlds[parent], matrix);
        } else {
            pose->worlds[j] = matrix;
        }
    }
    for (std::size_t s = 0; s < pose->skinMatrices.size(); ++s) {
        const std::int32_t joint = skeleton.jointIndices[s];
        pose->skinMatrices[s] = joint >= 0 && static_cast<std::size_t>(joint) < pose->worlds.size()
                                    ? pose->worlds[static_cast<std::size_t>(joint)]
                                    : math::mat4IdentityRef();
    }
}

void samplePose(AnimationContext* /*context*/, SkeletonPose* pose, const AnimationClip* clip, float time) {
    const Skeleton& skeleton = *pose->skeleton;
    for (std::size_t j = 0; j < pose->locals.size(); ++j) {
        JointTransform& local = pose->locals[j];
        math::vec3 scale{1, 1, 1};
        if (!math::mat4Decompose(skeleton.localRestMatrices[j], local.translation, local.rotation, scale)) {
            local = JointTransform{{0, 0, 0, 1}, {0, 0, 0}, 1};
        }
        local.scale = scale.x;
    }
    const float t = time < 0 ? 0 : std::min(time, clip->duration);
    const std::int32_t last = clip->frameCount - 1;
    const auto k0 = std::clamp(static_cast<std::int32_t>(std::floor(t / clip->frameInterval)), 0, last);
    const std::int32_t k1 = std::clamp(k0 + 1, 0, last);
    const float f = (t - static_cast<float>(k0) * clip->frameInterval) / clip->frameInterval;
    for (std::size_t c = 0; c < clip->channels.size(); ++c) {
        const AnimationChannel& channel = clip->channels[c];
        if (channel.joint < 0 || static_cast<std::size_t>(channel.joint) >= pose->locals.size()) {
            continue;
        }
        const float* a = clip->values[c].data() + static_cast<std::size_t>(k0) * channel.stride;
        const float* b = clip->values[c].data() + static_cast<std::size_t>(k1) * channel.stride;
        JointTransform& local = pose->locals[static_cast<std::size_t>(channel.joint)];
        switch (channel.kind) {
        case AnimationChannel::Translation:
            local.translation = {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f,
                                 a[2] + (b[2] - a[2]) * f};
            break;
        case AnimationChannel::Rotation:
            local.rotation = quatSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, f);
            break;
        case AnimationChannel::Scale:
            local.scale = a[0] + (b[0] - a[0]) * f;
            break;
        default:
            break;
        }
    }
    updatePoseMatrices(pose);
}

} // namespace scn
