// The picture set-up screen against a simulated camera under a view manager: the tab strip hosting the
// image tab and the other two, the image tab's rows built from what the camera reports, its dialogs (a
// variant change confirmed or cancelled, a refused sensor mode with a hint that can be switched off), the
// camera's page handed to the browser only as a checked URL, the layout on both sides of the width break,
// and goldens of the screen in English and the layout-test language.

#include "imagesetup/focus_view_controller.h"
#include "imagesetup/format_view_controller.h"
#include "imagesetup/live_view_controller.h"
#include "imagesetup/live_view_status_overlay.h"
#include "imagesetup/view_view_controller.h"

#include "model/project_model_host.h"
#include "support/camera_device_fixture.h"
#include "support/managed_view_golden_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/event.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/table_view.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/ip_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;

// The switched-off hints, kept in memory.
class LiveScreenKeys final : public model::IUserSettings {
public:
    bool hasKey(const sys::uuid_t& key) const override { return keys_.count(text(key)) != 0; }
    void storeKey(const sys::uuid_t& key) override { keys_.insert(text(key)); }
    bool syncCameraTimeWithConfiguration() const override { return false; }

private:
    static std::string text(const sys::uuid_t& key) {
        return std::string(reinterpret_cast<const char*>(&key), sizeof key);
    }
    std::set<std::string> keys_;
};

struct LiveScreenGoldenCase {
    const char* language;
    const char* golden;
};

class LiveViewScreenTest : public testing_support::ManagedViewGoldenTest,
                           public ::testing::WithParamInterface<LiveScreenGoldenCase> {
protected:
    UISize rootSize() const override { return {1280, 800}; }

    void TearDown() override {
        close();
        ManagedViewGoldenTest::TearDown();
    }
    // Takes the screen away and stops its camera.
    void close() {
        if (liveView && liveView->isViewLoaded()) {
            std::shared_ptr<ui::UIView> view = liveView->getView();
            liveView->hideAndUnload();
            view->removeFromParent(true);
        }
        liveView.reset();
        if (videoManager != nullptr) {
            video::destroyVideoManager(videoManager);
            videoManager = nullptr;
        }
        cameraFixture.reset();
    }

    // A camera on `host` (changed by `tweak`) and the screen shown and connected to it, its settings read.
    bool open(int host, const std::function<void(camsim::CameraOptions&)>& tweak = {}) {
        cameraFixture = std::make_unique<CameraDeviceFixture>();
        CameraDeviceFixture& fixture = *cameraFixture;
        if (fixture.start(host, tweak) == nullptr) {
            return false;
        }
        LiveViewServices services;
        services.mainQueue = fixture.queue;
        services.deviceManager = fixture.manager;
        services.userSettings = &keys;
        if (withVideo) {
            video::VideoManagerDesc desc;
            desc.deviceManager = fixture.manager;
            videoManager = video::createVideoManager(desc);
            services.videoManager = videoManager;
        }
        liveView = std::make_shared<LiveViewController>(services);
        liveView->showInView(*root, nullptr);
        liveView->getView()->setSize(rootSize());
        settle();
        access.init();
        net::parseIPv4Address(fixture.camera().address().c_str(), access.ipv4, net::kIPv4HostAddress);
        access.httpPort = fixture.camera().httpPort();
        access.httpsPort = fixture.camera().httpsPort();
        std::snprintf(access.user, sizeof access.user, "%s", "service");
        std::snprintf(access.password, sizeof access.password, "%s", "service-pw");
        if (!liveView->connectDevice(access, LiveViewConnectOptions{})) {
            return false;
        }
        const bool read = fixture.pumpUntil([&] { return liveView->settings().getState() != nullptr; });
        settle();
        return read;
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }
    FormatViewController& imageTab() {
        return *dynamic_cast<FormatViewController*>(liveView->tabController(1));
    }
    std::shared_ptr<ui::UIAlertDialog> dialog() { return imageTab().shownDialog(); }
    void press(ui::UIDialog& shown, int button) {
        ui::UIEvent event{};
        shown.handleButton(button, event, true);
        settle();
    }
    std::u16string dialogTitle() {
        const std::shared_ptr<ui::UIAlertDialog> shown = dialog();
        return shown ? std::u16string(shown->getTitle().c_str()) : std::u16string();
    }

    CameraDeviceFixture& camera() { return *cameraFixture; }

    std::unique_ptr<CameraDeviceFixture> cameraFixture;
    LiveScreenKeys keys;
    video::NetworkAccess access;
    std::shared_ptr<LiveViewController> liveView;
    // Set before `open` for a screen that shows the camera's picture.
    bool withVideo = false;
    video::VideoManager* videoManager = nullptr;
};

TEST_F(LiveViewScreenTest, TheTabStripSwitchesTheHostedTabsAndEachFollowsTheCamera) {
    // A lens with region autofocus, a focus motor and optical zoom.
    ASSERT_TRUE(open(
        71, [](camsim::CameraOptions& o) { o.imageSetup.lensFeatures = {0x10, 0x01, 0, 0x04, 0, 0, 0}; }));
    EXPECT_EQ(liveView->currentTab(), 1);
    EXPECT_EQ(liveView->getTopViewController(), liveView->tabController(1));
    ASSERT_NE(liveView->tabButtons().getSelectedButton(), nullptr);
    EXPECT_EQ(liveView->tabButtons().getSelectedButton()->getTag(), 1);
    auto* focus = dynamic_cast<FocusViewController*>(liveView->tabController(3));
    auto* alignment = dynamic_cast<ViewViewController*>(liveView->tabController(2));
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(alignment, nullptr);
    for (int tag : {3, 2, 1}) {
        SCOPED_TRACE(tag);
        liveView->tabButtons().getButtonAt(tag - 1)->setSelected(true, true);
        settle();
        EXPECT_EQ(liveView->currentTab(), tag);
        EXPECT_EQ(liveView->getTopViewController(), liveView->tabController(tag));
        EXPECT_TRUE(liveView->tabController(tag)->getView()->isEnabled());
        if (tag == 3) {
            // The focus tab asks the camera for its lens and polls it while in front.
            ASSERT_TRUE(camera().pumpUntil([&] { return focus->isPolling() && focus->features() != 0; }));
            EXPECT_EQ(focus->features(), FocusViewController::kFocusMotor |
                                             FocusViewController::kOpticalZoom |
                                             FocusViewController::kRegionAutofocus);
            EXPECT_TRUE(focus->setupVisible());
        }
        if (tag == 2) {
            EXPECT_TRUE(alignment->isActive());
        }
    }
    // One line: the chooser offers it but stays disabled.
    EXPECT_EQ(liveView->lineChooser()->getItemCount(), static_cast<int>(liveView->lineCount()));
    EXPECT_FALSE(liveView->lineChooser()->isEnabled());
    liveView->disconnectDevice();
    EXPECT_EQ(focus->features(), 0);
    EXPECT_FALSE(focus->isPolling());
    EXPECT_FALSE(alignment->isActive());
}

// The alignment tab of a pan-tilt-zoom camera points the user at the video once it comes to the front.
TEST_F(LiveViewScreenTest, ThePtzAlignmentTabHintsThatTheVideoTakesTapsAndRectangles) {
    ASSERT_TRUE(open(79, [](camsim::CameraOptions& o) { o.ptz = true; }));
    auto* centre = dynamic_cast<ui::UINotificationCenter*>(ui::getUIViewManager()->getNotificationCenter());
    ASSERT_NE(centre, nullptr);
    ASSERT_NE(centre->getTableView(), nullptr);
    ui::UIView* host = centre->getTableView()->getParent();
    ASSERT_NE(host, nullptr);
    auto hints = [&] {
        int count = 0;
        for (const ui::UIView::ChildEntry& entry : host->getChildren()) {
            count += dynamic_cast<ui::UIInteractionHintView*>(entry.view.get()) != nullptr ? 1 : 0;
        }
        return count;
    };
    const int before = hints();
    liveView->tabButtons().getButtonAt(1)->setSelected(true, true);
    settle();
    ASSERT_TRUE(dynamic_cast<ViewViewController*>(liveView->tabController(2))->isActive());
    EXPECT_EQ(hints(), before + 1);
}

// With the picture shown, the PTZ tab's pre-position list follows what the video view hears of the
// camera's pre-positions; a slot is saved under a title, recalled and deleted through the video.
TEST_F(LiveViewScreenTest, ThePtzTabsPrePositionsFollowTheVideoView) {
    const camsim::PtzPosition gate{0x3000, 0x0400, 150};
    withVideo = true;
    ASSERT_TRUE(open(81, [&](camsim::CameraOptions& o) {
        o.ptz = true;
        o.ptzPresets.push_back({1, u"Gate", gate});
    }));
    liveView->viewDidAppear();
    liveView->startVideo(0);
    ASSERT_NE(liveView->video(), nullptr);
    liveView->tabButtons().getButtonAt(1)->setSelected(true, true);
    settle();
    auto* tab = dynamic_cast<ViewViewController*>(liveView->tabController(2));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->isActive());
    app::UIVideoView& view = *liveView->videoView();
    uint64_t clock = 1000;
    // The tab's frames ask again while the video's session is not yet up.
    const auto until = [&](const std::function<bool()>& done) {
        return camera().pumpUntil([&] {
            video::updateVideoManager(videoManager);
            clock += 50;
            tab->onRunLoopUpdate(50, clock);
            return done();
        });
    };
    ASSERT_TRUE(until([&] { return tab->prePositionCount() == 16 && view.findPreset(1) != nullptr; }));
    EXPECT_EQ(tab->prePositionText(1), u"Gate");
    EXPECT_EQ(tab->prePositionText(2), u"- Slot 3 -");
    tab->pickPrePosition(1);
    EXPECT_EQ(std::u16string(tab->presetTitleField()->getText()), u"Gate");

    tab->pickPrePosition(2);
    tab->presetTitleField()->setText(u"Dock", false);
    tab->savePrePosition();
    ASSERT_TRUE(until([&] { return view.findPreset(2) != nullptr && view.findPreset(2)->name == u"Dock"; }));
    EXPECT_EQ(tab->prePositionCount(), 16);
    EXPECT_EQ(tab->prePositionTitle(), u"Slot 3") << "the refilled list keeps the chosen slot";

    tab->pickPrePosition(1);
    tab->gotoPrePosition();
    ASSERT_TRUE(until([&] { return camera().camera().ptzPosition().pan == gate.pan; }));
    EXPECT_EQ(camera().camera().ptzPosition().tilt, gate.tilt);

    tab->pickPrePosition(2);
    tab->deletePrePosition();
    ASSERT_TRUE(until([&] { return view.findPreset(2) == nullptr; }));
    EXPECT_EQ(tab->prePositionText(2), u"- Slot 3 -");
}

TEST_F(LiveViewScreenTest, TheLayoutPutsTheStripBesideOrBelowThePicture) {
    ASSERT_TRUE(open(72));
    struct Case {
        UISize size;
        bool wide;
    };
    for (const Case& c : {Case{{1280, 800}, true}, Case{{820, 700}, true}, Case{{819, 700}, false},
                          Case{{600, 1000}, false}}) {
        SCOPED_TRACE(c.size.width);
        liveView->getView()->setSize(c.size);
        settle();
        const ui::UIView& video = *liveView->videoContainer();
        const ui::UIView& strip = *liveView->tabStrip();
        if (c.wide) {
            EXPECT_GE(strip.getPosition().x, video.getPosition().x + video.getSize().width);
        } else {
            EXPECT_GE(strip.getPosition().y, video.getPosition().y + video.getSize().height);
        }
        float buttons = 0;
        for (int i = 0; i < 3; ++i) {
            buttons += liveView->tabButtons().getButtonAt(i)->getSize().width;
        }
        EXPECT_FLOAT_EQ(buttons, strip.getSize().width);
    }
}

TEST_F(LiveViewScreenTest, TheImageTabShowsOnlyTheRowsTheCameraOffers) {
    struct Case {
        const char* name;
        std::function<void(camsim::CameraOptions&)> tweak;
        int32_t restrictions;
        bool variant, sensorMode, sceneMode, rotation;
        int rotations;
    };
    const Case cases[] = {
        {"everything", {}, 0, true, true, true, true, 4},
        {"restricted",
         {},
         FormatViewController::kHideVariant | FormatViewController::kHideSensorMode,
         false,
         false,
         true,
         true,
         4},
        {"one rotation, one scene mode",
         [](camsim::CameraOptions& o) {
             o.imageSetup.sensorModes = {{1, 0, 0x01, 1920, 1080, 30000}};
             o.imageSetup.sceneModes = {u"Standard"};
         },
         0, true, true, false, false, 1},
    };
    int host = 73;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(host++, c.tweak));
        liveView->setFormatRestrictions(c.restrictions);
        settle();
        FormatViewController& tab = imageTab();
        EXPECT_EQ(tab.isRowVisible(FormatViewController::VariantRow), c.variant);
        EXPECT_EQ(tab.isRowVisible(FormatViewController::SensorModeRow), c.sensorMode);
        EXPECT_EQ(tab.isRowVisible(FormatViewController::OperatingSection), c.variant || c.sensorMode);
        EXPECT_EQ(tab.isRowVisible(FormatViewController::SceneModeRow), c.sceneMode);
        EXPECT_EQ(tab.isRowVisible(FormatViewController::RotationRow), c.rotation);
        EXPECT_EQ(tab.rotationList()->getItemCount(), c.rotations);
        if (c.sensorMode) {
            ASSERT_EQ(tab.sensorModeList()->getItemCount(),
                      static_cast<int>(liveView->settings().getState()->sensorModes.size()));
            EXPECT_EQ(std::u16string(
                          static_cast<ui::UILabel*>(tab.sensorModeList()->getItem(0))->getText().c_str()),
                      u"30 fps - HD 1080p 16:9");
        }
        close();
    }
}

TEST_F(LiveViewScreenTest, AVariantChangeIsConfirmedFirstAndCancellingLeavesTheCamera) {
    ASSERT_TRUE(open(76));
    FormatViewController& tab = imageTab();
    tab.chooseVariant(1);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), ui::localized(ui::TextId::Attention));
    press(*dialog(), ui::UIDialog::DDB_Cancel);
    EXPECT_EQ(tab.variantList()->getSelectedIndex(), 0);
    EXPECT_EQ(camera().camera().requestCount(kConfSoftVariantIdWrite), 0);

    bool changed = false;
    liveView->variantChanged = [&](bool) { changed = true; };
    tab.chooseVariant(1);
    ASSERT_NE(dialog(), nullptr);
    press(*dialog(), ui::UIDialog::DDB_OK);
    EXPECT_TRUE(camera().pumpUntil([&] { return changed; }));
    EXPECT_EQ(camera().camera().requestCount(kConfSoftVariantIdWrite), 1);
    EXPECT_TRUE(camera().pumpUntil([&] { return camera().camera().rebootCount() == 1; }));
    // The picture is covered with the reboot notice until the camera answers again.
    settle();
    EXPECT_TRUE(liveView->overlayView()->isShownState());
    EXPECT_FALSE(liveView->overlayView()->rebootLabel()->isHidden());
    EXPECT_TRUE(camera().pumpUntil([&] { return !liveView->overlay().isShown(); }));
    settle();
    EXPECT_FALSE(liveView->overlayView()->isShownState());
    EXPECT_TRUE(liveView->overlayView()->rebootLabel()->isHidden());
}

TEST_F(LiveViewScreenTest, ARotationIsWrittenUnderTheBusyCoverWithoutTheRebootNotice) {
    ASSERT_TRUE(open(81));
    FormatViewController& tab = imageTab();
    tab.chooseRotation(4);
    EXPECT_TRUE(liveView->overlayView()->isShownState());
    EXPECT_TRUE(liveView->overlayView()->rebootLabel()->isHidden());
    EXPECT_FALSE(tab.rotationList()->isEnabled());
    ASSERT_TRUE(camera().pumpUntil([&] { return !liveView->overlay().isShown(); }));
    settle();
    EXPECT_EQ(camera().camera().requestCount(kConfVideoInputFormatExWrite), 1);
    EXPECT_TRUE(tab.rotationList()->isEnabled());
    ASSERT_NE(tab.rotationList()->getSelectedItem(), nullptr);
    EXPECT_EQ(tab.rotationList()->getSelectedItem()->getViewTag(), 4);
}

// Chooses an item of a drop-down list as a person does: it is selected, then committed.
void liveScreenChoose(ui::UIDropDownList* list, int index) {
    const std::shared_ptr<ui::UIView> item = list->selectIndex(index);
    if (item && list->onItemCommitted) {
        list->onItemCommitted(list, item);
    }
}

// The rotation the camera holds (the mode octet of its video input format, 0 to 7).
uint8_t liveScreenHeldMode(camsim::Camera& camera) {
    const std::optional<camsim::Bytes> format = camera.config(kConfVideoInputFormatExRead >> 16, 1);
    return format && format->size() > 2 ? (*format)[2] : 0xFF;
}

// The camera turns one write down: the screen says so and goes back to what the camera holds instead of
// keeping the value the user asked for.
TEST_F(LiveViewScreenTest, ARefusedWriteIsSaidAndTheScreenShowsWhatTheCameraHolds) {
    struct Case {
        const char* name;
        uint32_t code;
        std::function<void(FormatViewController&)> choose;
        std::function<ui::UIView*(FormatViewController&)> control;
        std::function<void(FormatViewController&, camsim::Camera&)> shownIsHeld;
    };
    const Case cases[] = {
        {"rotation", kConfVideoInputFormatExWrite,
         [](FormatViewController& t) { liveScreenChoose(t.rotationList(), 2); },
         [](FormatViewController& t) -> ui::UIView* { return t.rotationList(); },
         [](FormatViewController& t, camsim::Camera& c) {
             EXPECT_EQ(liveScreenHeldMode(c), 0);
             ASSERT_NE(t.rotationList()->getSelectedItem(), nullptr);
             EXPECT_EQ(t.rotationList()->getSelectedItem()->getViewTag(), 0);
         }},
        {"mirror", kConfVideoInputFormatExWrite,
         [](FormatViewController& t) { t.mirrorCheckbox()->setChecked(true, true); },
         [](FormatViewController& t) -> ui::UIView* { return t.mirrorCheckbox(); },
         [](FormatViewController& t, camsim::Camera& c) {
             EXPECT_EQ(liveScreenHeldMode(c), 0);
             EXPECT_FALSE(t.mirrorCheckbox()->isChecked());
         }},
        {"scene mode", kConfIbrelCommand,
         [](FormatViewController& t) { liveScreenChoose(t.sceneModeList(), 2); },
         [](FormatViewController& t) -> ui::UIView* { return t.sceneModeList(); },
         [](FormatViewController& t, camsim::Camera& c) {
             EXPECT_EQ(c.imageSetupValue(512), 1);
             EXPECT_EQ(t.sceneModeList()->getSelectedIndex(), 0);
         }},
    };
    int host = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(host++));
        FormatViewController& tab = imageTab();
        camsim::Camera& held = camera().camera();
        camsim::Fault refusal;
        refusal.kind = camsim::FaultKind::ErrorResult;
        refusal.code = c.code;
        refusal.count = 1;
        refusal.result = 0x42;
        held.injectFault(refusal);
        const int written = held.requestCount(c.code);
        c.choose(tab);
        // Settled: the write was answered, the control is back and no read of the camera is outstanding.
        ASSERT_TRUE(camera().pumpUntil([&] {
            return held.requestCount(c.code) > written && c.control(tab)->isEnabled() &&
                   !liveView->settings().isReading() && liveView->settings().getState() != nullptr;
        }));
        settle();
        c.shownIsHeld(tab, held);
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialogTitle(), ui::localized(ui::TextId::Attention));
        EXPECT_EQ(std::u16string(dialog()->getMessageBox()->getLabel()->getText().c_str()),
                  ui::localized(ui::TextId::CameraRefusedImageSetting));
        press(*dialog(), ui::UIDialog::DDB_OK);
        close();
    }
}

// What the screen says was written is what the camera holds, and a value another user set on the camera
// shows once the screen read the camera again.
TEST_F(LiveViewScreenTest, WrittenValuesAreTheCamerasAndAnotherUsersChangeShowsAfterARead) {
    ASSERT_TRUE(open(95));
    FormatViewController& tab = imageTab();
    camsim::Camera& held = camera().camera();
    liveScreenChoose(tab.rotationList(), 2);
    ASSERT_TRUE(
        camera().pumpUntil([&] { return tab.rotationList()->isEnabled() && liveScreenHeldMode(held) == 4; }));
    tab.mirrorCheckbox()->setChecked(true, true);
    ASSERT_TRUE(camera().pumpUntil(
        [&] { return tab.mirrorCheckbox()->isEnabled() && liveScreenHeldMode(held) == 5; }));
    liveScreenChoose(tab.sceneModeList(), 2);
    ASSERT_TRUE(camera().pumpUntil(
        [&] { return tab.sceneModeList()->isEnabled() && held.imageSetupValue(512) == 3; }));
    settle();
    EXPECT_EQ(tab.rotationList()->getSelectedItem()->getViewTag(), 4);
    EXPECT_TRUE(tab.mirrorCheckbox()->isChecked());
    EXPECT_EQ(tab.sceneModeList()->getSelectedIndex(), 2);
    EXPECT_EQ(dialog(), nullptr);

    // Another user turns the picture to 90 degrees without mirroring.
    camsim::Bytes format = *held.config(kConfVideoInputFormatExRead >> 16, 1);
    format[2] = 2;
    held.setConfig(kConfVideoInputFormatExRead >> 16, format, 1);
    const int reads = held.requestCount(kConfVideoInputFormatExRead);
    ASSERT_TRUE(liveView->connectDevice(access, LiveViewConnectOptions{}));
    ASSERT_TRUE(camera().pumpUntil([&] {
        return held.requestCount(kConfVideoInputFormatExRead) > reads &&
               liveView->settings().getState() != nullptr && !liveView->settings().isReading();
    }));
    settle();
    ASSERT_NE(tab.rotationList()->getSelectedItem(), nullptr);
    EXPECT_EQ(tab.rotationList()->getSelectedItem()->getViewTag(), 2);
    EXPECT_FALSE(tab.mirrorCheckbox()->isChecked());
    EXPECT_EQ(tab.sceneModeList()->getSelectedIndex(), 2);
}

TEST_F(LiveViewScreenTest, ACameraWithTwoLinesOffersBothAndAnotherLineReconnects) {
    ASSERT_TRUE(open(82, [](camsim::CameraOptions& o) {
        o.lines = {camsim::VideoLine{}, camsim::VideoLine{}};
    }));
    ASSERT_EQ(liveView->lineCount(), 2u);
    EXPECT_EQ(liveView->lineChooser()->getItemCount(), 2);
    EXPECT_TRUE(liveView->lineChooser()->isEnabled());
    liveView->chooseLine(2);
    ASSERT_NE(liveView->device(), nullptr);
    EXPECT_EQ(liveView->line(), 2);
    EXPECT_TRUE(camera().pumpUntil([&] {
        return liveView->device()->getState() == video::DS_Ready &&
               liveView->lineChooser()->getItemCount() == 2;
    }));
    EXPECT_EQ(liveView->device()->getLine(), 2u);
    settle();
    ASSERT_NE(liveView->lineChooser()->getSelectedItem(), nullptr);
    EXPECT_EQ(liveView->lineChooser()->getSelectedItem()->getViewTag(), 2);
}

TEST_F(LiveViewScreenTest, ARefusedSensorModeJumpsBackAndHintsUntilSwitchedOff) {
    // The camera pictures upside down (180°), which the second sensor mode cannot.
    ASSERT_TRUE(open(77, [](camsim::CameraOptions& o) { o.imageSetup.mode = 4; }));
    FormatViewController& tab = imageTab();
    const char16_t* title = ui::localized(ui::TextId::CombinationNotPossible);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tab.chooseSensorMode(1);
        EXPECT_EQ(tab.sensorModeList()->getSelectedIndex(), 0);
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialogTitle(), title);
        if (round == 1) {
            ASSERT_NE(dialog()->getCheckbox(), nullptr);
            dialog()->getCheckbox()->setChecked(true, true);
        }
        press(*dialog(), ui::UIDialog::DDB_OK);
    }
    tab.chooseSensorMode(1);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(tab.sensorModeList()->getSelectedIndex(), 0);
}

TEST_F(LiveViewScreenTest, TheCameraPageOpensOnlyAsACheckedUrlWithoutCredentials) {
    ASSERT_TRUE(open(78));
    std::vector<std::string> opened;
    imageTab().openUrl = [&](const char* url) {
        opened.emplace_back(url);
        return true;
    };
    EXPECT_TRUE(imageTab().openInBrowser());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("http", 0), 0u);
    EXPECT_NE(opened[0].find(camera().camera().address()), std::string::npos);
    EXPECT_EQ(opened[0].find("service-pw"), std::string::npos);
    EXPECT_EQ(opened[0].find('@'), std::string::npos);
    // Detached, nothing is opened.
    liveView->disconnectDevice();
    EXPECT_FALSE(imageTab().openInBrowser());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_P(LiveViewScreenTest, Golden) {
    ui::chooseUiLanguage(GetParam().language, false);
    ASSERT_TRUE(open(GetParam().language[0] == 'e' ? 79 : 80));
    settle();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, LiveViewScreenTest,
                         ::testing::Values(LiveScreenGoldenCase{"en-US", "live_view_image_tab_en"},
                                           LiveScreenGoldenCase{"xx-XX", "live_view_image_tab_xx"}));

} // namespace
