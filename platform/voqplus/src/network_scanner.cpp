#include "voqplus/network_scanner.h"

#include <cstring>

#include "scanner_service.h"

namespace voqplus {

using detail::Gate;
using detail::ScannerService;

namespace {

std::array<uint8_t, 6> macOf(const uint8_t* mac) {
    std::array<uint8_t, 6> out{};
    if (mac) {
        std::memcpy(out.data(), mac, out.size());
    }
    return out;
}

} // namespace

bool NetworkScanner::configure(const char* group, uint16_t port, const char* interfaceAddress) {
    return group && interfaceAddress && ScannerService::instance().configure(group, port, interfaceAddress);
}

void NetworkScanner::setScanWindow(uint32_t milliseconds) {
    ScannerService::instance().setScanWindow(milliseconds);
}

bool NetworkScanner::triggerScan(int32_t kind, uint8_t filter, uint8_t option, VoqCallback callback,
                                 void* user) {
    if (!callback) {
        return false;
    }
    wire::ScanProbe probe;
    probe.kind = kind;
    probe.filter = filter;
    probe.option = option;
    return ScannerService::instance().triggerScan(
        probe, Gate::instance().make(callback, user, detail::kSystemScope));
}

int32_t NetworkScanner::sendRequest(uint32_t timeout, const uint8_t* mac, uint32_t code, uint32_t sessionId,
                                    uint16_t number, const VoqOutputStream& payload, VoqCallback callback,
                                    void* user) {
    auto reg =
        callback ? Gate::instance().make(callback, user, detail::kSystemScope) : detail::RegistrationPtr();
    return ScannerService::instance().send(
        timeout, macOf(mac), wire::MacOperation::Request, code, sessionId, number,
        std::vector<uint8_t>(payload.data(), payload.data() + payload.size()), reg);
}

int32_t NetworkScanner::setCommand(const uint8_t* mac, uint32_t command, const VoqOutputStream& payload) {
    wire::Writer body;
    body.u32(command);
    body.raw(payload.data(), payload.size());
    return ScannerService::instance().send(0, macOf(mac), wire::MacOperation::SetCommand, 0, 0xFFFFFFFF, 0,
                                           body.bytes, nullptr);
}

int32_t NetworkScanner::setIpAddress(const uint8_t* mac, const uint8_t* ip, const uint8_t* mask,
                                     const uint8_t* gateway) {
    if (!ip || !mask || !gateway) {
        return -1;
    }
    wire::Writer body;
    body.raw(ip, 4);
    body.raw(mask, 4);
    body.raw(gateway, 4);
    return ScannerService::instance().send(0, macOf(mac), wire::MacOperation::SetIpAddress, 0, 0xFFFFFFFF, 0,
                                           body.bytes, nullptr);
}

} // namespace voqplus
