#include "support/camera_device_fixture.h"

#include "support/voq_test_support.h"
#include "sys/task_queue.h"
#include "sys/uuid.h"
#include "utils/ip_address.h"
#include "voqplus/client.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {

CameraDeviceFixture::CameraDeviceFixture() {
    queue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    sys::setMainTaskQueue(queue);
    // Generous request time-outs: a loaded test machine must not turn slow answers into lost cameras.
    voqplus::VoqClient::setDefaultTimeout(60000);
    manager = video::createDeviceManager(nullptr, queue, nullptr, nullptr);
}

CameraDeviceFixture::~CameraDeviceFixture() {
    manager->removeAllDevices(true);
    video::destroyDeviceManager(manager);
    camera_.reset();
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
}

video::Device* CameraDeviceFixture::start(int host,
                                          const std::function<void(camsim::CameraOptions&)>& tweak) {
    camsim::CameraOptions options = voq::cameraOptions(host);
    options.voqPort = 1756;
    if (tweak) {
        tweak(options);
    }
    camera_ = voq::startCamera(options);
    if (!camera_) {
        return nullptr;
    }
    access_.init();
    net::parseIPv4Address(camera_->address().c_str(), access_.ipv4, net::kIPv4HostAddress);
    access_.httpPort = camera_->httpPort();
    access_.httpsPort = camera_->httpsPort();
    std::snprintf(access_.user, sizeof access_.user, "%s", "service");
    std::snprintf(access_.password, sizeof access_.password, "%s", "service-pw");
    video::DeviceDesc desc;
    sys::generateUUID(&desc.deviceId);
    desc.networkAccess = &access_;
    desc.line = 1;
    desc.flags = video::kDeviceAutoAcceptCertificate;
    const camsim::Mac mac = camera_->mac();
    std::copy(mac.begin(), mac.end(), desc.expectedMac);
    device = manager->createDevice(desc, -1);
    if (device == nullptr) {
        return nullptr;
    }
    manager->addDevice(device);
    if (!pumpUntil([&] { return device->getState() == video::DS_Ready; })) {
        return nullptr;
    }
    return device;
}

bool CameraDeviceFixture::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return voq::waitUntil(
        [&] {
            queue->execute(-1);
            return done();
        },
        timeout);
}

} // namespace testing_support
