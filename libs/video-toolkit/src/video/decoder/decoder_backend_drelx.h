#pragma once
// The decoder back end over libavcodec: software decoding of H.264, H.265 and JPEG, one session (with its
// own decode thread) per stream, at most 16 sessions advertised.
#include "utils/memory.h"
#include "video/decoder/decoder_backend.h"
#include "video/video_fwd.h"

#include <atomic>

namespace video {

class DecoderBackendDRELX final : public IDecoderBackend {
public:
    static constexpr int32_t kMaxSessions = 16;

    explicit DecoderBackendDRELX(utils::IHeap* heap) : heap_(heap) {}

    uint32_t init(const DecoderManagerDesc& desc) override;
    void shutdown() override { initialised_ = false; }
    bool canDecode(const EncodedFrameDescriptor&) override { return true; }
    uint32_t createSession(IDecoderSession*& out, const EncodedFrameDescriptor& descriptor,
                           DecoderEventCallback eventCallback, void* userData) override;
    void destroySession(IDecoderSession* session) override;
    const char* getName() override { return "DecoderBackendDRELX"; }
    void update() override {}
    void suspend() override {}
    void getCapabilities(DecoderCapabilities& out) override;
    uint32_t getSessionCount() override { return sessionCount_.load(); }

    bool softwareForced() const { return softwareForced_; }
    const char* logFilter() const { return logFilter_; }

private:
    utils::IHeap* heap_;
    std::atomic<uint32_t> sessionCount_{0};
    bool initialised_ = false;
    bool softwareForced_ = false;
    const char* logFilter_ = nullptr;
};

// The back ends of this platform, created and registered with the manager, and released before it goes.
struct PlatformDecoderBackends;
PlatformDecoderBackends* createPlatformDecoderBackends(utils::IHeap* heap, DecoderManager* manager);
void releasePlatformDecoderBackends(DecoderManager* manager, PlatformDecoderBackends* backends);

} // namespace video
