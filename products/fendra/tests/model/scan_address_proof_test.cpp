// A network-scan reply only suggests where a project camera is now: anyone on the network can send one with
// any MAC. The address is taken once the peer there has shown the camera's MAC, against simulated cameras and
// scan replies the test makes up.

#include "support/model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace model {
namespace {

using namespace testing_support;

// Scan results the test chooses: one reply, and a scan ends when the test says so.
class MadeUpScan final : public cfg::DeviceDiscoveryManager {
public:
    void startScan(int32_t) override {}
    bool addReportListener(cfg::DiscoveryReportCallback callback, void* context) override {
        listener_ = callback;
        context_ = context;
        return true;
    }
    void removeReportListener(cfg::DiscoveryReportCallback, void*) override { listener_ = nullptr; }
    bool addThumbnailListener(cfg::ThumbnailCallback, void*) override { return true; }
    void removeThumbnailListener(cfg::ThumbnailCallback, void*) override {}
    int32_t getDeviceCount() override { return 1; }
    bool getDevice(int32_t index, cfg::DiscoveredDevice& out) override {
        out = reply;
        return index == 0;
    }
    bool findDevice(const uint8_t mac[6], cfg::DiscoveredDevice& out) override {
        out = reply;
        return std::memcmp(mac, reply.mac, 6) == 0;
    }
    bool removeDevice(const uint8_t*) override { return false; }
    bool findDevicesByAddress(const uint8_t*, utils::Array<cfg::DiscoveredDevice>&) override { return false; }
    cfg::ThumbnailResult requestThumbnail(const uint8_t*, uint16_t, bool) override { return {}; }
    bool locateDevice(const uint8_t*, cfg::LocateCallback, void*) override { return false; }
    void cancelLocate(cfg::LocateCallback, void*) override {}

    void replyAt(const camsim::Mac& mac, const std::string& address) {
        std::memcpy(reply.mac, mac.data(), 6);
        const uint32_t word = ipv4(address);
        std::memcpy(reply.ipv4, &word, 4);
    }
    void endScan() {
        if (listener_ != nullptr) {
            listener_(context_, nullptr, 0, 0);
        }
    }

    cfg::DiscoveredDevice reply{};

private:
    cfg::DiscoveryReportCallback listener_ = nullptr;
    void* context_ = nullptr;
};

// A reply that claims an offline camera's MAC at another project camera's address does not move the camera
// there: the other camera is asked anonymously for its MAC and never receives the first one's log-in. When
// the camera itself answers at a new address, that address is taken.
TEST(ScanAddressProof, OnlyAPeerThatShowsTheCamerasMacGivesItItsNewAddress) {
    MadeUpScan scan; // outlives the project's manager, which listens to it
    Project project;
    project.manager.reset();
    project.services.discovery = &scan;
    project.manager = std::make_unique<DeviceConnectionManager>(&project, project.services, nullptr);
    project.manager->setPeriodicChecks(7, false);

    camsim::CameraOptions first = cameraOptions(120);
    first.servicePassword = "first-secret";
    camsim::CameraOptions second = cameraOptions(121);
    second.servicePassword = "second-secret";
    auto cameraA = testing_support::voq::startCamera(first);
    auto cameraB = testing_support::voq::startCamera(second);
    ASSERT_TRUE(cameraA && cameraB);
    DeviceData* a = project.addDevice(*cameraA, "Gate", "first-secret");
    DeviceData* b = project.addDevice(*cameraB, "Yard", "second-secret");
    for (DeviceData* device : {a, b}) {
        project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
        ASSERT_TRUE(project.pumpUntil([&] {
            return (device->getReachability() & RB_Voq) != 0 &&
                   device->getWorkflow(WF_CheckReachability) == nullptr;
        }));
    }
    const int namedLoginsAtB = cameraB->namedLoginCount();
    const auto anonymousAt = [](const camsim::Camera& camera) {
        return camera.loginCount() - camera.namedLoginCount();
    };
    const int anonymousAtB = anonymousAt(*cameraB);

    cameraA->stop();
    scan.replyAt(first.mac, cameraB->address());
    scan.endScan();
    EXPECT_NE(a->getIpAddress(DCV_RetrievedValue), ipv4(cameraB->address())) << "only a suggestion";
    ASSERT_TRUE(project.pumpUntil([&] { return anonymousAt(*cameraB) > anonymousAtB; }))
        << "the suggested address is asked for its MAC";
    ASSERT_TRUE(project.pumpUntil([&] { return !project.manager->isProvingAddress(a); }));
    project.manager->checkReachability(a, DeviceConnectionManager::ChannelVoq, 4);
    ASSERT_TRUE(project.pumpUntil([&] { return a->getWorkflow(WF_CheckReachability) == nullptr; }));
    EXPECT_NE(a->getIpAddress(DCV_RetrievedValue), ipv4(cameraB->address()));
    EXPECT_EQ(a->getConnectionAddress(), ipv4(first.address));
    EXPECT_EQ(cameraB->namedLoginCount(), namedLoginsAtB) << "the other camera got no log-in";

    // The camera comes back at another address.
    camsim::CameraOptions moved = cameraOptions(122);
    moved.mac = first.mac;
    moved.servicePassword = "first-secret";
    auto cameraA2 = testing_support::voq::startCamera(moved);
    ASSERT_TRUE(cameraA2);
    scan.replyAt(first.mac, cameraA2->address());
    scan.endScan();
    ASSERT_TRUE(
        project.pumpUntil([&] { return a->getIpAddress(DCV_RetrievedValue) == ipv4(moved.address); }));
    ASSERT_TRUE(project.pumpUntil([&] { return (a->getReachability() & RB_Voq) != 0; }))
        << "checked at once at its new address";
    EXPECT_EQ(cameraB->namedLoginCount(), namedLoginsAtB);
}

} // namespace
} // namespace model
