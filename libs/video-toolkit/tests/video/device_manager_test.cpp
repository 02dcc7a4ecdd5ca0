// Devices and the device manager against simulated cameras: log-in levels, gathering, reboots, identity and
// firmware checks, reconnection, relays and events.

#include "support/device_fixture.h"
#include "video/device_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace video {
namespace {

using namespace testing_support;

constexpr uint32_t kBootStateRead = 0x09E30830;
constexpr uint32_t kCapabilitiesRead = 0x0B600C30;
constexpr uint32_t kMacRead = 0x00BC0C30;

std::u16string nameOf(const Device* device) {
    return device->getName();
}

TEST(DeviceManager, LogsInAtEachLevelAndPublishesWhatItGathered) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(20));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    struct Case {
        const char* user;
        const char* password;
        DeviceState state;
        uint32_t permitted;
    };
    const Case cases[] = {
        {"service", "service-pw", DS_Ready, 0x001F011F},
        {"user", "user-pw", DS_Ready, 0x000B011F},
        {"live", "live-pw", DS_Ready, 0x00000103},
        {"service", "wrong", DS_Unauthorized, 0},
    };
    for (const Case& c : cases) {
        auto d = describe(*camera, c.user, c.password);
        Device* device = f.add(*d);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(f.waitForState(device, c.state)) << c.user << " state " << device->getState();
        if (c.state == DS_Ready) {
            DeviceInfo info;
            ASSERT_TRUE(device->copyDeviceInfo(info));
            EXPECT_EQ(info.firmwareVersion, camera->options().firmwareVersion);
            EXPECT_EQ(info.deviceType, camera->options().deviceType);
            EXPECT_EQ(info.capabilities.kind, kDeviceKindCamera);
            EXPECT_EQ(info.capabilities.encoderWidth, 320);
            EXPECT_EQ(info.capabilities.maxHeight, 240);
            EXPECT_EQ(info.mac[5], camera->mac()[5]);
            EXPECT_EQ(nameOf(device), u"Camera 1");
            EXPECT_TRUE(device->isFeatureEnabled(c.permitted)) << c.user;
            if ((~c.permitted & 0x001F011F) != 0) {
                EXPECT_FALSE(device->isFeatureEnabled(~c.permitted & 0x001F011F)) << c.user;
            }
            EXPECT_TRUE(device->isRelayStateKnown());
        } else {
            DeviceInfo info;
            EXPECT_FALSE(device->copyDeviceInfo(info));
        }
        f.manager->removeDevice(device, false);
    }
    EXPECT_EQ(f.log.count(DE_DeviceAdded), 4);
    EXPECT_EQ(f.log.count(DE_DeviceRemoved), 4);
}

TEST(DeviceManager, SameIdTwiceIsRefusedOnceListed) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(21));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    auto d = describe(*camera, "service", "service-pw");
    Device* first = f.manager->createDevice(d->desc, -1);
    Device* second = f.manager->createDevice(d->desc, -1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr) << "neither is listed yet";
    f.manager->addDevice(first);
    EXPECT_EQ(f.manager->createDevice(d->desc, -1), nullptr);
    f.manager->addDevice(second); // a caller's mistake the manager survives: both are listed
    EXPECT_EQ(f.manager->getDeviceCount(), 2u);
}

TEST(DeviceManager, BootingCameraIsAskedAgainWithBackOffUntilReady) {
    camsim::CameraOptions o = deviceCameraOptions(22);
    o.bootReadsUntilReady = 3;
    auto camera = testing_support::voq::startCamera(o);
    ASSERT_TRUE(camera);
    camera->reboot();
    ASSERT_TRUE(camera->waitUntilUp(10s));
    ManagerFixture f;
    Device* device = f.add(*describe(*camera, "service", "service-pw"));
    ASSERT_TRUE(f.waitForState(device, DS_Ready));
    EXPECT_EQ(camera->requestCount(kBootStateRead), 4) << "50, 66, 83, then 100";
}

TEST(DeviceManager, CameraDroppingDuringGatheringIsReconnectedAndGatheredAgain) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(23));
    ASSERT_TRUE(camera);
    camera->injectFault({camsim::FaultKind::DropConnection, kBootStateRead, 1});
    ManagerFixture f;
    f.manager->setReconnectPeriod(200);
    Device* device = f.add(*describe(*camera, "service", "service-pw"));
    ASSERT_TRUE(f.waitForState(device, DS_Lost));
    ASSERT_TRUE(f.waitForState(device, DS_Ready, 30000ms)) << "the reconnect pass runs every 200 ms";
    EXPECT_EQ(camera->requestCount(kBootStateRead), 2);
    EXPECT_EQ(camera->requestCount(kCapabilitiesRead), 1);
    EXPECT_GE(f.log.count(DE_StateChanged), 4);
}

TEST(DeviceManager, IdentityAndFirmwareChecks) {
    struct Case {
        int host;
        uint32_t firmware;
        bool wrongMac;
        DeviceState state;
    };
    const Case cases[] = {
        {24, 0x053B0000, false, DS_FirmwareTooOld},
        {25, 0x053C0000, false, DS_Ready},
        {26, 0x060A0000, true, DS_IdentityMismatch},
    };
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    ManagerFixture f;
    f.manager->setIdentityCheckMode(1);
    std::vector<Device*> devices;
    for (const Case& c : cases) {
        camsim::CameraOptions o = deviceCameraOptions(c.host);
        o.firmwareVersion = c.firmware;
        cameras.push_back(testing_support::voq::startCamera(o));
        ASSERT_TRUE(cameras.back());
        auto d = describe(*cameras.back(), "service", "service-pw");
        if (c.wrongMac) {
            d->desc.expectedMac[0] = 0x42;
        }
        devices.push_back(f.add(*d));
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_TRUE(f.waitForState(devices[i], cases[i].state)) << i << " is in " << devices[i]->getState();
    }
    uint8_t mac[6];
    devices[2]->getMacAddress(mac);
    EXPECT_EQ(mac[0], 0x42) << "an unpublished MAC leaves the expected one";
    EXPECT_EQ(f.manager->findDeviceByMac(cameras[1]->mac().data(), 0), devices[1]);
    EXPECT_EQ(f.manager->findDeviceByMac(cameras[1]->mac().data(), 2), nullptr);
}

TEST(DeviceManager, FailedCapabilityReadFallsBackToTypeDefaults) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(27));
    ASSERT_TRUE(camera);
    camera->injectFault({camsim::FaultKind::ErrorResult, kCapabilitiesRead, -1, {}, 0x40});
    camera->injectFault({camsim::FaultKind::ErrorResult, kMacRead, -1, {}, 0xC0});
    ManagerFixture f;
    Device* device = f.add(*describe(*camera, "service", "service-pw"));
    ASSERT_TRUE(f.waitForState(device, DS_Ready));
    DeviceInfo info;
    ASSERT_TRUE(device->copyDeviceInfo(info));
    EXPECT_EQ(info.capabilities.kind, kDeviceKindCamera) << "type 42 is a camera";
    EXPECT_EQ(info.capabilities.lineCount, 1);
    EXPECT_EQ(info.capabilities.maxWidth, 0) << "only the camera's own list gives the picture size";
    EXPECT_EQ(info.mac[5], camera->mac()[5]) << "a busy MAC read leaves the expected MAC";
}

TEST(DeviceManager, RelayWritesAndMessagesAndBatchedEvents) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(28));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    Device* device = f.add(*describe(*camera, "service", "service-pw"));
    ASSERT_TRUE(f.waitForState(device, DS_Ready));
    EXPECT_FALSE(device->isRelayOn());
    device->setRelay(true);
    ASSERT_TRUE(f.queue.pumpUntil([&] {
        for (const auto& w : camera->writes()) {
            if (w.code == 0x01C10031 && w.numeric == 1 && w.payload == camsim::Bytes{1}) {
                return true;
            }
        }
        return false;
    }));
    const size_t before = f.log.batchSizes.size();
    for (int i = 0; i < 10; ++i) {
        camera->pushMessage(0x01C10030, {static_cast<uint8_t>(i % 2)});
    }
    camera->pushMessage(0x08070C30, {0x80, 0x00});
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_AnalyticsAlarm) == 1; }));
    // The camera also announces the change that setRelay made, before the pushed messages.
    EXPECT_GE(f.log.count(DE_RelayState), 10);
    EXPECT_LE(f.log.count(DE_RelayState), 11);
    EXPECT_LT(f.log.batchSizes.size() - before, 11u) << "events between two dispatches arrive together";
    EXPECT_EQ(f.log.last(DE_AnalyticsAlarm)->alarmActive, 1);
    EXPECT_TRUE(device->isRelayOn()) << "the last message said on";
}

TEST(DeviceManager, NewCredentialsRestartTheDevice) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(29));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    Device* device = f.add(*describe(*camera, "service", "not-it"));
    ASSERT_TRUE(f.waitForState(device, DS_Unauthorized));
    device->setCredentials("service", "service-pw");
    ASSERT_TRUE(f.waitForState(device, DS_Ready));
    EXPECT_STREQ(device->getPassword(), "service-pw");
}

} // namespace
} // namespace video

namespace video {
namespace {

using namespace testing_support;

TEST(DeviceManagerAccess, ModesSetTimeOutsAndExpiredAccessIsReportedOnResume) {
    ManagerFixture f;
    struct Case {
        uint32_t mode;
        uint32_t connect;
        uint32_t request;
    };
    const Case cases[] = {{1, 10000, 30000}, {0, 3000, 3000}, {2, 3000, 3000}};
    for (const Case& c : cases) {
        f.manager->setAccessMode(c.mode);
        EXPECT_EQ(voqplus::VoqClient::getConnectTimeout(), c.connect) << c.mode;
        EXPECT_EQ(voqplus::VoqClient::getDefaultTimeout(), c.request) << c.mode;
    }
    f.manager->setAccessMode(0);

    // Nothing listens at these addresses: the devices stay lost, which does not matter here.
    NetworkAccess forever;
    forever.init();
    net::parseIPv4Address(testing_support::voq::loopbackAddress(250).c_str(), forever.ipv4,
                          net::kIPv4HostAddress);
    forever.httpPort = 9;
    NetworkAccess shortLived = forever;
    shortLived.localAccessValidity = 5 * sys::kTime64Rate; // ends within the 10 s margin
    DeviceDesc a;
    sys::generateUUID(&a.deviceId);
    a.networkAccess = &forever;
    DeviceDesc b = a;
    sys::generateUUID(&b.deviceId);
    b.networkAccess = &shortLived;
    Device* keeps = f.manager->createDevice(a, -1);
    Device* expires = f.manager->createDevice(b, -1);
    f.manager->addDevice(keeps);
    f.manager->addDevice(expires);

    f.manager->suspend();
    f.manager->resume();
    EXPECT_TRUE(f.manager->hasExpiredAccess());
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_AccessExpired) == 1; }));
    EXPECT_EQ(f.log.last(DE_AccessExpired)->device, expires);
    f.manager->removeAllDevices(false);
    EXPECT_EQ(f.manager->getDeviceCount(), 0u);
}

} // namespace
} // namespace video

namespace video {
namespace {

using namespace testing_support;

// A camera recorded by a recorder is served and switched through the recorder while it cannot be reached.
TEST(DeviceManagerRecorder, ServesAndSwitchesItsCamerasWhileTheyAreLost) {
    camsim::CameraOptions o = deviceCameraOptions(60);
    o.capabilityKind = 4;
    o.firmwareVersion = 0x03400000; // 3.64
    auto recorderCamera = testing_support::voq::startCamera(o);
    ASSERT_TRUE(recorderCamera);
    ManagerFixture f;
    auto r = describe(*recorderCamera, "service", "service-pw");
    r->desc.kind = kDeviceKindRecorder;
    Device* recorder = f.add(*r);
    ASSERT_TRUE(f.waitForState(recorder, DS_Ready));
    char text[256];
    ASSERT_TRUE(recorder->buildSettingsUrl(text, sizeof text, false));
    EXPECT_NE(std::string(text).find(":" + std::to_string(recorderCamera->httpPort()) + "/configurationsite"),
              std::string::npos)
        << text;

    NetworkAccess gone;
    gone.init();
    net::parseIPv4Address(testing_support::voq::loopbackAddress(251).c_str(), gone.ipv4,
                          net::kIPv4HostAddress);
    gone.httpPort = 9;
    DeviceDesc managed;
    sys::generateUUID(&managed.deviceId);
    managed.networkAccess = &gone;
    managed.line = 1;
    managed.managementInfo.type = DeviceManagementInfo::MST_Qtn;
    managed.managementInfo.cameraNumber = 2;
    const uint8_t idBytes[4] = {0xAA, 0xBB, 0xCC, 0xDD}; // as the recorder stores it
    std::memcpy(&managed.managementInfo.cameraId, idBytes, 4);
    managed.managementInfo.cameraUid[0] = 0x1122334455667788u;
    managed.managementInfo.cameraUid[1] = 0xAABBCCDDu;
    managed.managementInfo.managingDevice = recorder;
    Device* camera = f.manager->createDevice(managed, -1);
    f.manager->addDevice(camera);
    ASSERT_TRUE(f.waitForState(camera, DS_Lost));

    net::IPAddress address;
    ASSERT_TRUE(camera->buildSnapshotUrl(&address, text, sizeof text, true));
    EXPECT_STREQ(text, "/snap.jpg?JpegCam=2&JpegSize=x540");
    EXPECT_EQ(recorderCamera->address(), address.hostname);
    Device* source = nullptr;
    EXPECT_EQ(camera->getVideoSource(&source), kVideoSourceManaging);
    EXPECT_EQ(source, recorder);
    EXPECT_TRUE(camera->buildReplaySnapshotUrl(nullptr, text, sizeof text, false));
    EXPECT_STREQ(text, "/replay.jpg");

    camera->setRelay(true);
    ASSERT_TRUE(f.queue.pumpUntil([&] {
        for (const auto& w : recorderCamera->writes()) {
            if (w.code == 0xD0990C31 && w.payload.size() == 20 && w.payload[17] == 1) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_FALSE(camera->isRelayStateKnown());
    recorder->reconnect(false); // the next gathering reads the recorder's relay table
    ASSERT_TRUE(f.waitForState(recorder, DS_Ready, 30000ms));
    ASSERT_TRUE(f.queue.pumpUntil([&] { return camera->isRelayOn(); }));
    EXPECT_GE(f.log.count(DE_RelayState), 1);
}

} // namespace
} // namespace video
