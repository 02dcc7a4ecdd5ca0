#include "video/session/rtp_vca_frame_handler.h"

namespace video {

void RtpVcaFrameHandler::onConnectionStateChanged(const ConnectionInfo&, uint32_t state) {
    if (state == CS_Connecting) {
        parser_.reset();
    }
}

void RtpVcaFrameHandler::handlePacket(const uint8_t* packet, uint32_t size) {
    if (size >= 2 && (packet[1] & 0x7F) == VcaTagStreamReader::kPayloadType) {
        parser_.processPacket(packet, size);
    }
}

IVcaFrameHandler* createRtpVcaFrameHandler(utils::IHeap* heap, VcaFrameParser::FrameSink sink,
                                           void* context) {
    return utils::createHeapObject<RtpVcaFrameHandler>(heap, sink, context);
}

void destroyRtpVcaFrameHandler(IVcaFrameHandler* handler) {
    utils::destroyHeapObject(static_cast<RtpVcaFrameHandler*>(handler));
}

} // namespace video
