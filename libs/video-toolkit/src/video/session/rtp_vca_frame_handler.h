#pragma once
// The RTP feed's receiver of the camera's analytics stream (RTP payload type 98): it owns the analytics
// parser, hands every finished picture's record to the frame sink and starts afresh when the session starts
// connecting. Packets and connection changes arrive on protocol library threads, one at a time.
#include "utils/memory.h"
#include "video/deencap/vca_frame_parser.h"
#include "video/session/vca_search.h"

namespace video {

class RtpVcaFrameHandler final : public IVcaFrameHandler, public utils::HeapObject {
public:
    RtpVcaFrameHandler(utils::IHeap* heap, VcaFrameParser::FrameSink sink, void* context)
        : utils::HeapObject(heap), parser_(sink, context) {}

    void onSessionAttached(const StreamDescriptor&, IVideoSession*) override {}
    void onSessionDetached() override {}
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void handlePacket(const uint8_t* packet, uint32_t size) override;

private:
    VcaFrameParser parser_;
};

IVcaFrameHandler* createRtpVcaFrameHandler(utils::IHeap* heap, VcaFrameParser::FrameSink sink, void* context);
void destroyRtpVcaFrameHandler(IVcaFrameHandler* handler);

} // namespace video
