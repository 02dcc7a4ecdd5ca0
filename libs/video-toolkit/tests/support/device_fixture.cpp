#include "support/device_fixture.h"

#include <cstdio>

namespace testing_support {

camsim::CameraOptions deviceCameraOptions(int host) {
    camsim::CameraOptions options = testing_support::voq::cameraOptions(host);
    options.voqPort = 1756;
    return options;
}

std::unique_ptr<CameraDescriptor> describe(const camsim::Camera& camera, const char* user,
                                           const char* password, uint32_t flags) {
    auto d = std::make_unique<CameraDescriptor>();
    d->access.init();
    net::parseIPv4Address(camera.address().c_str(), d->access.ipv4, net::kIPv4HostAddress);
    d->access.httpPort = camera.httpPort();
    d->access.httpsPort = camera.httpsPort();
    std::snprintf(d->access.user, sizeof d->access.user, "%s", user);
    std::snprintf(d->access.password, sizeof d->access.password, "%s", password);
    sys::generateUUID(&d->desc.deviceId);
    d->desc.networkAccess = &d->access;
    d->desc.line = 1;
    d->desc.flags = flags;
    const camsim::Mac mac = camera.mac();
    std::copy(mac.begin(), mac.end(), d->desc.expectedMac);
    return d;
}

void EventLog::callback(void* user, const video::DeviceEvent* events, int32_t count) {
    auto* self = static_cast<EventLog*>(user);
    self->batchSizes.push_back(count);
    for (int32_t i = 0; i < count; ++i) {
        self->events.push_back(events[i]);
    }
}

int EventLog::count(int32_t type) const {
    int n = 0;
    for (const auto& e : events) {
        n += e.type == type ? 1 : 0;
    }
    return n;
}

const video::DeviceEvent* EventLog::last(int32_t type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->type == type) {
            return &*it;
        }
    }
    return nullptr;
}

ManagerFixture::ManagerFixture(sys::CertStore* store, cfg::DeviceDiscoveryManager* locator)
    : manager(video::createDeviceManager(nullptr, queue.get(), locator, store)) {
    // Generous request and connect time-outs (the manager has just set its own 10 s for connecting): a
    // loaded test machine must not turn slow answers or a slow log-in into lost cameras.
    voqplus::VoqClient::setDefaultTimeout(60000);
    voqplus::VoqClient::setConnectTimeout(60000);
    manager->addEventListener(EventLog::callback, &log);
}

ManagerFixture::~ManagerFixture() {
    manager->removeAllDevices(true);
    video::destroyDeviceManager(manager);
}

video::Device* ManagerFixture::add(const CameraDescriptor& descriptor, int32_t accessMode) {
    video::Device* device = manager->createDevice(descriptor.desc, accessMode);
    if (device != nullptr) {
        manager->addDevice(device);
    }
    return device;
}

bool ManagerFixture::waitForState(video::Device* device, video::DeviceState state,
                                  std::chrono::milliseconds timeout) {
    return queue.pumpUntil([&] { return device->getState() == state; }, timeout);
}

} // namespace testing_support
