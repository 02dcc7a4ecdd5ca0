#include "ui/animation.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>

namespace ui {

namespace {

constexpr std::size_t kAnimationPreparingInline = 64;

bool animationOptionsValid(int options) {
    using namespace UIAnimationOptions;
    if ((options & Controller) != 0 && (options & ~(Retargetable | Continue | Controller)) != 0) {
        return false;
    }
    return !((options & Autoreverse) != 0 && (options & Retargetable) != 0);
}

} // namespace

UIAnimationManager::UIAnimationManager() {
    for (int i = 0; i < kMaxTracks; ++i) {
        // Popped from the end: node 1 is handed out first.
        freeNodes_[i] = static_cast<std::uint8_t>(kMaxTracks - i);
    }
    freeNodeCount_ = kMaxTracks;
    preparing_.reserve(kAnimationPreparingInline);
}

UIAnimationTrack* UIAnimationManager::findFreeTrack() {
    // A track freed while the active list is walked keeps its node until advance unlinks it.
    for (UIAnimationTrack& track : tracks_) {
        if (track.state_ == UIAnimationTrack::S_Free && track.node_ == 0) {
            return &track;
        }
    }
    return nullptr;
}

bool UIAnimationManager::insideImmediateBlock() const {
    return immediateDepth_ > 0 && preparing_.size() == immediateBase_;
}

void UIAnimationManager::runImmediately(const UIAnimationBlock& block, UIAnimationCompletion& completion,
                                        float duration, int options) {
    UIAnimationTrack localTrack;
    localTrack.duration_ = duration;
    const int savedDepth = immediateDepth_;
    const std::size_t savedBase = immediateBase_;
    UIAnimationController* savedController = immediateController_;
    ++immediateDepth_;
    immediateBase_ = preparing_.size();
    immediateController_ = (options & UIAnimationOptions::Controller) != 0 ? &localTrack : nullptr;
    if (block) {
        block(immediateController_);
    }
    immediateDepth_ = savedDepth;
    immediateBase_ = savedBase;
    immediateController_ = savedController;
    if (completion) {
        completion(duration <= 0 ? UIAnimationResult::EAS_Completed : UIAnimationResult::EAS_Interrupted,
                   nullptr);
    }
    ++changes_;
}

void UIAnimationManager::continueOwnerTrack(const void* owner, float& delay, float& duration,
                                            float& startOffset, UIEasing::Function& startEasing) {
    const UIAnimationTrack* best = nullptr;
    for (const UIAnimationTrack& track : tracks_) {
        if (track.node_ != 0 && track.owner_ == owner && track.state_ == UIAnimationTrack::S_Running &&
            (best == nullptr || track.elapsed_ > best->elapsed_)) {
            best = &track;
        }
    }
    if (best == nullptr) {
        return;
    }
    if (best->elapsed_ >= 0) {
        startOffset = best->progress_;
        startEasing = best->easing_;
        duration = best->duration_ - best->elapsed_;
        delay = 0;
    } else {
        delay = -best->elapsed_;
    }
}

UIAnimationHandle UIAnimationManager::animateWithDelay(float delay, float duration,
                                                       const UIAnimationBlock& block,
                                                       UIAnimationCompletion completion,
                                                       UIEasing::Function easing, int options,
                                                       const void* owner, const void* identity) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(animationOptionsValid(options), "Invalid animation options combination!");
    if (easing == nullptr) {
        easing = UIEasing::Linear;
    }
    UIAnimationTrack* track = duration > 0 ? findFreeTrack() : nullptr;
    if (track == nullptr) {
        runImmediately(block, completion, duration, options);
        return 0;
    }
    if (preparing_.empty()) {
        stolenProperties_ = false;
    }
    float startOffset = 0;
    UIEasing::Function startEasing = nullptr;
    if ((options & UIAnimationOptions::Continue) != 0 && owner != nullptr) {
        continueOwnerTrack(owner, delay, duration, startOffset, startEasing);
    }

    UIAnimationTrack& t = *track;
    KV_CHECK(t.state_ == UIAnimationTrack::S_Free);
    t.duration_ = duration;
    t.elapsed_ = -delay;
    t.progress_ = 0;
    t.eased_ = 0;
    t.easing_ = easing;
    t.suspensionDepth_ = 0;
    t.propertyCount_ = 0;
    t.liveProperties_ = 0;
    t.liveSnapshot_ = 0;
    t.reversed_ = false;
    t.pendingStartTime_ = -1;
    t.pendingDuration_ = -1;
    t.state_ = UIAnimationTrack::S_Preparing;
    t.completion_ = completion;
    completion.reset();
    t.options_ = options;
    t.owner_ = owner;
    t.identity_ = identity;
    t.startOffset_ = startOffset;
    t.startEasing_ = startEasing;
    t.startEased_ = startEasing != nullptr ? startEasing(startOffset, UIEasing::ES_Start) : 0.0f;

    UIAnimationController* controller = (options & UIAnimationOptions::Controller) != 0 ? &t : nullptr;
    preparing_.push_back({&t, false, false, controller});
    const std::size_t taskIndex = preparing_.size() - 1;
    if (block) {
        block(controller);
    }
    KV_CHECK_MSG(preparing_.size() == taskIndex + 1 && preparing_.back().track == &t, "Stack corrupt");
    const Task task = preparing_.back();
    preparing_.pop_back();

    UIAnimationHandle handle = 0;
    if (task.aborted) {
        if (task.stole) {
            stolenProperties_ = true;
        }
        t.state_ = UIAnimationTrack::S_Aborting;
        finishTrack(t, UIAnimationResult::EAS_Interrupted);
        ++changes_;
    } else {
        handle = commit(t);
    }
    if (preparing_.empty()) {
        settleOutermostBlock();
    }
    return handle;
}

UIAnimationHandle UIAnimationManager::commit(UIAnimationTrack& t) {
    generationCounter_ = generationCounter_ + 1 == 0 ? 1 : generationCounter_ + 1;
    t.generation_ = generationCounter_;
    KV_CHECK(t.state_ == UIAnimationTrack::S_Preparing);
    t.liveSnapshot_ = t.liveProperties_;
    t.eased_ = t.applyEasing(0, UIEasing::ES_Start);
    t.updateProperties(0, t.eased_, UIEasing::ES_Start);
    t.state_ = UIAnimationTrack::S_Running;
    link(t);
    KV_CHECK(t.generation_ != 0);
    return handleOf(t);
}

void UIAnimationManager::settleOutermostBlock() {
    for (UIAnimationTrack& track : tracks_) {
        if (track.node_ == 0) {
            continue;
        }
        if (stolenProperties_) {
            if (track.state_ == UIAnimationTrack::S_Running && track.liveProperties_ < track.liveSnapshot_) {
                track.state_ = UIAnimationTrack::S_Aborting;
            }
        } else {
            track.liveSnapshot_ = track.liveProperties_;
        }
    }
}

UIAnimationHandle UIAnimationManager::handleOf(const UIAnimationTrack& track) const {
    const auto index = static_cast<std::uint64_t>(&track - tracks_);
    KV_CHECK(index < 0xffffffffULL && index < static_cast<std::uint64_t>(kMaxTracks));
    return (static_cast<std::uint64_t>(track.generation_) << 32) | index;
}

UIAnimationTrack* UIAnimationManager::trackFromHandle(UIAnimationHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint64_t idx = handle & 0xffffffffULL;
    const auto generation = static_cast<std::uint32_t>(handle >> 32);
    KV_CHECK(idx < 0xffffffffULL && idx < UIAnimation::MAX_NUMBER_TRACKS);
    UIAnimationTrack& track = tracks_[idx];
    return generation != 0 && generation == track.generation_ ? &track : nullptr;
}

void UIAnimationManager::link(UIAnimationTrack& track) {
    KV_CHECK(freeNodeCount_ > 0);
    const std::uint8_t node = freeNodes_[--freeNodeCount_];
    Node& head = nodes_[0];
    nodes_[node] = {&track, 0, head.prev};
    nodes_[head.prev].next = node;
    head.prev = node;
    track.node_ = node;
    ++activeCount_;
}

void UIAnimationManager::unlink(UIAnimationTrack& track) {
    const std::uint8_t node = track.node_;
    if (node == 0) {
        return;
    }
    Node& entry = nodes_[node];
    nodes_[entry.prev].next = entry.next;
    nodes_[entry.next].prev = entry.prev;
    entry = {};
    freeNodes_[freeNodeCount_++] = node;
    track.node_ = 0;
    --activeCount_;
    ++changes_;
}

void UIAnimationManager::releaseIfFree(UIAnimationTrack& track) {
    if (track.state_ == UIAnimationTrack::S_Free && !walking_) {
        unlink(track);
    }
}

bool UIAnimationManager::stopAnimation(UIAnimationHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (handle == 0) {
        return false;
    }
    UIAnimationTrack* track = trackFromHandle(handle);
    if (track == nullptr || track->node_ == 0 || track->state_ == UIAnimationTrack::S_Finishing) {
        return false;
    }
    finishTrack(*track, UIAnimationResult::EAS_Stopped);
    KV_CHECK(track->isFree());
    releaseIfFree(*track);
    return true;
}

void UIAnimationManager::stopAnimationsForOwner(const void* owner) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (owner == nullptr) {
        return;
    }
    for (UIAnimationTrack& track : tracks_) {
        if (track.node_ != 0 && track.owner_ == owner && track.state_ != UIAnimationTrack::S_Preparing &&
            track.state_ != UIAnimationTrack::S_Finishing && track.state_ != UIAnimationTrack::S_Free) {
            finishTrack(track, UIAnimationResult::EAS_Stopped);
            KV_CHECK(track.isFree());
            releaseIfFree(track);
        }
    }
}

void UIAnimationManager::stopAllAnimations() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (walking_) {
        return;
    }
    for (UIAnimationTrack& track : tracks_) {
        if (track.node_ != 0 && track.state_ != UIAnimationTrack::S_Finishing &&
            track.state_ != UIAnimationTrack::S_Free) {
            finishTrack(track, UIAnimationResult::EAS_Stopped);
            KV_CHECK(track.isFree());
            releaseIfFree(track);
        }
    }
}

UIAnimationController* UIAnimationManager::currentController() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (insideImmediateBlock()) {
        return immediateController_;
    }
    return preparing_.empty() ? nullptr : preparing_.back().controller;
}

bool UIAnimationManager::needsUpdate() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return activeCount_ > 0 || changes_ > 0;
}

bool UIAnimationManager::endingAnimationsRun() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    // The change count is no motion: a track counted there has ended, or a value was set at once, and
    // either holds its final value. Only the next pass's advance resets it, and an idle screen then draws no
    // frame.
    if (!preparing_.empty()) {
        return true;
    }
    for (std::uint8_t node = nodes_[0].next; node != 0; node = nodes_[node].next) {
        if ((nodes_[node].track->options_ & UIAnimationOptions::Repeat) == 0) {
            return true;
        }
    }
    return false;
}

void UIAnimationManager::advance(float seconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIAnimation advance");
    walking_ = true;
    changes_ = 0;
    // Tracks started by completions during the walk are appended behind the last node seen here and wait
    // for the next frame.
    const std::uint8_t last = nodes_[0].prev;
    std::uint8_t node = nodes_[0].next;
    while (node != 0) {
        const std::uint8_t next = nodes_[node].next;
        UIAnimationTrack& track = *nodes_[node].track;
        KV_CHECK_MSG(track.state_ != UIAnimationTrack::S_Finishing, "Running task is leaking!\n");
        advanceTrack(track, seconds);
        if (track.state_ == UIAnimationTrack::S_Free) {
            unlink(track);
        }
        if (node == last) {
            break;
        }
        node = next;
    }
    walking_ = false;
}

void UIAnimationManager::advanceTrack(UIAnimationTrack& t, float seconds) {
    if (t.state_ == UIAnimationTrack::S_Free || t.state_ == UIAnimationTrack::S_Preparing) {
        return;
    }
    KV_CHECK(t.state_ != UIAnimationTrack::S_Finishing);
    t.elapsed_ += seconds;
    if (t.state_ != UIAnimationTrack::S_Running) {
        t.elapsed_ = t.duration_;
        finishTrack(t, t.state_ == UIAnimationTrack::S_Aborting ? UIAnimationResult::EAS_Interrupted
                                                                : UIAnimationResult::EAS_Completed);
        return;
    }
    if (t.elapsed_ < 0) {
        return;
    }
    if (t.elapsed_ >= t.duration_) {
        t.state_ = UIAnimationTrack::S_Ended;
        t.progress_ = 1;
    } else {
        t.progress_ = t.elapsed_ / t.duration_;
    }
    t.eased_ = t.applyEasing(t.progress_, UIEasing::ES_Running);
    if ((t.options_ & UIAnimationOptions::Controller) == 0) {
        t.updateProperties(t.progress_, t.eased_, UIEasing::ES_Running);
    } else {
        for (int i = 0; i < t.propertyCount_; ++i) {
            const UIAnimationTrack::Slot& slot = t.slots_[i];
            if (slot.property == nullptr) {
                continue;
            }
            const float start = std::max(0.0f, slot.startTime);
            float length = slot.duration;
            if (length < 0 || start + length > t.duration_) {
                length = t.duration_ - start;
            }
            float local = 1;
            if (t.elapsed_ < start) {
                local = 0;
            } else if (t.elapsed_ < start + length && length > 0) {
                local = (t.elapsed_ - start) / length;
            }
            slot.property->update(local, t.applyEasing(local, UIEasing::ES_Running), UIEasing::ES_Running);
        }
    }
    t.liveSnapshot_ = t.liveProperties_;
}

void UIAnimationManager::finishTrack(UIAnimationTrack& t, UIAnimationResult result) {
    if (t.state_ == UIAnimationTrack::S_Finishing || t.state_ == UIAnimationTrack::S_Free) {
        return;
    }
    t.progress_ = 1;
    const int options = t.options_;
    const bool completed = result == UIAnimationResult::EAS_Completed;
    const bool restart = completed && ((options & UIAnimationOptions::Repeat) != 0 ||
                                       ((options & UIAnimationOptions::Autoreverse) != 0 && !t.reversed_));
    const UIEasing::EEasingStatus status = completed ? UIEasing::ES_Completed : UIEasing::ES_Stopped;
    if (!restart && !completed && (options & UIAnimationOptions::Autoreverse) != 0 && !t.reversed_) {
        t.reversed_ = true;
    }
    t.state_ = UIAnimationTrack::S_Finishing;
    t.eased_ = t.applyEasing(1, status);
    if (t.liveProperties_ > 0) {
        KV_CHECK(result != UIAnimationResult::EAS_Replaced);
    }
    t.updateProperties(1, t.eased_, status);
    if (restart) {
        if ((options & UIAnimationOptions::Autoreverse) != 0) {
            t.reversed_ = !t.reversed_;
        }
        t.state_ = UIAnimationTrack::S_Preparing;
        t.liveSnapshot_ = t.liveProperties_;
        t.elapsed_ = 0;
        t.progress_ = 0;
        t.updateProperties(0, t.applyEasing(0, UIEasing::ES_Start), UIEasing::ES_Start);
        t.state_ = UIAnimationTrack::S_Running;
        return;
    }
    for (int i = 0; i < t.propertyCount_; ++i) {
        if (IAnimatable* property = t.slots_[i].property) {
            t.slots_[i].property = nullptr;
            property->detach(result);
        }
    }
    t.propertyCount_ = 0;
    t.liveProperties_ = 0;
    // The completion may start or stop animations, or destroy the objects it animated: every property has
    // been detached above, and the track is not handed out again before it is free.
    UIAnimationCompletion completion = t.completion_;
    t.completion_.reset();
    if (completion) {
        completion(result, &t);
    }
    t.state_ = UIAnimationTrack::S_Free;
    t.generation_ = 0;
}

bool UIAnimationManager::captureProperty(IAnimatable* property, UIAnimationTrack*& track) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (preparing_.empty() || insideImmediateBlock()) {
        return false;
    }
    Task& task = preparing_.back();
    UIAnimationTrack* current = task.track;
    if (current == nullptr || current->suspensionDepth_ != 0) {
        return false;
    }
    if (track == current) {
        const int slot = current->findSlot(property);
        if (slot >= 0) {
            UIAnimationTrack::Slot& s = current->slots_[slot];
            s.startTime = std::min(s.startTime, current->pendingStartTime_);
            s.duration = std::min(s.duration, current->pendingDuration_);
        }
        return true;
    }
    bool stole = false;
    if (track != nullptr) {
        UIAnimationTrack& other = *track;
        if (other.duration_ - other.elapsed_ > current->duration_ - current->elapsed_) {
            const int slot = other.findSlot(property);
            if (slot >= 0) {
                retime(other, slot, current->duration_);
            }
            return false;
        }
        stole = true;
    }
    detachProperty(property, track);
    if (current->propertyCount_ < UIAnimationTrack::kMaxProperties) {
        current->slots_[current->propertyCount_++] = {property, current->pendingStartTime_,
                                                      current->pendingDuration_};
        ++current->liveProperties_;
        track = current;
        if (stole) {
            task.stole = true;
        }
    } else {
        property->detach(UIAnimationResult::EAS_Interrupted);
        task.aborted = true;
    }
    return true;
}

bool UIAnimationManager::retargetProperty(IAnimatable* property, UIAnimationTrack* track) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (track == nullptr || (track->options_ & UIAnimationOptions::Retargetable) == 0) {
        return false;
    }
    const int slot = track->findSlot(property);
    if (slot >= 0) {
        retime(*track, slot, track->duration_);
    }
    return true;
}

void UIAnimationManager::retime(UIAnimationTrack& track, int slot, float duration) {
    UIAnimationTrack::Slot& s = track.slots_[slot];
    const float s0 = s.startTime;
    const float l0 = s.duration;
    const float c = duration * track.progress_;
    if (c > s0) {
        s.startTime = c;
        if (std::max(0.0f, l0) > c - std::max(0.0f, s0)) {
            s.duration = l0 - (c - std::max(0.0f, s0));
        }
    }
    if (duration < track.duration_ && (duration < std::max(0.0f, l0) + std::max(0.0f, s0) || l0 < 0)) {
        s.duration = duration - std::max(0.0f, s0);
    }
}

void UIAnimationManager::detachProperty(IAnimatable* property, UIAnimationTrack*& track) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (property == nullptr || track == nullptr) {
        return;
    }
    UIAnimationTrack& t = *track;
    track = nullptr;
    const int slot = t.findSlot(property);
    if (slot < 0) {
        return;
    }
    property->finish(t.state_);
    t.slots_[slot].property = nullptr;
    --t.liveProperties_;
    // A track still being prepared (its block destroyed what it animated) is committed by its block.
    if (t.liveProperties_ > 0 || t.state_ == UIAnimationTrack::S_Preparing ||
        t.state_ == UIAnimationTrack::S_Finishing) {
        return;
    }
    UIAnimationResult result = UIAnimationResult::EAS_Stopped;
    if (!preparing_.empty()) {
        const UIAnimationTrack* taker = preparing_.back().track;
        const bool sameIdentity =
            taker != nullptr && t.identity_ != nullptr && taker->identity_ == t.identity_;
        result = sameIdentity ? UIAnimationResult::EAS_Replaced : UIAnimationResult::EAS_Interrupted;
    }
    finishTrack(t, result);
    releaseIfFree(t);
}

UIAnimationManager& UIAnimation::manager() {
    static UIAnimationManager instance;
    return instance;
}

UIAnimationHandle UIAnimation::animateWithDelay(UIAnimationManager& manager, float delay, float duration,
                                                const UIAnimationBlock& block,
                                                UIAnimationCompletion completion, UIEasing::Function easing,
                                                int options, const void* owner, const void* identity) {
    return manager.animateWithDelay(delay, duration, block, std::move(completion), easing, options, owner,
                                    identity);
}

UIAnimationHandle UIAnimation::animate(UIAnimationManager& manager, float duration,
                                       const UIAnimationBlock& block, UIAnimationCompletion completion,
                                       UIEasing::Function easing, int options, const void* owner,
                                       const void* identity) {
    return manager.animateWithDelay(0, duration, block, std::move(completion), easing, options, owner,
                                    identity);
}

} // namespace ui
