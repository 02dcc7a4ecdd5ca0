#include "voq/scan_responder.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "device/config_store.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim {

namespace wire = voqplus::wire;

bool ScanResponder::start(const std::string& address, const std::string& group, uint16_t port,
                          std::string& error) {
    in_addr local{};
    in_addr groupAddress{};
    if (inet_pton(AF_INET, address.c_str(), &local) != 1 ||
        inet_pton(AF_INET, group.c_str(), &groupAddress) != 1) {
        error = "bad scan address or group";
        return false;
    }
    groupFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    const int zero = 0;
    setsockopt(groupFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Only the group joined here, on the loopback interface, not every group some other socket joined.
    setsockopt(groupFd_, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_port = htons(port);
    bindTo.sin_addr = groupAddress;
    ip_mreq membership{};
    membership.imr_multiaddr = groupAddress;
    membership.imr_interface = local;
    if (groupFd_ < 0 || bind(groupFd_, reinterpret_cast<sockaddr*>(&bindTo), sizeof bindTo) != 0 ||
        setsockopt(groupFd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        error = "cannot join the scan group: " + std::string(std::strerror(errno));
        stop();
        return false;
    }
    replyFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = local;
    if (replyFd_ < 0 || bind(replyFd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        error = "cannot open the scan reply socket: " + std::string(std::strerror(errno));
        stop();
        return false;
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void ScanResponder::stop() {
    stop_ = true;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int* fd : {&groupFd_, &replyFd_, &wakeFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void ScanResponder::run() {
    std::vector<uint8_t> buffer(wire::kMaxDatagram + 1);
    while (!stop_) {
        pollfd fds[2] = {{groupFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, 500) <= 0 || stop_ || !(fds[0].revents & POLLIN)) {
            continue;
        }
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(groupFd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) {
            continue;
        }
        // Test equipment answers nothing that did not come from the loopback network.
        if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) {
            continue;
        }
        wire::Frame frame;
        if (wire::decodeDatagram(buffer.data(), static_cast<size_t>(n), frame) == wire::DecodeStatus::Ok) {
            onDatagram(frame, from);
        }
    }
}

void ScanResponder::onDatagram(const wire::Frame& frame, const sockaddr_in& from) {
    switch (frame.header.kind) {
    case wire::FrameKind::ScanProbe:
        onProbe(frame, from);
        break;
    case wire::FrameKind::MacRequest:
        onMacRequest(frame, from);
        break;
    default:
        break; // other cameras' replies and anything else
    }
}

void ScanResponder::reply(wire::FrameHeader header, const std::vector<uint8_t>& payload,
                          const sockaddr_in& to) {
    const std::vector<uint8_t> datagram = wire::encodeFrame(header, payload);
    (void)sendto(replyFd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
}

void ScanResponder::onProbe(const wire::Frame& frame, const sockaddr_in& from) {
    wire::ScanProbe probe;
    if (!wire::decodeScanProbe(frame.payload, probe)) {
        return;
    }
    wire::FrameHeader h;
    h.kind = wire::FrameKind::ScanReply;
    h.transaction = frame.header.transaction;
    CameraState& state = device_.state();
    if (wire::probeWantsBinary(probe.kind)) {
        wire::BinaryScanReply binary;
        binary.voqPort = device_.voqPort();
        binary.mac = state.options().mac;
        binary.flags = state.dhcp() ? 1 : 0;
        inet_pton(AF_INET, state.address().c_str(), binary.ip.data());
        inet_pton(AF_INET, state.subnetMask().c_str(), binary.mask.data());
        inet_pton(AF_INET, state.gateway().c_str(), binary.gateway.data());
        reply(h, wire::encodeBinaryScanReply(binary), from);
    }
    std::string xml = state.scanDescription(device_.voqPort(), device_.httpPort(), device_.httpsPort());
    if (xml.size() > wire::kMaxDescription) {
        xml.resize(wire::kMaxDescription);
    }
    reply(h, std::vector<uint8_t>(xml.begin(), xml.end()), from);
}

void ScanResponder::onMacRequest(const wire::Frame& frame, const sockaddr_in& from) {
    wire::MacRequestPrefix prefix;
    size_t bodyAt = 0;
    CameraState& state = device_.state();
    if (!wire::decodeMacRequest(frame.payload, prefix, bodyAt) || prefix.mac != state.options().mac) {
        return;
    }
    const Bytes body(frame.payload.begin() + static_cast<ptrdiff_t>(bodyAt), frame.payload.end());
    wire::FrameHeader h;
    h.kind = wire::FrameKind::MacResponse;
    h.transaction = frame.header.transaction;
    h.code = frame.header.code;
    h.number = frame.header.number;
    h.session = frame.header.session;
    switch (prefix.operation) {
    case wire::MacOperation::Request: {
        const Outcome outcome = state.handleScannerRequest(frame.header.code, frame.header.number, body);
        h.result = outcome.result;
        h.flags = outcome.result == 0 ? wire::kFlagAccepted : 0;
        reply(h, outcome.result == 0 ? outcome.payload : Bytes{}, from);
        return;
    }
    case wire::MacOperation::SetCommand: {
        wire::Reader r(body);
        uint32_t command = 0;
        uint32_t value = 0;
        if (!r.u32(command) || command != 1 || !r.u32(value)) {
            h.result = cmd::kInvalidCmd;
        } else {
            state.setConfig(cmd::CONF_DHCP_VAL, 0, ConfigStore::octet(value != 0 ? 1 : 0));
        }
        reply(h, {}, from);
        return;
    }
    case wire::MacOperation::SetIpAddress: {
        char texts[3][INET_ADDRSTRLEN] = {};
        const bool fromLink = (ntohl(from.sin_addr.s_addr) >> 24) == 127;
        if (body.size() < 12 || !fromLink) {
            h.result = body.size() < 12 ? cmd::kPacketSizeError : cmd::kInvalidAuthorizationLevel;
            reply(h, {}, from);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            inet_ntop(AF_INET, body.data() + 4 * i, texts[i], sizeof texts[i]);
        }
        if (!state.setNetwork(texts[0], texts[1], texts[2])) {
            h.result = cmd::kWriteError; // the simulated camera only moves within the loopback network
            reply(h, {}, from);
            return;
        }
        reply(h, {}, from);
        device_.requestMove();
        return;
    }
    }
}

} // namespace camsim
