// Answers the network scan and the MAC-addressed requests that the scanner multicasts to every camera.
#pragma once

#include "device/device_hooks.h"

#include <voqplus/wire.h>

#include <atomic>
#include <netinet/in.h>
#include <string>
#include <thread>

namespace camsim {

class ScanResponder {
public:
    explicit ScanResponder(DeviceHooks& device) : device_(device) {}
    ~ScanResponder() { stop(); }
    ScanResponder(const ScanResponder&) = delete;
    ScanResponder& operator=(const ScanResponder&) = delete;

    [[nodiscard]] bool start(const std::string& address, const std::string& group, uint16_t port,
                             std::string& error);
    void stop();

private:
    void run();
    void onDatagram(const voqplus::wire::Frame& frame, const sockaddr_in& from);
    void onProbe(const voqplus::wire::Frame& frame, const sockaddr_in& from);
    void onMacRequest(const voqplus::wire::Frame& frame, const sockaddr_in& from);
    void reply(voqplus::wire::FrameHeader header, const std::vector<uint8_t>& payload, const sockaddr_in& to);

    DeviceHooks& device_;
    int groupFd_ = -1;
    int replyFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace camsim
