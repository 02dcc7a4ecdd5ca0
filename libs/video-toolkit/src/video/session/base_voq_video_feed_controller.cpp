#include "video/session/base_voq_video_feed_controller.h"

#include "video/session/session_voq_protocol.h"
#include "video/session/video_session.h"

namespace video {

namespace {

constexpr uint32_t kCameraStateCommand = 0x0B4E0831;
constexpr uint32_t kClassCommand = 0x06080831;
constexpr uint32_t kLevelCommand = 0x06120831;
constexpr uint32_t kStepCommand = 0x06060831;
constexpr uint32_t kCommitCommand = 0x06000831;
constexpr uint32_t kOutOfTranscoderSessions = 112;

bool hasClass(const StreamSelection& selection) {
    return selection.kind == kSelectionRtp || selection.kind == kSelectionTranscoder;
}

} // namespace

uint32_t BaseVoqVideoFeedController::levelOf(float value) {
    const float v = value;
    const float level = (v * v * v + v * v) * 0.5f * 1990.0f + 10.0f;
    return level <= 0.0f ? 0u : uint32_t(level);
}

BaseVoqVideoFeedController::BaseVoqVideoFeedController(utils::IHeap* heap, VideoFrameScheduler* frameSink,
                                                       TARSELSessionVoqProtocol* protocol)
    : ITARSELVideoFeed(heap), protocol_(protocol), frameSink_(frameSink) {
    for (RequestSlot& slot : slots_) {
        slot.owner = this;
    }
}

BaseVoqVideoFeedController::~BaseVoqVideoFeedController() {
    protocol_->unregisterCallback(onCommandAnswer, this);
}

void BaseVoqVideoFeedController::notifyStatus(const VideoStatusEvent& event) {
    if (IVideoSession* session = session_.load()) {
        session->notifyStatus(event);
    }
}

void BaseVoqVideoFeedController::clearSlotsLocked() {
    for (RequestSlot& slot : slots_) {
        slot.selection.kind = 0;
        slot.completion = nullptr;
        slot.user = nullptr;
    }
}

void BaseVoqVideoFeedController::onSessionAttached(const StreamDescriptor&, IVideoSession* session) {
    mode_ = kSessionModeNone;
    session_ = session;
    sys::ScopedLock lock(lock_);
    clearSlotsLocked();
}

void BaseVoqVideoFeedController::onSessionDetached() {
    session_ = nullptr;
    mode_ = kSessionModeNone;
}

void BaseVoqVideoFeedController::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    mode_ = info.mode;
    if (state != CS_Connecting) {
        return;
    }
    playbackId_ = 0;
    speed_ = info.mode == kSessionModeLive ? 1 : 0;
    sys::ScopedLock lock(lock_);
    current_ = StreamSelection{0, 0, -1.0f, 0};
    cameraState_ = -1;
    clearSlotsLocked();
}

StreamSelection BaseVoqVideoFeedController::getStreamSelection() {
    sys::ScopedLock lock(lock_);
    return current_;
}

bool BaseVoqVideoFeedController::setStreamSelection(const StreamSelection& selection,
                                                    SelectionCompletion completion, void* user) {
    if (selection.kind == kSelectionTranscoded) {
        StreamSelection taken;
        {
            sys::ScopedLock lock(lock_);
            current_.kind = selection.kind;
            current_.flags = selection.flags | kSelectionTakenOver;
            current_.value = 1.0f;
            taken = current_;
        }
        if (completion != nullptr) {
            completion(user, taken);
        }
        return true;
    }
    if (selection.kind == kSelectionJpeg || (selection.kind == kSelectionRtp && selection.value < 0.0f)) {
        if (completion != nullptr) {
            completion(user, selection);
        }
        return true;
    }
    if (selection.kind != kSelectionTranscoder && selection.kind != kSelectionRtp) {
        return false;
    }
    uint32_t index = 0;
    {
        sys::ScopedLock lock(lock_);
        const bool activeFree = slots_[activeSlot_].selection.kind == 0;
        index = activeFree ? activeSlot_ : 1 - activeSlot_;
        slots_[index].selection = selection;
        slots_[index].completion = completion;
        slots_[index].user = user;
        if (!activeFree) {
            return false;
        }
    }
    startChain(index);
    return true;
}

bool BaseVoqVideoFeedController::classNeeded(const RequestSlot& slot) const {
    const uint32_t wanted = classOf(levelOf(slot.selection.value));
    return !hasClass(current_) || wanted != classOf(levelOf(current_.value));
}

bool BaseVoqVideoFeedController::levelNeeded(const RequestSlot& slot) const {
    return current_.value < 0.0f || levelOf(slot.selection.value) != levelOf(current_.value);
}

bool BaseVoqVideoFeedController::stepNeeded(const RequestSlot& slot) const {
    return current_.value < 0.0f || stepOf(levelOf(slot.selection.value)) != stepOf(levelOf(current_.value));
}

bool BaseVoqVideoFeedController::classOrLevel(const RequestSlot& slot, Step& next) const {
    if (classNeeded(slot)) {
        next = StepClass;
        return true;
    }
    if (levelNeeded(slot)) {
        next = StepLevel;
        return true;
    }
    return false;
}

void BaseVoqVideoFeedController::startChain(uint32_t slotIndex) {
    Step first = StepCameraState;
    bool nothing = false;
    {
        sys::ScopedLock lock(lock_);
        nothing = cameraState_ != -1 && !classOrLevel(slots_[slotIndex], first);
    }
    if (nothing) {
        complete(slotIndex, 0);
        return;
    }
    sendStep(slotIndex, first);
}

void BaseVoqVideoFeedController::sendStep(uint32_t slotIndex, Step step) {
    uint32_t code = kCommitCommand;
    uint32_t value = 0;
    {
        sys::ScopedLock lock(lock_);
        RequestSlot& slot = slots_[slotIndex];
        slot.step = step;
        const uint32_t level = levelOf(slot.selection.value);
        switch (step) {
        case StepCameraState:
            pendingCameraState_ = 1;
            code = kCameraStateCommand;
            value = 1;
            break;
        case StepClass:
            code = kClassCommand;
            value = classOf(level);
            break;
        case StepLevel:
            code = kLevelCommand;
            value = level;
            break;
        case StepLevelStep:
            code = kStepCommand;
            value = stepOf(level);
            break;
        case StepCommit:
            break;
        }
    }
    voqplus::VoqOutputStream payload;
    payload.writeULong(value);
    if (protocol_->sendSessionRequest(0, code, 0, payload, onCommandAnswer, this,
                                      reinterpret_cast<void*>(uintptr_t(slotIndex))) == 0) {
        complete(slotIndex, -1);
    }
}

void BaseVoqVideoFeedController::onCommandAnswer(void* user, const voqplus::VoqHeader& header,
                                                 voqplus::VoqInputStream&) {
    auto* self = static_cast<BaseVoqVideoFeedController*>(user);
    const auto slotIndex = uint32_t(reinterpret_cast<uintptr_t>(header.tag));
    if (header.result != 0) {
        self->complete(slotIndex, header.result == kOutOfTranscoderSessions ? -2 : -1);
        return;
    }
    Step done;
    {
        sys::ScopedLock lock(self->lock_);
        done = self->slots_[slotIndex].step;
    }
    self->advance(slotIndex, done);
}

void BaseVoqVideoFeedController::advance(uint32_t slotIndex, Step done) {
    Step next = StepCommit;
    bool finished = false;
    {
        sys::ScopedLock lock(lock_);
        RequestSlot& slot = slots_[slotIndex];
        switch (done) {
        case StepCameraState:
            cameraState_ = pendingCameraState_;
            finished = !classOrLevel(slot, next);
            break;
        case StepClass:
            next = levelNeeded(slot) ? StepLevel : StepCommit;
            break;
        case StepLevel:
            next = stepNeeded(slot) ? StepLevelStep : StepCommit;
            break;
        case StepLevelStep:
            next = StepCommit;
            break;
        case StepCommit:
            current_ = slot.selection;
            finished = true;
            break;
        }
    }
    if (finished) {
        complete(slotIndex, 1);
        return;
    }
    sendStep(slotIndex, next);
}

void BaseVoqVideoFeedController::complete(uint32_t slotIndex, int code) {
    SelectionCompletion completion = nullptr;
    void* user = nullptr;
    StreamSelection selection;
    bool startWaiting = false;
    uint32_t waiting = 0;
    {
        sys::ScopedLock lock(lock_);
        RequestSlot& slot = slots_[slotIndex];
        if (code != 0 && code != -1) {
            completion = slot.completion;
            user = slot.user;
            selection = slot.selection;
            if (code == -2) {
                selection.value = -1.0f;
            }
        }
        slot.selection.kind = 0;
        slot.completion = nullptr;
        slot.user = nullptr;
        if (slotIndex == activeSlot_) {
            activeSlot_ = 1 - activeSlot_;
            waiting = activeSlot_;
            startWaiting = slots_[waiting].selection.kind != 0 && code > 0;
        }
    }
    if (completion != nullptr) {
        completion(user, selection);
    }
    if (startWaiting) {
        startChain(waiting);
    }
}

} // namespace video
