#include "video/session/tarsel_video_talkback_channel.h"

#include "sys/thread.h"
#include "utils/profiler.h"
#include "video/device.h"
#include "video/device_info.h"
#include "video/session/stream_types.h"
#include "voqplus/rtp_streamer.h"

namespace video {
namespace {

constexpr uint8_t kPayloadTypeMuLaw = 0;
constexpr uint32_t kSampleRate = 8000;
constexpr uint32_t kCodingTalkbackOut = 0x8008;
constexpr uint32_t kRecorderBlock = 160;
constexpr uint32_t kRecorderBufferMs = 16;
constexpr uint32_t kPlayoutWaitMs = 8;
// Route devices older than this cannot relay talkback.
constexpr uint32_t kRouteTalkbackFirmware = 0x03500000;

void ignoreAnswer(void*, const voqplus::VoqHeader&, voqplus::VoqInputStream&) {}

// The device to talk to: the route device when it can relay talkback, else the camera.
Device* talkbackTarget(Device* camera) {
    Device* route = nullptr;
    if (reachabilityOf(camera, &route) != kVideoSourceManaging || route == nullptr) {
        return camera;
    }
    const DeviceManagementInfo& management = camera->getManagementInfo();
    DeviceInfo info;
    if (management.type != DeviceManagementInfo::MST_Qtn || management.managingDevice != route ||
        !route->copyDeviceInfo(info) || info.firmwareVersion <= kRouteTalkbackFirmware) {
        return camera;
    }
    return route;
}

} // namespace

IVideoTalkbackChannel* createTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager,
                                             Device* device) {
    return utils::createHeapObject<TARSELVideoTalkbackChannel>(heap, audioManager, device);
}

TARSELVideoTalkbackChannel::TARSELVideoTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager,
                                                       Device* device)
    : IVideoTalkbackChannel(heap), audioManager_(audioManager), device_(device) {
    connect();
    if (audioManager_ != nullptr) {
        recorder_ = audioManager_->createRecorder(audio::SampleFormat::MuLaw, kSampleRate, kRecorderBlock,
                                                  kRecorderBufferMs);
    }
    running_ = true;
    thread_ = sys::createThread("Talkback Playout", playout, this);
}

TARSELVideoTalkbackChannel::~TARSELVideoTalkbackChannel() {
    running_ = false;
    wakeEvent_.signal();
    sys::destroyThread(thread_);
    if (recorder_ != nullptr) {
        audioManager_->destroyRecorder(recorder_);
    }
    if (streamer_ != nullptr) {
        streamer_->disconnectVideo();
        streamer_->unregisterCallback(nullptr, this);
        utils::IHeap* memory = heap();
        streamer_->~RtpStreamer();
        memory->dealloc(streamer_);
    }
}

void TARSELVideoTalkbackChannel::connect() {
    Device* target = device_ != nullptr ? talkbackTarget(device_) : nullptr;
    char address[512] = {};
    if (target == nullptr || !target->buildUrl(address, sizeof address, false)) {
        return;
    }
    const char* user = target->getUserName();
    const char* password = target->getPassword();
    void* memory = heap()->allocate(sizeof(voqplus::RtpStreamer), alignof(voqplus::RtpStreamer));
    if (memory == nullptr) {
        return;
    }
    // The route device relays through its own control port: the address's port serves both.
    streamer_ = new (memory) voqplus::RtpStreamer(
        address, voqplus::Credentials(user != nullptr ? user : "", password != nullptr ? password : ""), 0);
    streamer_->connectVideo(0, kCodingTalkbackOut, 0, 2, 0, ignoreAnswer, this);
}

bool TARSELVideoTalkbackChannel::pushAudio(const void* data, uint64_t size, audio::SampleFormat format,
                                           uint32_t sampleRate) {
    if (format != audio::SampleFormat::MuLaw || sampleRate != kSampleRate) {
        return false;
    }
    buffer_.append(data, size);
    return true;
}

void TARSELVideoTalkbackChannel::onCapture(void* context, const void* block, uint64_t length,
                                           audio::SampleFormat format, uint32_t sampleRate) {
    static_cast<TARSELVideoTalkbackChannel*>(context)->pushAudio(block, length, format, sampleRate);
}

int TARSELVideoTalkbackChannel::transmit(void* context, const uint8_t* data, uint32_t size) {
    voqplus::RtpStreamer* streamer = static_cast<TARSELVideoTalkbackChannel*>(context)->streamer_;
    return streamer != nullptr ? streamer->transmit(kPayloadTypeMuLaw, data, size, 0, 0) : 0;
}

void TARSELVideoTalkbackChannel::playout(void* user) {
    static_cast<TARSELVideoTalkbackChannel*>(user)->runPlayout();
}

void TARSELVideoTalkbackChannel::runPlayout() {
    if (recorder_ == nullptr || !recorder_->start(onCapture, this)) {
        return;
    }
    while (running_) {
        buffer_.sendPackets(transmit, this);
        KV_PROFILE_ZONE_WAIT("Wait for playout");
        wakeEvent_.wait(kPlayoutWaitMs);
    }
    recorder_->stop();
}

} // namespace video
