#include "scanner_service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "library_log.h"
#include "timer_service.h"
#include "voqplus/codes.h"

namespace voqplus::detail {
namespace {

using wire::FrameKind;

bool parseIpv4(const std::string& text, in_addr& out) {
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

void deliver(const RegistrationPtr& reg, const VoqHeader& header, const uint8_t* data, size_t size) {
    Gate::instance().invoke(reg, [&] {
        VoqInputStream stream(data, size);
        reg->callback(reg->user, header, stream);
    });
}

} // namespace

ScannerService& ScannerService::instance() {
    static ScannerService* service = new ScannerService; // its thread runs until the process ends
    return *service;
}

ScannerService::ScannerService() {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "voqplus scanner");
    thread_.detach();
}

bool ScannerService::configure(const std::string& group, uint16_t port, const std::string& interfaceAddress) {
    in_addr g{}, i{};
    if (!parseIpv4(group, g) || !IN_MULTICAST(ntohl(g.s_addr)) || port == 0 ||
        !parseIpv4(interfaceAddress, i)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    group_ = group;
    port_ = port;
    interface_ = interfaceAddress;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return true;
}

void ScannerService::setScanWindow(uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    windowMs_ = std::max<uint32_t>(milliseconds, 50);
}

bool ScannerService::openSocket() {
    if (fd_ >= 0) {
        return true;
    }
    in_addr iface{};
    if (!parseIpv4(interface_, iface)) {
        return false;
    }
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = iface;
    const unsigned char ttl = 1, loop = 1;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

bool ScannerService::sendDatagram(const std::vector<uint8_t>& bytes) {
    // mutex_ held
    if (!openSocket()) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    parseIpv4(group_, to.sin_addr);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

bool ScannerService::triggerScan(const wire::ScanProbe& probe, const RegistrationPtr& reg) {
    {
        std::lock_guard lock(mutex_);
        uint32_t id = 0;
        while (id == 0 || scans_.count(id)) {
            wire::randomBytes(&id, sizeof id);
        }
        wire::FrameHeader header;
        header.kind = FrameKind::ScanProbe;
        header.transaction = id;
        if (!sendDatagram(wire::encodeFrame(header, wire::encodeScanProbe(probe)))) {
            LibraryLog::instance().write(LogKind::Scan, "scan %u not sent to %s port %u", id, group_.c_str(),
                                         static_cast<unsigned>(port_));
            return false;
        }
        LibraryLog::instance().write(LogKind::Scan, "scan %u sent to %s port %u", id, group_.c_str(),
                                     static_cast<unsigned>(port_));
        const auto now = Clock::now();
        Scan scan;
        scan.probe = probe;
        scan.reg = reg;
        scan.end = now + std::chrono::milliseconds(windowMs_);
        scan.reprobe = now + std::chrono::milliseconds(windowMs_ / 3);
        scans_.emplace(id, std::move(scan));
    }
    wake_.raise();
    return true;
}

int32_t ScannerService::send(uint32_t timeout, const std::array<uint8_t, 6>& mac,
                             wire::MacOperation operation, uint32_t code, uint32_t session, uint16_t number,
                             const std::vector<uint8_t>& body, const RegistrationPtr& reg) {
    int32_t result = -1;
    {
        std::lock_guard lock(mutex_);
        uint16_t id = nextNumber_;
        for (int tries = 0; tries < 65535 && requests_.count(id); ++tries) {
            id = static_cast<uint16_t>(id == 65535 ? 1 : id + 1);
        }
        nextNumber_ = static_cast<uint16_t>(id == 65535 ? 1 : id + 1);
        wire::FrameHeader header;
        header.kind = FrameKind::MacRequest;
        header.code = code;
        header.number = number;
        header.session = session;
        header.transaction = id;
        wire::MacRequestPrefix prefix{mac, operation};
        const auto payload = wire::encodeMacRequest(prefix, body.data(), body.size());
        if (payload.size() + wire::kHeaderSize <= wire::kMaxDatagram &&
            sendDatagram(wire::encodeFrame(header, payload))) {
            result = id;
            if (reg) {
                requests_[id] = Request{
                    reg, Clock::now() + std::chrono::milliseconds(timeout ? timeout : 5000), code, id};
            }
        }
    }
    if (result < 0 && reg) {
        TimerService::instance().post([reg, code] {
            VoqHeader header;
            header.code = code;
            header.result = kInvalidAddress;
            deliver(reg, header, nullptr, 0);
        });
    }
    wake_.raise();
    return result;
}

void ScannerService::run() {
    for (;;) {
        int fd = -1;
        int timeoutMs = 1000;
        {
            std::lock_guard lock(mutex_);
            fd = fd_;
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const auto& [id, scan] : scans_) {
                next = std::min(next, scan.reprobed ? scan.end : scan.reprobe);
            }
            for (const auto& [id, req] : requests_) {
                next = std::min(next, req.deadline);
            }
            timeoutMs = static_cast<int>(std::clamp<int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1, 0,
                1000));
        }
        pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
        poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
        if (fds[0].revents & POLLIN) {
            wake_.clear();
        }
        if (fd >= 0 && (fds[1].revents & POLLIN)) {
            receive();
        }
        expire();
    }
}

void ScannerService::receive() {
    std::vector<uint8_t> buf(65536);
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        {
            std::lock_guard lock(mutex_);
            if (fd_ < 0) {
                return;
            }
            n = recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        }
        if (n < 0) {
            return;
        }
        wire::Frame frame;
        if (wire::decodeDatagram(buf.data(), static_cast<size_t>(n), frame) != wire::DecodeStatus::Ok) {
            continue; // not ours, or damaged
        }
        char source[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        RegistrationPtr reg;
        VoqHeader header;
        header.code = frame.header.code;
        header.flags = frame.header.flags;
        header.result = frame.header.result;
        header.sessionId = frame.header.session;
        {
            std::lock_guard lock(mutex_);
            if (frame.header.kind == FrameKind::ScanReply) {
                auto it = scans_.find(frame.header.transaction);
                if (it == scans_.end()) {
                    continue;
                }
                const bool binary = frame.payload.size() >= 4 && frame.payload[0] == 0x99 &&
                                    frame.payload[1] == 0x39 && frame.payload[2] == 0xA4 &&
                                    frame.payload[3] == 0x27;
                if (frame.payload.size() < 4 || !it->second.seen.insert({source, binary}).second) {
                    continue; // an empty reply would read as the end of the scan; a repeat as a new device
                }
                reg = it->second.reg;
                header.number = frame.header.number;
                LibraryLog::instance().write(LogKind::Scan, "scan %u answered by %s",
                                             frame.header.transaction, source);
            } else if (frame.header.kind == FrameKind::MacResponse) {
                auto it = requests_.find(static_cast<uint16_t>(frame.header.transaction));
                if (frame.header.transaction > 0xFFFF || it == requests_.end()) {
                    continue;
                }
                reg = it->second.reg;
                header.number = it->first;
                requests_.erase(it);
            } else {
                continue;
            }
        }
        deliver(reg, header, frame.payload.data(), frame.payload.size());
    }
}

void ScannerService::expire() {
    std::vector<std::pair<RegistrationPtr, VoqHeader>> due;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto it = scans_.begin(); it != scans_.end();) {
            Scan& scan = it->second;
            if (!scan.reprobed && scan.reprobe <= now) {
                scan.reprobed = true;
                wire::FrameHeader header;
                header.kind = FrameKind::ScanProbe;
                header.transaction = it->first;
                sendDatagram(wire::encodeFrame(header, wire::encodeScanProbe(scan.probe)));
            }
            if (scan.end <= now) {
                due.push_back({scan.reg, VoqHeader{}});
                it = scans_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second.deadline <= now) {
                VoqHeader header;
                header.code = it->second.code;
                header.number = it->first;
                header.result = kResponseTimeout;
                due.push_back({it->second.reg, header});
                it = requests_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [reg, header] : due) {
        deliver(reg, header, nullptr, 0);
    }
}

} // namespace voqplus::detail
