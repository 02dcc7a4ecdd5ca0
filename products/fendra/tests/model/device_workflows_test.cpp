// The camera workflows end to end against simulated cameras: a new camera gets its password, name, network
// settings and time, reboots midway and is found again; several cameras at once; a camera that drops out
// and comes back; changes made on the camera meanwhile.

#include "model/device_status.h"
#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace model {
namespace {

using namespace testing_support;

constexpr uint32_t kForceTimeWrite = 0x0A0F0C31;
constexpr uint32_t kDstTableWrite = 0x09870C31;

class Workflows : public ::testing::Test {
protected:
    Project project;
};

TEST_F(Workflows, NewCameraGetsPasswordNameNetworkAndTimeThroughAReboot) {
    camsim::CameraOptions options = cameraOptions(61);
    options.servicePassword.clear(); // a new camera waits for its initial service password
    options.userPassword.clear();
    options.livePassword.clear();
    options.firmwareVersion = 0x063C0010;
    options.bootReadsUntilReady = 2;
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->waitsForInitialPassword());

    DeviceData* device = project.addDevice(*camera, "Lobby", "Secret-Pw1");
    project.selected = device;
    device->setPassword(1, "User-Pw1", DCV_StoredValue | DCV_WorkingValue);
    device->setConfigurationPending(true);
    device->setLoginPassword("", false);
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.waitUntilRead(device));
    EXPECT_TRUE(device->hasStateFlags(SF_InitialPasswordPending));
    EXPECT_EQ(device->getFirmwareVersion(), 0x063C0010u);

    // The project moves the camera to another address.
    const std::string moved = testing_support::voq::loopbackAddress(62);
    device->setIpAddress(ipv4(moved), DCV_StoredValue | DCV_WorkingValue);
    project.tick = 100; // the manager's clock runs the reboot countdown
    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return camera->rebootCount() >= 1; }));
    ASSERT_TRUE(project.pumpUntil([&] {
        return !device->hasStateFlags(SF_Rebooting) && !device->hasStateFlags(SF_WriteInProgress) &&
               device->getWorkflow(WF_WaitingForDeviceAfterReboot) == nullptr;
    }));
    EXPECT_FALSE(camera->waitsForInitialPassword());
    EXPECT_EQ(camera->address(), moved);
    const std::vector<uint8_t> lobby = {0, 'L', 0, 'o', 0, 'b', 0, 'b', 0, 'y', 0, 0};
    EXPECT_EQ(camera->config(0x0024).value_or(std::vector<uint8_t>{}), lobby) << "the unit name, in UTF-16";
    EXPECT_GE(camera->requestCount(kForceTimeWrite), 1);
    EXPECT_GE(camera->requestCount(kDstTableWrite), 1);
    EXPECT_STREQ(device->getLoginPassword(), "Secret-Pw1");
    ASSERT_FALSE(project.notifications.empty());
    EXPECT_EQ(project.notifications.back().second, 1) << "the clock was set";

    // Picked up again at its new address with the project's configuration.
    ASSERT_TRUE(project.pumpUntil([&] { return !project.manager->hasRebootCountdown(device); }));
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 4);
    ASSERT_TRUE(project.waitUntilRead(device));
    ASSERT_TRUE(project.pumpUntil([&] {
        return device->getConnectionState() == model::EDeviceConnectionState::CameraAgrees;
    })) << device->getConnectionState()
        << " mismatch " << device->getMismatch();
    EXPECT_EQ(device->getStatus().first, kStatusOpenImageSettings);
    EXPECT_STREQ(device->getPassword(DCV_RetrievedValue, 1), "User-Pw1");
}

TEST_F(Workflows, SeveralCamerasAtOnceAndOneDropsOutAndComesBack) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<DeviceData*> devices;
    for (int host = 70; host < 74; ++host) {
        cameras.push_back(testing_support::voq::startCamera(cameraOptions(host)));
        ASSERT_TRUE(cameras.back());
        devices.push_back(project.addDevice(*cameras.back(), "Cam", "service-pw"));
    }
    for (DeviceData* device : devices) {
        project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    }
    ASSERT_TRUE(project.pumpUntil([&] {
        for (DeviceData* d : devices) {
            if ((d->getReachability() & RB_Voq) == 0 || d->getWorkflow(WF_CheckReachability) != nullptr) {
                return false;
            }
        }
        return true;
    }));
    cameras[1]->stop();
    // The periodic VOQ+ check, driven by the manager's own clock.
    project.manager->setPeriodicChecks(DeviceConnectionManager::CheckVoq, true);
    project.advance(10000);
    ASSERT_TRUE(project.pumpUntil([&] { return (devices[1]->getReachability() & RB_Voq) == 0; }));
    EXPECT_NE(devices[0]->getReachability() & RB_Voq, 0u);
    ASSERT_TRUE(cameras[1]->start());
    ASSERT_TRUE(project.pumpUntil([&] {
        if (devices[1]->getWorkflow(WF_CheckReachability) == nullptr) {
            project.advance(10000);
        }
        return (devices[1]->getReachability() & RB_Voq) != 0;
    }));
}

TEST_F(Workflows, ChangesOnTheCameraShowAsMismatchUntilWritten) {
    auto camera = testing_support::voq::startCamera(cameraOptions(75));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "camsim", "service-pw");
    project.selected = device;
    device->setPassword(1, "user-pw", DCV_StoredValue | DCV_WorkingValue);
    device->setPassword(2, "live-pw", DCV_StoredValue | DCV_WorkingValue);
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.waitUntilRead(device));
    project.manager->tryAuthentication(device, 0, true);
    project.manager->tryAuthentication(device, 1, true);
    project.manager->tryAuthentication(device, 2, true);
    ASSERT_TRUE(project.pumpUntil([&] {
        return device->getConnectionState() == model::EDeviceConnectionState::CameraAgrees;
    })) << device->getConnectionState()
        << " mismatch " << device->getMismatch();

    // Someone renames the camera on site; the project keeps its own name.
    const std::u16string other = u"Renamed";
    std::vector<uint8_t> name;
    for (char16_t c : other) {
        name.push_back(static_cast<uint8_t>(c >> 8));
        name.push_back(static_cast<uint8_t>(c));
    }
    name.insert(name.end(), {0, 0});
    camera->setConfig(0x0024, name);
    project.manager->readConfiguration(device);
    ASSERT_TRUE(project.pumpUntil(
        [&] { return device->getConnectionState() == model::EDeviceConnectionState::CameraDiffers; }));
    EXPECT_EQ(device->getMismatch(), uint32_t{CameraName});
    EXPECT_EQ(device->getStatus().first, kStatusWriteConfiguration);

    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return !device->hasStateFlags(SF_WriteInProgress); }));
    project.manager->readConfiguration(device);
    ASSERT_TRUE(project.pumpUntil(
        [&] { return device->getConnectionState() == model::EDeviceConnectionState::CameraAgrees; }));
}

} // namespace
} // namespace model

namespace model {
namespace {

TEST(WorkflowFailures, RefusedInitialPasswordEndsTheWriteAndItsMark) {
    testing_support::Project project;
    camsim::CameraOptions options = testing_support::cameraOptions(76);
    options.servicePassword.clear();
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "Secret-Pw1");
    device->setLoginPassword("", false);
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.pumpUntil([&] {
        return (device->getReachability() & RB_Voq) != 0 &&
               device->getWorkflow(WF_CheckReachability) == nullptr;
    }));
    camsim::Fault refuse;
    refuse.kind = camsim::FaultKind::ErrorResult;
    refuse.code = 0x028B0C31; // the password write as the camera receives it: a verifier
    refuse.result = 0x70;
    camera->injectFault(refuse);
    project.manager->writeConfiguration(device, 0);
    EXPECT_TRUE(device->hasStateFlags(SF_WriteInProgress));
    ASSERT_TRUE(project.pumpUntil([&] { return device->getWorkflow(WF_ChangeInitialPassword) == nullptr; }));
    EXPECT_FALSE(device->hasStateFlags(SF_WriteInProgress)) << "the stopped write does not stay marked";
    EXPECT_TRUE(camera->waitsForInitialPassword());
    EXPECT_EQ(device->getWorkflow(WF_WriteConfigurationPart1), nullptr) << "no follow-up after a refusal";
}

// A registration is followed every 2 s of the manager's clock until the camera tells its end; a status read
// sent before the registration was handed over, answered late, does not end it early.
TEST(RelvanePolling, ARegistrationIsFollowedUntilItEndsWhateverAnEarlierReadTells) {
    constexpr uint32_t kKldStatusRead = 0x0C730C30;
    testing_support::Project project;
    camsim::CameraOptions options = testing_support::cameraOptions(87);
    options.firmwareVersion = 0x063C0000;
    options.relvane.mode = 1;
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", options.servicePassword.c_str());
    project.manager->setPeriodicChecks(7, false);
    project.selected = device;
    project.manager->setSelectedDeviceClient(device);
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.waitUntilRead(device));
    const auto statusRead = [&] { return device->getWorkflow(WF_GetRelvaneStatus) == nullptr; };
    ASSERT_TRUE(project.pumpUntil(
        [&] { return statusRead() && device->getRelvaneRegistration().registrationStatus == 2; }));

    // The earlier read is answered only after the registration has been handed over.
    camsim::Fault late;
    late.kind = camsim::FaultKind::Late;
    late.code = kKldStatusRead;
    late.count = 1;
    late.delay = std::chrono::milliseconds(15000);
    camera->injectFault(late);
    AppServices* cell = project.manager->getServicesCell();
    const int before = camera->requestCount(kKldStatusRead);
    DeviceConnectionManager::requestRelvaneStatus(cell, device);
    ASSERT_TRUE(project.pumpUntil([&] { return camera->requestCount(kKldStatusRead) > before; }));
    DeviceConnectionManager::commissionKld(cell, device, "installer@example.com", "Wrong#Pass1");
    ASSERT_TRUE(project.pumpUntil(
        [&] { return (device->getRelvaneRegistration().flags & kRelvanePollStatus) != 0; }));
    ASSERT_FALSE(statusRead()) << "the earlier read was answered before the hand-over";
    ASSERT_TRUE(project.pumpUntil(statusRead));
    EXPECT_EQ(device->getRelvaneRegistration().registrationStatus, 2u) << "the state from before";
    EXPECT_NE(device->getRelvaneRegistration().flags & kRelvanePollStatus, 0u) << "still followed";

    // The camera reports the registration running for one read, then refused.
    for (int pass = 0; pass < 10 && (device->getRelvaneRegistration().flags & kRelvanePollStatus) != 0;
         ++pass) {
        project.advance(2001);
        ASSERT_TRUE(project.pumpUntil(statusRead));
    }
    const RelvaneRegistration& record = device->getRelvaneRegistration();
    EXPECT_EQ(record.flags & kRelvanePollStatus, 0u);
    EXPECT_EQ(record.registrationStatus, 2u);
    EXPECT_EQ(record.registrationValue, 229u);
    EXPECT_EQ(camera->relvaneRequestedAccount(), "installer@example.com");

    // Nothing is read any more while the camera stays selected.
    const int reads = camera->requestCount(kKldStatusRead);
    for (int pass = 0; pass < 3; ++pass) {
        project.advance(2001);
        project.queue->execute(-1);
    }
    EXPECT_EQ(device->getWorkflow(WF_GetRelvaneStatus), nullptr);
    EXPECT_EQ(camera->requestCount(kKldStatusRead), reads);
}

} // namespace
} // namespace model
