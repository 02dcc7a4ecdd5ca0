// The media stream of a connection: its receiver, RTP packets over the control connection or UDP, talkback
// and the video time-out.
#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace voqplus::detail {
namespace {

bool isRtp(const uint8_t* data, size_t size) {
    return size >= 12 && (data[0] >> 6) == 2;
}

} // namespace

using wire::FrameKind;

void Connection::setReceiver(const RegistrationPtr& reg) {
    std::lock_guard lock(mutex_);
    receiver_ = reg;
}

RegistrationPtr Connection::takeReceiver() {
    std::lock_guard lock(mutex_);
    return std::exchange(receiver_, nullptr);
}

void Connection::setVideoTimeout(uint32_t milliseconds) {
    videoTimeoutSet_ = Clock::now().time_since_epoch().count();
    videoTimeoutMs_ = milliseconds;
}

void Connection::disconnectMedia() {
    if (!mediaActive_.exchange(false)) {
        return;
    }
    Outgoing out;
    out.kind = FrameKind::MediaDisconnect;
    {
        std::lock_guard lock(mutex_);
        out.session = mediaSession_;
        out.number = mediaLine_;
    }
    submit(std::move(out));
}

int Connection::sendMedia(uint8_t payloadType, const void* data, uint32_t size) {
    if (!mediaActive_ || !ready() || size > wire::kMaxPayload - 12) {
        return 0;
    }
    Outgoing out;
    out.kind = FrameKind::MediaPacket;
    {
        std::lock_guard lock(mutex_);
        wire::Writer w;
        w.u8(0x80);
        w.u8(payloadType & 0x7F);
        w.u16(rtpSequence_++);
        w.u32(rtpTimestamp_);
        w.u32(rtpSsrc_);
        w.raw(data, size);
        rtpTimestamp_ += size; // one octet per sample for the 8 kHz talkback codecs
        out.payload = std::move(w.bytes);
        out.session = mediaSession_;
        out.number = mediaLine_;
    }
    submit(std::move(out));
    return static_cast<int>(size);
}

void Connection::deliverPacket(const uint8_t* data, size_t size) {
    if (!isRtp(data, size)) {
        return;
    }
    lastMedia_ = Clock::now();
    RegistrationPtr reg;
    {
        std::lock_guard lock(mutex_);
        reg = receiver_;
    }
    Gate::instance().invoke(reg, [&] {
        reg->receiver(reg->user, static_cast<uint8_t>(data[1] & 0x7F), data, static_cast<uint32_t>(size));
    });
}

void Connection::streamLost() {
    RegistrationPtr reg;
    {
        std::lock_guard lock(mutex_);
        reg = receiver_;
    }
    Gate::instance().invoke(reg, [&] { reg->receiver(reg->user, 0, nullptr, 0); });
}

void Connection::handleUdp() {
    uint8_t buf[65536];
    for (;;) {
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(udpFd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            return;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (from.ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(from).sin_addr, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(from).sin6_addr, text, sizeof text);
        }
        acceptDatagram(buf, static_cast<size_t>(n), text);
    }
}

void Connection::acceptDatagram(const uint8_t* data, size_t size, const std::string& from) {
    if (peerAddress_ == from) { // only the device we are connected to may feed the stream
        deliverPacket(data, size);
    }
}

bool Connection::openUdp() {
    closeUdp();
    const int family = link_.family();
    udpFd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (udpFd_ < 0) {
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(link_.fd(), reinterpret_cast<sockaddr*>(&ss), &len);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(ss).sin6_port = 0;
    } else {
        reinterpret_cast<sockaddr_in&>(ss).sin_port = 0;
    }
    if (bind(udpFd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        closeUdp();
        return false;
    }
    return true;
}

void Connection::closeUdp() {
    if (udpFd_ >= 0) {
        ::close(udpFd_);
    }
    udpFd_ = -1;
}

} // namespace voqplus::detail
