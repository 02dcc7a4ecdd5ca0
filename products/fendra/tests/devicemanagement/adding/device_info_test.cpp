// The "Camera status" panel: what it shows of a camera read from a simulated camera, the texts of missing
// values, and when its snapshot preview runs (only shown and on screen, never while the camera restarts).

#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/configuration/camera_snapshot_preview_controller.h"
#include "devicemanagement/configuration/camera_snapshot_preview_view.h"

#include "net/http.h"
#include "support/model_fixture.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/run_loop.h"
#include "ui/sheet_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using devicemanagement::DeviceInfoController;

std::u16string deviceInfoTestValue(const DeviceInfoController& panel, DeviceInfoController::Row row) {
    return std::u16string(panel.valueLabel(row)->getText().c_str());
}

class DeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = std::make_unique<testing_support::Project>();
        net::initHTTP(utils::defaultHeap(), &project_->store);
        services_ = project_->services;
        services_.runLoop = &runLoop_;
        parent_ = ui::makeSharedUIView("devinfo-test#UIView", {0, 0}, {341, 700});
        panel_ = std::make_shared<DeviceInfoController>(services_);
        panel_->getView()->setSize({341, 700});
    }
    void TearDown() override {
        if (panel_->getCurrentState() == ui::AS_DidAppear) {
            panel_->hideAndUnload();
        }
        panel_.reset();
        parent_.reset();
        camera_.reset();
        net::shutdownHTTP();
        project_.reset();
    }

    model::DeviceData* addCamera(int host) {
        camera_ = testing_support::voq::startCamera(testing_support::cameraOptions(host));
        EXPECT_NE(camera_, nullptr);
        model::DeviceData* device = project_->addDevice(*camera_, "Gate", "service-pw");
        project_->selected = device;
        project_->manager->checkReachability(device, model::DeviceConnectionManager::ChannelVoq, 0);
        panel_->snapshotPreview()->fetcher().setHttpsPort(camera_->httpsPort());
        return device;
    }

    // A record that was never read from a camera.
    model::DeviceData* addRecord() {
        project_->devices.push_back(std::make_unique<model::DeviceData>(project_.get()));
        return project_->devices.back().get();
    }

    bool pumpUntil(const std::function<bool()>& done) {
        return project_->pumpUntil([&] {
            runLoop_.update(100, 0);
            return done();
        });
    }

    std::unique_ptr<testing_support::Project> project_;
    ui::UIRunLoop runLoop_;
    AppServices services_;
    std::unique_ptr<camsim::Camera> camera_;
    std::shared_ptr<ui::UIView> parent_;
    std::shared_ptr<DeviceInfoController> panel_;
};

TEST_F(DeviceInfoTest, ShowsWhatTheCameraReportedAndItsPicture) {
    model::DeviceData* device = addCamera(171);
    ASSERT_TRUE(project_->waitUntilRead(device));
    ASSERT_TRUE(
        pumpUntil([&] { return !device->getProductName().empty() && device->getFirmwareVersion() != 0; }));
    panel_->showInView(*parent_, nullptr);
    panel_->setShown(true);
    panel_->setDevice(device);
    panel_->deviceDidUpdate();

    const camsim::CameraOptions& options = camera_->options();
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kName), u"camsim");
    const std::string address = camera_->address();
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kIpAddress),
              std::u16string(address.begin(), address.end()));
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kMacAddress), u"00-07-5F-00-00-AB");
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kFirmware),
              DeviceInfoController::formatFirmwareVersion(options.firmwareVersion));
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kTypeNumber), u"SIM-5000-HD");
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kProductFamily), u"SIMCAM 5000");
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kSerialNumber), device->getSerialNumber());
    EXPECT_FALSE(device->getSerialNumber().empty());
    EXPECT_FALSE(panel_->sheet()->isHidden());
    EXPECT_TRUE(panel_->isPreviewBound());
    EXPECT_TRUE(panel_->snapshotPreview()->fetcher().isActive());

    // A restart stops the picture and lets go of the camera, saying that it restarts (it is still the
    // selected camera); the next update after it binds it again.
    device->setStateFlags(model::SF_Rebooting, true);
    panel_->deviceDidUpdate();
    EXPECT_FALSE(panel_->isPreviewBound());
    EXPECT_FALSE(panel_->snapshotPreview()->fetcher().isActive());
    EXPECT_EQ(std::u16string(panel_->snapshotView()->statusLabel().getText().c_str()),
              ui::localized(ui::TextId::TheCameraIsRebooting));
    EXPECT_FALSE(panel_->snapshotView()->placeholder().isHidden());
    device->setStateFlags(model::SF_Rebooting, false);
    panel_->deviceDidUpdate();
    EXPECT_TRUE(panel_->isPreviewBound());
    EXPECT_TRUE(panel_->snapshotPreview()->fetcher().isActive());

    // Hidden, the panel fetches nothing.
    panel_->setShown(false);
    EXPECT_FALSE(panel_->snapshotPreview()->fetcher().isActive());
    EXPECT_TRUE(panel_->getView()->isHidden());
}

TEST_F(DeviceInfoTest, MissingValuesReadNotAvailable) {
    struct Case {
        const std::uint8_t mac[6];
        std::uint32_t firmware;
        const char16_t* macText;
        const char16_t* firmwareText;
    };
    const std::u16string notAvailable = ui::localized(ui::TextId::NotAvailable);
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0, nullptr, u"0.0.00"},
        {{0, 0, 0, 0, 0, 1}, 0x06280050, u"00-00-00-00-00-01", u"6.40.080"},
        {{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}, 0x063C000E, u"AB-CD-EF-01-23-45", u"6.60.014"},
    };
    panel_->showInView(*parent_, nullptr);
    panel_->setShown(true);
    for (const Case& c : cases) {
        model::DeviceData* device = addRecord();
        device->setMacAddress(c.mac, model::DCV_RetrievedValue);
        device->setFirmwareVersion(c.firmware);
        panel_->setDevice(device);
        EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kMacAddress),
                  c.macText != nullptr ? std::u16string(c.macText) : notAvailable);
        EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kFirmware), c.firmwareText);
        for (DeviceInfoController::Row row :
             {DeviceInfoController::kName, DeviceInfoController::kIpAddress,
              DeviceInfoController::kTypeNumber, DeviceInfoController::kProductFamily,
              DeviceInfoController::kSerialNumber}) {
            EXPECT_EQ(deviceInfoTestValue(*panel_, row), notAvailable) << row;
        }
    }
    // A stored name is not what the camera said: still not available.
    model::DeviceData* named = addRecord();
    named->setCameraName(u"Planned", model::DCV_StoredValue | model::DCV_WorkingValue);
    panel_->setDevice(named);
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kName), notAvailable);

    panel_->setDevice(nullptr);
    for (int row = 0; row < DeviceInfoController::kRowCount; ++row) {
        EXPECT_EQ(deviceInfoTestValue(*panel_, static_cast<DeviceInfoController::Row>(row)), u"") << row;
    }
    EXPECT_TRUE(panel_->sheet()->isHidden());
}

TEST_F(DeviceInfoTest, NothingChangesUntilShown) {
    model::DeviceData* device = addRecord();
    device->setCameraName(u"Hall", model::DCV_RetrievedValue);
    panel_->showInView(*parent_, nullptr);
    EXPECT_TRUE(panel_->getView()->isHidden());
    panel_->setDevice(device);
    panel_->deviceDidUpdate();
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kName),
              ui::localized(ui::TextId::NoCameraSelected));
    EXPECT_FALSE(panel_->snapshotPreview()->fetcher().isActive());

    panel_->setShown(true);
    EXPECT_FALSE(panel_->getView()->isHidden());
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kName), u"Hall");

    // Without service access the picture stops but the camera stays bound.
    device->setStateFlags(model::SF_NoServiceAccess, true);
    panel_->deviceDidUpdate();
    EXPECT_FALSE(panel_->snapshotPreview()->fetcher().isActive());
    EXPECT_TRUE(panel_->isPreviewBound());

    // The camera let go of while the panel is hidden (another screen took the selection): its values stay
    // until the panel is shown again, then none are left beside "No camera selected".
    panel_->setShown(false);
    panel_->setDevice(nullptr);
    EXPECT_EQ(deviceInfoTestValue(*panel_, DeviceInfoController::kName), u"Hall");
    panel_->setShown(true);
    EXPECT_EQ(std::u16string(panel_->snapshotView()->statusLabel().getText().c_str()),
              ui::localized(ui::TextId::NoCameraSelected));
    for (int row = 0; row < DeviceInfoController::kRowCount; ++row) {
        EXPECT_EQ(deviceInfoTestValue(*panel_, static_cast<DeviceInfoController::Row>(row)), u"") << row;
    }
    EXPECT_TRUE(panel_->sheet()->isHidden());
}

} // namespace
