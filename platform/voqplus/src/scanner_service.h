#pragma once
// The network scanner's UDP channel: scans and requests addressed by MAC, served by one thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_signal.h"
#include "gate.h"
#include "voqplus/wire.h"

namespace voqplus::detail {

class ScannerService {
public:
    using Clock = std::chrono::steady_clock;
    static ScannerService& instance();

    bool configure(const std::string& group, uint16_t port, const std::string& interfaceAddress);
    void setScanWindow(uint32_t milliseconds);

    bool triggerScan(const wire::ScanProbe& probe, const RegistrationPtr& reg);
    // Returns the request number, -1 when the request could not be sent (the callback then runs with 0x104).
    int32_t send(uint32_t timeout, const std::array<uint8_t, 6>& mac, wire::MacOperation operation,
                 uint32_t code, uint32_t session, uint16_t number, const std::vector<uint8_t>& body,
                 const RegistrationPtr& reg);

private:
    ScannerService();
    void run();
    bool openSocket(); // with mutex_ held
    bool sendDatagram(const std::vector<uint8_t>& bytes);
    void receive();
    void expire();

    struct Scan {
        wire::ScanProbe probe;
        RegistrationPtr reg;
        Clock::time_point end;
        Clock::time_point reprobe;
        bool reprobed = false;
        std::set<std::pair<std::string, bool>> seen; // source address, binary form
    };
    struct Request {
        RegistrationPtr reg;
        Clock::time_point deadline;
        uint32_t code;
        uint16_t number;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string group_ = wire::kDefaultDiscoveryGroup;
    uint16_t port_ = wire::kDefaultDiscoveryPort;
    std::string interface_ = wire::kDefaultDiscoveryInterface;
    uint32_t windowMs_ = 2000;
    int fd_ = -1;
    EventSignal wake_; // new scans and requests
    std::map<uint32_t, Scan> scans_;
    std::map<uint16_t, Request> requests_;
    uint16_t nextNumber_ = 1;
    std::thread thread_;
};

} // namespace voqplus::detail
