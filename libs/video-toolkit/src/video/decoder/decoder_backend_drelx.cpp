#include "video/decoder/decoder_backend_drelx.h"

#include "utils/command_line.h"
#include "video/decoder/decoder.h"
#include "video/decoder/decoder_session.h"

extern "C" {
#include <libavutil/log.h>
}

namespace video {

uint32_t DecoderBackendDRELX::init(const DecoderManagerDesc& desc) {
    sessionCount_.store(0);
    const char* log = nullptr;
    const char* filter = nullptr;
    const char* forceSoftware = nullptr;
    const utils::CommandLineOption options[] = {
        {"drelxx-log", "DRELX-X logging options (default: none)", &log},
        {"drelxx-log-filter", "DRELX-X logging filter (default: none)", &filter},
        {"drelxx-force-swdec", "Disable GPU/HW decoding (i.e force software decoding)", &forceSoftware},
    };
    if (desc.commandLine != nullptr) {
        desc.commandLine->parse(options, 3, nullptr, 0);
    }
    // Decoding is in software: hardware decoding would need a render node, and the frames of the render
    // system are filled from CPU pictures either way.
    softwareForced_ = forceSoftware != nullptr;
    logFilter_ = filter;
    av_log_set_level(filter != nullptr ? AV_LOG_WARNING : AV_LOG_QUIET);
    initialised_ = true;
    return 0;
}

uint32_t DecoderBackendDRELX::createSession(IDecoderSession*& out, const EncodedFrameDescriptor&,
                                            DecoderEventCallback eventCallback, void* userData) {
    sessionCount_.fetch_add(1);
    out = utils::createHeapObject<DecoderSessionDRELX>(heap_, this, eventCallback, userData);
    if (out == nullptr) {
        sessionCount_.fetch_sub(1);
        return 1;
    }
    return 0;
}

void DecoderBackendDRELX::destroySession(IDecoderSession* session) {
    utils::destroyHeapObject(static_cast<DecoderSessionDRELX*>(session));
    sessionCount_.fetch_sub(1);
}

void DecoderBackendDRELX::getCapabilities(DecoderCapabilities& out) {
    for (DecoderCapabilities::Codec& codec : out.codecs) {
        codec.decodable = 1;
        codec.largePictures = 1;
    }
    out.maxSessions = kMaxSessions;
}

struct PlatformDecoderBackends : utils::HeapObject {
    explicit PlatformDecoderBackends(utils::IHeap* heap) : utils::HeapObject(heap), backend(heap) {}
    DecoderBackendDRELX backend;
    bool registered = false;
};

PlatformDecoderBackends* createPlatformDecoderBackends(utils::IHeap* heap, DecoderManager* manager) {
    PlatformDecoderBackends* backends = utils::createHeapObject<PlatformDecoderBackends>(heap);
    if (backends == nullptr) {
        return nullptr;
    }
    backends->registered = manager->registerBackend(&backends->backend) == 0;
    return backends;
}

void releasePlatformDecoderBackends(DecoderManager* manager, PlatformDecoderBackends* backends) {
    if (backends == nullptr) {
        return;
    }
    if (backends->registered) {
        manager->unregisterBackend(&backends->backend);
    }
    utils::destroyHeapObject(backends);
}

} // namespace video
