#include "support/model_fixture.h"

#include "sys/thread.h"
#include "utils/ip_address.h"
#include "voqplus/network_scanner.h"
#include "voqplus/wire.h"

#include <cstring>
#include <optional>

namespace testing_support {

sys::CertVerifyResult TrustingCertStore::verifyCertificate(const sys::CertContext& certificate,
                                                           const sys::CertVerifyOptions& options) {
    if (real != nullptr) {
        return real->verifyCertificate(certificate, options);
    }
    sys::CertVerifyResult r;
    r.status = sys::kCertAccepted;
    return r;
}

sys::CertVerifyResult TrustingCertStore::verifyEncodedCertificate(const uint8_t* der, uint32_t length,
                                                                  const sys::CertVerifyOptions& options) {
    if (real != nullptr) {
        return real->verifyEncodedCertificate(der, length, options);
    }
    sys::CertVerifyResult r;
    r.status = sys::kCertAccepted;
    return r;
}

uint32_t TrustingCertStore::addCertificate(const uint8_t* der, uint32_t length, int32_t encoding,
                                           int32_t value, int32_t kind) {
    return real != nullptr ? real->addCertificate(der, length, encoding, value, kind) : sys::kCertAdded;
}

uint32_t ipv4(const std::string& text) {
    uint8_t bytes[4] = {};
    net::parseIPv4Address(text.c_str(), bytes, net::kIPv4HostAddress);
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

std::u16string cameraNameOf(const camsim::Camera& camera) {
    constexpr std::uint16_t kCameraNameCommand = 0x0019;
    const std::optional<camsim::Bytes> bytes = camera.config(kCameraNameCommand);
    std::u16string name;
    if (bytes && !bytes->empty()) {
        const bool bigEndian = (*bytes)[0] == 0;
        for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
            const std::uint8_t high = bigEndian ? (*bytes)[i] : (*bytes)[i + 1];
            const std::uint8_t low = bigEndian ? (*bytes)[i + 1] : (*bytes)[i];
            const auto unit = static_cast<char16_t>(high << 8 | low);
            if (unit == 0) {
                break;
            }
            name += unit;
        }
    }
    return name;
}

camsim::CameraOptions cameraOptions(int host) {
    camsim::CameraOptions options = testing_support::voq::cameraOptions(host);
    options.voqPort = 1756; // the workflows reach cameras on the standard port
    return options;
}

Project::Project(bool trustCertificates, model::ConnectionModule_Wifi* wifi) {
    queue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    sys::setMainTaskQueue(queue);
    timed = sys::createTaskQueueTimed(nullptr);
    voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                       testing_support::voq::scanPort(), "127.0.0.1");
    voqplus::NetworkScanner::setScanWindow(1500);
    discovery = cfg::createDeviceDiscoveryManager(nullptr, queue);
    services.heap = utils::defaultHeap();
    services.mainQueue = queue;
    services.timedQueue = timed;
    services.discovery = discovery;
    services.certStore = trustCertificates ? &store : nullptr;
    manager = std::make_unique<model::DeviceConnectionManager>(this, services, wifi);
    manager->setRebootWaitSeconds(1, 1);
    manager->setPeriodicChecks(7, false);
}

Project::~Project() {
    for (auto& device : devices) {
        manager->deviceWillBeRemoved(device.get());
        device->cancelAllWorkflows();
    }
    manager.reset();
    devices.clear();
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueTimed(timed);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
}

model::DeviceData* Project::addDevice(const camsim::Camera& camera, const char* name,
                                      const char* servicePassword) {
    auto device = std::make_unique<model::DeviceData>(this);
    model::DeviceData* d = device.get();
    const uint32_t both = model::DCV_StoredValue | model::DCV_WorkingValue;
    std::u16string wide(name, name + std::strlen(name));
    d->setCameraName(wide.c_str(), both);
    d->setMacAddress(camera.mac().data(), both);
    d->setIpAddress(ipv4(camera.address()), both);
    d->setSubnetMask(ipv4(camera.options().subnetMask), both);
    d->setGateway(ipv4(camera.options().gateway), both);
    d->setDhcpEnabled(false, both);
    const std::string dns = camera.configText(0x0B49);
    if (!dns.empty()) {
        d->setDnsServer(ipv4(dns), both);
    }
    if (servicePassword != nullptr) {
        d->setPassword(0, servicePassword, both);
        d->setLoginPassword(servicePassword, false);
    }
    devices.push_back(std::move(device));
    d->setConnectionState(model::EDeviceConnectionState::Attached);
    evaluate(d);
    return d;
}

bool Project::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        queue->execute(-1);
        acceptCertificates();
        if (tick != 0) {
            manager->onRunLoopUpdate(tick, 0);
            queue->execute(-1);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sys::sleep(1); // answers come from the library's threads
    }
}

void Project::acceptCertificates() {
    // The installer accepts each camera's certificate when it is shown, and the check runs again.
    for (auto& device : devices) {
        if (autoAccept && device->hasStateFlags(model::SF_CertificatePending)) {
            manager->acceptPendingCertificate(device.get());
            ++accepted;
            manager->checkReachability(device.get(), model::DeviceConnectionManager::ChannelVoq, 4);
        }
    }
}

bool Project::waitUntilRead(model::DeviceData* device) {
    return pumpUntil([&] {
        return (device->getReachability() & model::RB_Voq) != 0 &&
               device->getWorkflow(model::WF_GetConfiguration) == nullptr &&
               device->getWorkflow(model::WF_CheckReachability) == nullptr &&
               (device->configuration(model::DCV_RetrievedValue).setFlags & model::kNonPasswordParams) ==
                   model::kNonPasswordParams;
    });
}

void Project::evaluate(model::DeviceData* device) {
    device->setConnectionState(evaluator.evaluateConnectionState(*device));
}

void Project::paramsDidUpdate(model::DeviceData* device) {
    evaluate(device);
}

void Project::connectionStateDidChange(model::DeviceData* device, model::EDeviceConnectionState,
                                       model::EDeviceConnectionState) {
    deriveStatus(device);
}

void Project::deriveStatus(model::DeviceData* device) {
    uint32_t code = 0;
    uint32_t action = 0;
    if (singleCamera) {
        evaluator.deriveSingleCameraStatus(*device, code, action);
    } else {
        evaluator.deriveStatus(*device, code, action);
    }
    device->setStatus(code, action, false);
}

void Project::stateFlagsDidChange(model::DeviceData* device, uint32_t, uint32_t) {
    deriveStatus(device);
}

void Project::reachabilityDidChange(model::DeviceData* device, uint32_t, uint32_t, uint32_t) {
    const model::EDeviceConfigurationState state = evaluator.configurationStateFromReachability(*device);
    device->setConfigurationState(state, state == model::EDeviceConfigurationState::FoundInLocalNetwork &&
                                             state == device->getConfigurationState());
    deriveStatus(device);
}

void Project::showNotification(const char16_t* text, float, int32_t kind) {
    notifications.emplace_back(text, kind);
}

} // namespace testing_support
