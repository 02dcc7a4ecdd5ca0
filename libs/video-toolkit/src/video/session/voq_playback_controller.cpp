#include "video/session/voq_playback_controller.h"

#include "sys/clock.h"
#include "video/session/rtp_video_client.h"
#include "video/session/session_voq_protocol.h"
#include "video/session/voq_ftp_export_controller.h"
#include "video/session/voq_recording_information_provider.h"
#include "video/session/voq_vca_search_controller.h"

namespace video {

namespace {

constexpr uint32_t kSeekIFrame = 0x09070431;

} // namespace

void* IPlaybackController::addListener(PlaybackListener listener, void* context) {
    if (listenerCount_ >= kMaxListeners) {
        return nullptr;
    }
    listeners_[listenerCount_] = {listener, context};
    return &listeners_[listenerCount_++];
}

void IPlaybackController::removeListener(void* handle) {
    for (uint32_t i = 0; i < listenerCount_; ++i) {
        if (&listeners_[i] != handle) {
            continue;
        }
        for (uint32_t j = i + 1; j < listenerCount_; ++j) {
            listeners_[j - 1] = listeners_[j];
        }
        listeners_[--listenerCount_] = Entry{};
        return;
    }
}

void IPlaybackController::notify(const PlaybackEvent& event) {
    for (uint32_t i = 0; i < listenerCount_; ++i) {
        listeners_[i].listener(listeners_[i].context, this, event);
    }
}

VoqPlaybackController::VoqPlaybackController(utils::IHeap* heap, TARSELSessionVoqProtocol* protocol)
    : utils::HeapObject(heap), protocol_(protocol) {
    protocol_->setClientStateCallback(onClientState, this);
    exportController_ = utils::createHeapObject<VoqFtpExportController>(heap);
    recordingInfo_ =
        utils::createHeapObject<VoqRecordingInformationProvider>(heap, sys::mainTaskQueue(), protocol, this);
    search_ = utils::createHeapObject<VoqVcaSearchController>(heap, sys::mainTaskQueue(), protocol);
}

VoqPlaybackController::~VoqPlaybackController() {
    protocol_->setClientStateCallback(nullptr, nullptr);
    if (search_ != nullptr) {
        utils::destroyHeapObject(search_);
    }
    if (recordingInfo_ != nullptr) {
        utils::destroyHeapObject(recordingInfo_);
    }
    if (exportController_ != nullptr) {
        utils::destroyHeapObject(exportController_);
    }
}

IExportController* VoqPlaybackController::getExportController() {
    return exportController_;
}

IExportAccounts* VoqPlaybackController::getExportAccounts() {
    return exportController_;
}

IVcaSearchController* VoqPlaybackController::getSearchController() {
    return search_;
}

IVideoEventInfoProvider* VoqPlaybackController::getRecordingInformationProvider() {
    return recordingInfo_;
}

void VoqPlaybackController::update(uint64_t time) {
    if (recordingInfo_ != nullptr) {
        recordingInfo_->update(time);
    }
}

void VoqPlaybackController::onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) {
    if (exportController_ != nullptr) {
        exportController_->onSessionAttached(descriptor, session);
    }
    if (recordingInfo_ != nullptr) {
        recordingInfo_->onSessionAttached(descriptor, session);
    }
    if (search_ != nullptr) {
        search_->onSessionAttached(descriptor, session);
    }
    speed_ = 100;
    startPosition_ = 0;
    replayState_ = 0;
}

void VoqPlaybackController::onSessionDetached() {
    startPosition_ = 0;
    if (search_ != nullptr) {
        search_->onSessionDetached();
    }
    if (recordingInfo_ != nullptr) {
        recordingInfo_->onSessionDetached();
    }
    if (exportController_ != nullptr) {
        exportController_->onSessionDetached();
    }
}

void VoqPlaybackController::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    if (exportController_ != nullptr) {
        exportController_->onConnectionStateChanged(info, state);
    }
    if (recordingInfo_ != nullptr) {
        recordingInfo_->onConnectionStateChanged(info, state);
    }
    if (search_ != nullptr) {
        search_->onConnectionStateChanged(info, state);
    }
    mode_ = info.mode;
}

void VoqPlaybackController::seek(uint64_t time, const SeekOptions* options) {
    position_ = time;
    const uint32_t flags = options != nullptr ? (eventMask_.load() & options->flags) : 0xFFFFFFFFu;
    if ((flags & 0x4) != 0) {
        startPosition_ = time;
    }
    const float* region = options != nullptr && (flags & 0x2) != 0 ? options->region : nullptr;
    const bool exact = options == nullptr || (flags & 0x1) != 0;
    halted_ = 0;
    protocol_->seek(uint32_t(time / sys::kTime64Rate),
                    exact ? uint16_t((time / 90) % 1000) : uint16_t(0xFFFF), region);
    notify({1, 0, int64_t(time)});
    if (recordingInfo_ != nullptr) {
        recordingInfo_->setSeekTime(uint32_t(time / sys::kTime64Rate));
    }
}

void VoqPlaybackController::setSpeedFrom(int32_t speed, uint32_t origin) {
    protocol_->setSpeed(speed);
    speed_ = speed;
    notify({2, origin, speed});
}

void VoqPlaybackController::setSpeed(int32_t speed) {
    setSpeedFrom(speed, 0);
}

void VoqPlaybackController::step(int32_t direction) {
    voqplus::VoqOutputStream payload;
    payload.writeInt(direction <= 0 ? -1 : 1);
    protocol_->sendLineRequest(0, kSeekIFrame, payload, nullptr, nullptr, nullptr);
    notify({3, 0, direction});
}

void VoqPlaybackController::reposition() {
    if (restoreSpeed_.load() == 0) {
        protocol_->setSpeed(100);
    }
    setSpeedFrom(speed_.load(), 1);
    seek(startPosition_.load(), nullptr);
    replayState_ = 2;
}

void VoqPlaybackController::restore(uint64_t position, int32_t speed) {
    speed_ = speed;
    restoreSpeed_ = speed;
    startPosition_ = position;
    position_ = position;
    const int32_t state = replayState_.load();
    if (state == 1) {
        reposition();
    } else if (state == 0) {
        replayState_ = -1;
    }
}

void VoqPlaybackController::onClientState(void* user, uint32_t code, const void* data) {
    static_cast<VoqPlaybackController*>(user)->handleClientState(code, data);
}

void VoqPlaybackController::handleClientState(uint32_t code, const void* data) {
    switch (code) {
    case voqplus::kClientStateReset:
        if (replayState_.load() == 2) {
            replayState_ = -1;
        }
        break;
    case voqplus::kClientStateBandwidthCheck:
        notify({5, 1, *static_cast<const int32_t*>(data)});
        break;
    case voqplus::kClientStateConnected: {
        const auto* connected = static_cast<const uint32_t*>(data);
        if (int32_t(connected[1]) >= 0) {
            notify({6, 1, int32_t(connected[1])});
        }
        if (connected[0] == 1) {
            if (replayState_.load() < 0) {
                reposition();
            } else {
                replayState_ = 1;
            }
            notify({4, 1, connected[2]});
        }
        break;
    }
    case voqplus::kClientStateSeekRefused:
        halted_ = 1;
        notify({0, 1, *static_cast<const uint32_t*>(data)});
        break;
    case voqplus::kClientStateSpeedConfirmed:
        halted_ = 0;
        speed_ = *static_cast<const int32_t*>(data);
        notify({2, 1, speed_.load()});
        break;
    case voqplus::kClientStateReplayStopped:
        halted_ = 1;
        break;
    default:
        break;
    }
}

} // namespace video
