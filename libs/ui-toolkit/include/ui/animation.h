#pragma once

#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <vector>

// User-interface animation: one process-wide manager advances up to 64 tracks once per frame. A caller opens
// an animation block (UIAnimation::animateWithDelay); every animatable property (ui/animatable.h) set inside
// the block is captured into the block's track and moves from its old to its new value over the duration.
// The completion runs once when the track ends, is stopped, replaced or interrupted.
//
// Replacing versus interrupting: when a block takes every property of a running track, the old track
// completes with EAS_Replaced when both blocks were started with the same non-null animation identity, and
// with EAS_Interrupted otherwise. The identity is any address the caller chooses (usually a static tag).
//
// Thread: main thread only. Completions and blocks run synchronously on that thread, inside animateWithDelay,
// advance and the stop operations; they may start and stop animations and destroy animated objects.

namespace ui {

namespace UIEasing {

enum EEasingStatus : int { ES_Start = 0, ES_Running = 1, ES_Completed = 2, ES_Stopped = 3 };

using Function = float (*)(float progress, EEasingStatus status);

float Linear(float x, EEasingStatus status);
float QuadIn(float x, EEasingStatus status);
float QuadOut(float x, EEasingStatus status);
float QuadInOut(float x, EEasingStatus status);
float CubicIn(float x, EEasingStatus status);
float CubicOut(float x, EEasingStatus status);
float CubicInOut(float x, EEasingStatus status);
float BounceOut(float x, EEasingStatus status);
// 0 until the animation completes or stops, then 1: the value jumps at the end.
float SetTargetWhenDone(float x, EEasingStatus status);
// Always 1: the value takes its target at the start.
float LockMinimumTargetValue(float x, EEasingStatus status);

} // namespace UIEasing

enum class UIAnimationResult : int {
    EAS_Completed = 0,
    EAS_Replaced = 1,
    EAS_Stopped = 2,
    EAS_Interrupted = 3
};

// Option bits of an animation block.
namespace UIAnimationOptions {
inline constexpr int Retargetable = 2;
inline constexpr int Continue = 4;
inline constexpr int Controller = 8;
inline constexpr int Repeat = 0x20;
inline constexpr int Autoreverse = 0x40;
} // namespace UIAnimationOptions

// Everything a track can drive.
class IAnimatable {
public:
    virtual ~IAnimatable() = default;
    virtual void update(float progress, float eased, UIEasing::EEasingStatus status) = 0;
    // trackState: the state of the track the property leaves (UIAnimationTrack::State).
    virtual void finish(int trackState) = 0;
    virtual void detach(UIAnimationResult result) = 0;
};

// Handed to a block started with option 8 to time the properties it sets next.
class UIAnimationController {
public:
    virtual ~UIAnimationController() = default;
    // The following properties start at duration x fraction (accepted when 0 <= that < duration).
    virtual void setRelativeStartTime(float fraction) = 0;
    // The following properties last duration x fraction (accepted when 0 < that <= duration).
    virtual void setRelativeDuration(float fraction) = 0;
    // While suspended (depth above 0), properties set in the block take their values at once.
    virtual void setAnimationsSuspended(bool suspended) = 0;
};

using UIAnimationBlock = utils::FixedFunction<void(UIAnimationController*)>;
using UIAnimationCompletion = utils::FixedFunction<void(UIAnimationResult, UIAnimationTrack*)>;
using UIAnimationHandle = std::uint64_t;

class UIAnimationTrack final : public UIAnimationController {
public:
    enum State : int {
        S_Finishing = 0,
        S_Free = 1,
        S_Preparing = 2,
        S_Running = 3,
        S_Aborting = 4,
        S_Ended = 5
    };
    static constexpr int kMaxProperties = 256;

    struct Slot {
        IAnimatable* property = nullptr;
        float startTime = -1;
        float duration = -1;
    };

    void setRelativeStartTime(float fraction) override;
    void setRelativeDuration(float fraction) override;
    void setAnimationsSuspended(bool suspended) override;

    State getState() const { return state_; }
    bool isFree() const { return state_ == S_Free; }
    float getDuration() const { return duration_; }
    float getElapsed() const { return elapsed_; }
    float getProgress() const { return progress_; }
    int getOptions() const { return options_; }
    const void* getOwner() const { return owner_; }
    const void* getIdentity() const { return identity_; }
    int getPropertyCount() const { return propertyCount_; }
    int getLiveProperties() const { return liveProperties_; }

private:
    friend class UIAnimationManager;

    float applyEasing(float progress, UIEasing::EEasingStatus status) const;
    int findSlot(const IAnimatable* property) const;
    void updateProperties(float progress, float eased, UIEasing::EEasingStatus status);

    UIEasing::Function easing_ = nullptr;
    float duration_ = 0;
    int suspensionDepth_ = 0;
    float elapsed_ = 0;
    float progress_ = 0;
    float eased_ = 0;
    State state_ = S_Free;
    float startOffset_ = 0;
    float startEased_ = 0;
    UIEasing::Function startEasing_ = nullptr;
    Slot slots_[kMaxProperties];
    int propertyCount_ = 0;
    int liveProperties_ = 0;
    int liveSnapshot_ = 0;
    bool reversed_ = false;
    float pendingStartTime_ = -1;
    float pendingDuration_ = -1;
    UIAnimationCompletion completion_;
    int options_ = 0;
    const void* owner_ = nullptr;
    const void* identity_ = nullptr;
    std::uint32_t generation_ = 0;
    std::uint8_t node_ = 0; // node of the active list, 0 while unlinked
};

class UIAnimationManager {
public:
    static constexpr int kMaxTracks = 64;

    UIAnimationManager();
    UIAnimationManager(const UIAnimationManager&) = delete;
    UIAnimationManager& operator=(const UIAnimationManager&) = delete;

    // Starts a block; answers the track's handle, 0 when the block ran at once or was aborted.
    UIAnimationHandle animateWithDelay(float delay, float duration, const UIAnimationBlock& block,
                                       UIAnimationCompletion completion, UIEasing::Function easing,
                                       int options, const void* owner, const void* identity);

    bool stopAnimation(UIAnimationHandle handle);
    void stopAnimationsForOwner(const void* owner);
    void stopAllAnimations();
    UIAnimationController* currentController() const;
    void advance(float seconds);
    bool needsUpdate() const;
    // Whether an animation that comes to an end still runs or is being prepared: a repeating one alone, a
    // hint that pulses until it is answered, moves no view out of its place.
    bool endingAnimationsRun() const;
    int activeTrackCount() const { return activeCount_; }

    // Used by the animatable properties.
    bool captureProperty(IAnimatable* property, UIAnimationTrack*& track);
    bool retargetProperty(IAnimatable* property, UIAnimationTrack* track);
    void detachProperty(IAnimatable* property, UIAnimationTrack*& track);

    UIAnimationTrack* trackFromHandle(UIAnimationHandle handle);

    // The counter the next committed track's generation follows (tests reach the wrap-around with it).
    void setGenerationCounter(std::uint32_t value) { generationCounter_ = value; }

private:
    struct Task {
        UIAnimationTrack* track;
        bool aborted;
        bool stole;
        UIAnimationController* controller;
    };
    struct Node {
        UIAnimationTrack* track = nullptr;
        std::uint8_t next = 0;
        std::uint8_t prev = 0;
    };

    UIAnimationTrack* findFreeTrack();
    void runImmediately(const UIAnimationBlock& block, UIAnimationCompletion& completion, float duration,
                        int options);
    void continueOwnerTrack(const void* owner, float& delay, float& duration, float& startOffset,
                            UIEasing::Function& startEasing);
    UIAnimationHandle commit(UIAnimationTrack& track);
    void settleOutermostBlock();
    void advanceTrack(UIAnimationTrack& track, float seconds);
    void finishTrack(UIAnimationTrack& track, UIAnimationResult result);
    void retime(UIAnimationTrack& track, int slot, float duration);
    void link(UIAnimationTrack& track);
    void unlink(UIAnimationTrack& track);
    void releaseIfFree(UIAnimationTrack& track);
    bool insideImmediateBlock() const;
    UIAnimationHandle handleOf(const UIAnimationTrack& track) const;

    UIAnimationTrack tracks_[kMaxTracks];
    Node nodes_[kMaxTracks + 1];
    std::uint8_t freeNodes_[kMaxTracks];
    int freeNodeCount_ = 0;
    int activeCount_ = 0;
    std::vector<Task> preparing_;
    int immediateDepth_ = 0;
    std::size_t immediateBase_ = 0;
    UIAnimationController* immediateController_ = nullptr;
    std::uint32_t generationCounter_ = 0;
    bool stolenProperties_ = false;
    int changes_ = 0;
    bool walking_ = false;
    sys::ThreadChecker thread_; // the thread that first used it (the main thread), asserted at every entry
};

namespace UIAnimation {

inline constexpr int MAX_NUMBER_TRACKS = UIAnimationManager::kMaxTracks;

// The process-wide manager, built on first use.
UIAnimationManager& manager();

UIAnimationHandle animateWithDelay(UIAnimationManager& manager, float delay, float duration,
                                   const UIAnimationBlock& block, UIAnimationCompletion completion = {},
                                   UIEasing::Function easing = UIEasing::CubicInOut, int options = 0,
                                   const void* owner = nullptr, const void* identity = nullptr);
UIAnimationHandle animate(UIAnimationManager& manager, float duration, const UIAnimationBlock& block,
                          UIAnimationCompletion completion = {},
                          UIEasing::Function easing = UIEasing::CubicInOut, int options = 0,
                          const void* owner = nullptr, const void* identity = nullptr);

} // namespace UIAnimation

} // namespace ui
