// A project camera whose address is taken by another camera, as DHCP servers and installers do it: the other
// camera answers with the same service password, so only its MAC address tells it apart. Nothing of it may
// end up in the project camera's record, and nothing of the project camera may be written to it.

#include "model/device_status.h"
#include "support/model_fixture.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace model {
namespace {

using namespace testing_support;

class AnotherCameraAtTheAddress : public ::testing::Test {
protected:
    // The camera of `host`'s address with its own MAC address `macHost`.
    static camsim::CameraOptions cameraAt(int host, int macHost) {
        camsim::CameraOptions options = cameraOptions(host);
        options.mac[5] = static_cast<uint8_t>(macHost);
        return options;
    }

    // Checks the device over VOQ+ and waits until the check and any read it started have ended.
    bool checkAgain(DeviceData* device) {
        project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 4);
        return project.pumpUntil([&] {
            return device->getWorkflow(WF_CheckReachability) == nullptr &&
                   device->getWorkflow(WF_GetConfiguration) == nullptr;
        });
    }

    static bool idle(const DeviceData* device) {
        for (uint32_t slot = 0; slot < WorkflowCount; ++slot) {
            if (device->getWorkflow(slot) != nullptr) {
                return false;
            }
        }
        return true;
    }

    static bool macIs(const DeviceData* device, uint32_t layer, const camsim::Camera& camera) {
        return std::memcmp(device->getMacAddress(layer), camera.mac().data(), 6) == 0;
    }

    // A write found another camera at the device's address: it ended without a write reaching it, with the
    // device marked and the refusal told as a failed write.
    void expectRefusedWithoutWriting(DeviceData* device, const camsim::Camera& other,
                                     const std::u16string& name, size_t told) {
        ASSERT_TRUE(project.pumpUntil([&] {
            return idle(device) && !device->hasStateFlags(SF_WriteInProgress) &&
                   !device->hasStateFlags(SF_Rebooting) && !project.manager->hasRebootCountdown(device);
        })) << "flags "
            << device->getStateFlags();
        EXPECT_TRUE(other.writes().empty()) << other.writes().size() << " writes reached the other camera";
        EXPECT_EQ(other.rebootCount(), 0);
        EXPECT_EQ(cameraNameOf(other), name);
        EXPECT_TRUE(device->hasStateFlags(SF_MacMismatch));
        EXPECT_EQ(device->getReachability() & RB_Voq, 0u);
        ASSERT_GT(project.notifications.size(), told) << "the refused write is told";
        EXPECT_EQ(project.notifications.back().first,
                  ui::localized(ui::TextId::AmbiguousNetworkConfiguration));
        EXPECT_EQ(project.notifications.back().second, 4);
    }

    Project project;
};

// The camera is replaced by a new one of the same model at the same address.
TEST_F(AnotherCameraAtTheAddress, IsToldAndNeitherReadNorWrittenAsTheProjectCamera) {
    auto first = voq::startCamera(cameraAt(81, 81));
    ASSERT_TRUE(first);
    DeviceData* device = project.addDevice(*first, "Lobby", "service-pw");
    project.selected = device;
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.waitUntilRead(device));
    ASSERT_TRUE(
        project.pumpUntil([&] { return device->getConnectionState() != EDeviceConnectionState::Attached; }));
    first->stop();

    auto second = voq::startCamera(cameraAt(81, 82));
    ASSERT_TRUE(second);
    device->setStateFlags(SF_TakeSettingsFromCamera, true); // the installer takes the camera's settings
    ASSERT_TRUE(checkAgain(device));
    device->setStateFlags(SF_TakeSettingsFromCamera, false);
    EXPECT_TRUE(macIs(device, DCV_StoredValue, *first)) << "the project keeps its camera";
    EXPECT_TRUE(device->hasStateFlags(SF_MacMismatch));
    EXPECT_EQ(device->getReachability() & RB_Voq, 0u) << "the project camera does not answer at its address";
    EXPECT_TRUE(macIs(device, DCV_RetrievedValue, *first)) << "the other camera's read is not the project's";
    EXPECT_EQ(device->getStatus().first, kStatusAmbiguousAddress);

    // The installer writes the project's settings: they must not reach the other camera.
    const std::u16string renamed = u"Renamed";
    device->setCameraName(renamed.c_str(), DCV_StoredValue | DCV_WorkingValue);
    const std::u16string name = cameraNameOf(*second);
    second->clearWrites();
    const size_t told = project.notifications.size();
    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return !device->hasStateFlags(SF_WriteInProgress); }));
    ASSERT_TRUE(project.pumpUntil([&] { return idle(device); }));
    EXPECT_TRUE(second->writes().empty());
    EXPECT_EQ(cameraNameOf(*second), name);
    ASSERT_GT(project.notifications.size(), told) << "the refused write is told";
    EXPECT_EQ(project.notifications.back().second, 4);
}

// Two project cameras swap their addresses.
TEST_F(AnotherCameraAtTheAddress, SwappedCamerasKeepTheirOwnRecords) {
    auto a = voq::startCamera(cameraAt(83, 83));
    auto b = voq::startCamera(cameraAt(84, 84));
    ASSERT_TRUE(a && b);
    DeviceData* deviceA = project.addDevice(*a, "Door", "service-pw");
    DeviceData* deviceB = project.addDevice(*b, "Yard", "service-pw");
    for (DeviceData* device : {deviceA, deviceB}) {
        project.selected = device;
        project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
        ASSERT_TRUE(project.waitUntilRead(device));
    }
    a->stop();
    b->stop();
    auto movedA = voq::startCamera(cameraAt(84, 83));
    auto movedB = voq::startCamera(cameraAt(83, 84));
    ASSERT_TRUE(movedA && movedB);

    for (DeviceData* device : {deviceA, deviceB}) {
        project.selected = device;
        ASSERT_TRUE(checkAgain(device));
        EXPECT_TRUE(device->hasStateFlags(SF_MacMismatch));
        EXPECT_EQ(device->getReachability() & RB_Voq, 0u);
    }
    EXPECT_TRUE(macIs(deviceA, DCV_RetrievedValue, *a));
    EXPECT_TRUE(macIs(deviceB, DCV_RetrievedValue, *b));

    // The network scan finds each camera at its new address; there it shows its own MAC and is taken.
    project.manager->checkReachability(deviceA, DeviceConnectionManager::ChannelScan, 2);
    ASSERT_TRUE(project.pumpUntil([&] {
        return !deviceA->hasStateFlags(SF_MacMismatch) && !deviceB->hasStateFlags(SF_MacMismatch) &&
               (deviceA->getReachability() & RB_Voq) != 0 && (deviceB->getReachability() & RB_Voq) != 0;
    })) << "A "
        << deviceA->getReachability() << " B " << deviceB->getReachability();
    EXPECT_EQ(deviceA->getIpAddress(DCV_RetrievedValue), ipv4(movedA->address()));
    EXPECT_EQ(deviceB->getIpAddress(DCV_RetrievedValue), ipv4(movedB->address()));
    EXPECT_TRUE(macIs(deviceA, DCV_RetrievedValue, *a));
    EXPECT_TRUE(macIs(deviceB, DCV_RetrievedValue, *b));
}

// Two cameras swap their addresses after the last check: each write of the first one's settings finds the
// second camera at its address and writes nothing to it.
TEST_F(AnotherCameraAtTheAddress, SwappedSinceTheCheckGetNothingWrittenOfTheOther) {
    struct Case {
        const char* name;
        std::function<void(DeviceConnectionManager&, DeviceData*)> write;
    };
    const Case cases[] = {
        {"configuration", [](DeviceConnectionManager& m, DeviceData* d) { m.writeConfiguration(d, 0); }},
        {"network settings", [](DeviceConnectionManager& m, DeviceData* d) { m.applyNetworkSettings(d); }},
        {"address", [](DeviceConnectionManager& m, DeviceData* d) { m.changeIpAddress(d); }},
        {"clock", [](DeviceConnectionManager& m, DeviceData* d) { m.syncClientTime(d); }},
        {"reboot", [](DeviceConnectionManager& m, DeviceData* d) { m.rebootDevice(d, true); }},
    };
    int host = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int hostA = host++;
        const int hostB = host++;
        auto a = voq::startCamera(cameraAt(hostA, hostA));
        auto b = voq::startCamera(cameraAt(hostB, hostB));
        ASSERT_TRUE(a && b);
        DeviceData* deviceA = project.addDevice(*a, "Door", "service-pw");
        project.selected = deviceA;
        project.manager->checkReachability(deviceA, DeviceConnectionManager::ChannelVoq, 0);
        ASSERT_TRUE(project.waitUntilRead(deviceA));
        ASSERT_NE(deviceA->getReachability() & RB_Voq, 0u);
        a->stop();
        b->stop();
        auto movedB = voq::startCamera(cameraAt(hostA, hostB));
        ASSERT_TRUE(movedB);

        deviceA->setCameraName(u"Renamed", DCV_StoredValue | DCV_WorkingValue);
        const std::u16string name = cameraNameOf(*movedB);
        const size_t told = project.notifications.size();
        project.tick = 100;
        c.write(*project.manager, deviceA);
        expectRefusedWithoutWriting(deviceA, *movedB, name, told);
        EXPECT_TRUE(macIs(deviceA, DCV_StoredValue, *a)) << "the project keeps its camera";
    }
}

// The device is written through the network scan and rebooted; during the wait another camera takes its
// address. The wait finds that camera and the write is not started again on it.
TEST_F(AnotherCameraAtTheAddress, AnotherCameraAnsweringTheRebootWaitGetsNothingWritten) {
    auto first = voq::startCamera(cameraAt(85, 85));
    ASSERT_TRUE(first);
    DeviceData* device = project.addDevice(*first, "Gate", "service-pw");
    project.selected = device;
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.waitUntilRead(device));
    first->stop();
    device->setReachability(RB_Voq, false); // the device is written through the network scan
    auto other = voq::startCamera(cameraAt(85, 86));
    ASSERT_TRUE(other);

    device->setCameraName(u"Renamed", DCV_StoredValue | DCV_WorkingValue);
    const std::u16string name = cameraNameOf(*other);
    const size_t told = project.notifications.size();
    project.tick = 100;
    project.manager->writeConfiguration(device, 0);
    EXPECT_TRUE(device->hasStateFlags(SF_Rebooting));
    expectRefusedWithoutWriting(device, *other, name, told);
    EXPECT_TRUE(macIs(device, DCV_StoredValue, *first));
}

} // namespace
} // namespace model
