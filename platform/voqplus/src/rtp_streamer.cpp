#include "voqplus/rtp_streamer.h"

#include "connection.h"
#include "library_log.h"

namespace voqplus {

using detail::Gate;

RtpStreamer::RtpStreamer(const char* address, uint16_t line) : VoqClient(address, nullptr, line, true) {}

RtpStreamer::RtpStreamer(const char* address, const Credentials& credentials, uint16_t port)
    : VoqClient(address, &credentials, 0, true) {
    usePort(port);
}

RtpStreamer::~RtpStreamer() = default;

int RtpStreamer::connectVideo(uint32_t timeout, uint32_t codingFlags, uint32_t a1, uint32_t a2, uint32_t a3,
                              uint32_t stream, uint32_t a4, uint32_t a5, VoqCallback callback,
                              void* context) {
    auto conn = connection();
    wire::MediaConnect media;
    media.codingFlags = codingFlags;
    media.args = {a1, a2, a3, a4, a5};
    media.stream = stream;
    media.transport = conn->transport();
    detail::Outgoing out;
    out.kind = wire::FrameKind::MediaConnect;
    out.timeout = timeout;
    out.number = getLine();
    out.payload = wire::encodeMediaConnect(media);
    out.udpMedia = media.transport == wire::kTransportUdp;
    if (callback) {
        out.reg = Gate::instance().make(callback, context, scope());
    }
    detail::LibraryLog::instance().write(detail::LogKind::Stream, "%s: video of line %u, stream %u over %s",
                                         conn->endpoint().host.c_str(), static_cast<unsigned>(out.number),
                                         stream, out.udpMedia ? "UDP" : "TCP");
    return static_cast<int>(conn->submit(std::move(out)));
}

int RtpStreamer::connectVideo(uint32_t timeout, uint32_t codingFlags, uint32_t a1, uint32_t a2, uint32_t a3,
                              VoqCallback callback, void* context) {
    return connectVideo(timeout, codingFlags, a1, a2, a3, 0, 0, 0, callback, context);
}

void RtpStreamer::disconnectVideo() {
    detail::LibraryLog::instance().write(detail::LogKind::Stream, "%s: video ended here",
                                         connection()->endpoint().host.c_str());
    connection()->disconnectMedia();
}

void RtpStreamer::setVideoTimeout(uint32_t milliseconds) {
    connection()->setVideoTimeout(milliseconds);
}

void RtpStreamer::setTransport(RtpTransport transport) {
    connection()->setTransport(transport);
}

bool RtpStreamer::registerReceiverCallback(bool enable, RtpReceiver receiver, void* context) {
    auto conn = connection();
    detail::RegistrationPtr next;
    if (enable && receiver) {
        next = Gate::instance().makeReceiver(receiver, context, scope());
    }
    detail::RegistrationPtr old = conn->takeReceiver();
    conn->setReceiver(next);
    Gate::instance().revoke(old);
    return true;
}

int RtpStreamer::transmit(uint8_t payloadType, const void* data, uint32_t size, uint32_t, uint32_t) {
    if (data == nullptr && size > 0) {
        return 0;
    }
    return connection()->sendMedia(payloadType, data, size);
}

} // namespace voqplus
