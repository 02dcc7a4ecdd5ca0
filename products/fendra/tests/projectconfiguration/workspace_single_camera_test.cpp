// The single-camera assistant's workspace over the Wi-Fi connection module on a mock NetworkManager: as it
// first appears it works on the camera whose own access point the computer is joined to, adding it to the
// project (to take its settings from the camera) when it is new; without such a connection nothing is
// selected. Restoring the window finds the same camera again.

#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "support/wifi_module_fixture.h"
#include "support/workspace_support.h"
#include "sys/app_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr char kSingleCameraSsid[] = "Varneth 01-02-03";
constexpr std::uint8_t kSingleCameraMac[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};

class WorkspaceSingleCameraTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1100, 700}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        ASSERT_TRUE(wlan.start());
        wlan.mock.addAccessPoint(wlan.device, "cama", kSingleCameraSsid, "00:40:8C:44:55:66", 80);
        wlan.mock.setPassphrase(kSingleCameraSsid, "the camera's passphrase");
        wlan.mock.setNetworkAddress(kSingleCameraSsid, "127.0.0.2", 8, "127.0.0.1");
        ASSERT_TRUE(wlan.open());
        // The module handed to the workspace as the program hands it.
        world.services.wifiModule = wlan.module.get();
        world.services.appState = &appState;
    }
    void TearDown() override {
        testing_support::fendra::unloadWorkspace(workspace, *root);
        workspace.reset();
        world.services.wifiModule = nullptr;
        wlan.close();
        ManagedViewGoldenTest::TearDown();
    }
    devicemanagement::ConnectionModule_Wifi& module() { return *wlan.module; }
    void joinCamera() {
        ASSERT_EQ(module().connectToCamera(kSingleCameraMac, "the camera's passphrase"),
                  devicemanagement::ConnectionModule_Wifi::kConnecting);
        devicemanagement::ModelWifiLink probe(module());
        ASSERT_TRUE(wlan.until([&] {
            return module().isConnectedToCamera() && probe.getConnectionInfo(true).wlanAddressData[0] != 0;
        }));
    }
    void openAssistant() {
        std::unique_ptr<project::Project> saved = world.saveNewProject({}, project::Project::kAuxiliary);
        ASSERT_NE(saved, nullptr);
        workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
        workspace->showInView(*root, nullptr);
        settleAnimations();
    }

    testing_support::fendra::ModelServices world;
    sys::AppState appState;
    testing_support::fendra::WifiModuleOnMock wlan;
    std::shared_ptr<ProjectWorkspaceController> workspace;
};

TEST_F(WorkspaceSingleCameraTest, WithoutACamerasAccessPointNothingIsSelected) {
    openAssistant();
    EXPECT_EQ(workspace->getModel().getSelectedDevice(), nullptr);
    EXPECT_TRUE(workspace->getModel().activeDevices().empty());
}

TEST_F(WorkspaceSingleCameraTest, TheCameraOfTheJoinedAccessPointIsAddedAndSelectedOnce) {
    joinCamera();
    openAssistant();
    model::ProjectModel& model = workspace->getModel();
    model::DeviceData* device = model.getSelectedDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(model.findDeviceByMac(kSingleCameraMac, model::DCV_StoredValue), device);
    EXPECT_TRUE(device->hasStateFlags(model::SF_TakeSettingsFromCamera));
    EXPECT_EQ(device->wlanAccess().kind, 1u);
    const std::uint8_t gateway[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&device->wlanAccess().address, gateway, 4), 0);
    const std::size_t count = model.activeDevices().size();

    // Back from the minimised window: the same camera, not a second one.
    appState.notifyState(sys::AppLifecycleState::Restored, false);
    EXPECT_EQ(model.getSelectedDevice(), device);
    EXPECT_EQ(model.activeDevices().size(), count);
}

} // namespace
