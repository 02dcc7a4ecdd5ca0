// The calibration root screen under a view manager, tapped the way the installer taps it: the header and
// menus of the embedded and the standalone configuration, the pages beside the side navigation, the cover
// of a window that is too small, the alerts before a reset, a pre-position's deletion and an import of
// another camera's file, the file picker over a desktop portal of the test's own, and a simulated camera's
// picture in the stages.
#include "ui/ca_root_view_controller.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "io/io_manager_linux.h"
#include "project/ca_project.h"
#include "project/ca_project_file.h"
#include "stages/ca_stage_common.h"
#include "stages/ca_stage_perspective.h"
#include "support/ca_camera_world.h"
#include "support/ca_portal_server.h"
#include "support/ca_test_pictures.h"
#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "support/private_dbus.h"
#include "support/temp_folder.h"
#include "sys/task_queue.h"
#include "sys/task_scheduler.h"
#include "sys/thread.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/ca_render_pictures.h"
#include "ui/ca_stage_status_indicator.h"
#include "ui/content_occlusion_view.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/landing_page.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/navigation_controller.h"
#include "ui/project_page.h"
#include "ui/side_navigation.h"
#include "ui/text_field.h"
#include "ui/toolbar.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto kRootViewsTestDeadline = std::chrono::seconds(90);

// The first view below `view` (depth first) of type `View` that `accepts`, hidden ones skipped.
template<typename View, typename Accepts>
View* rootViewsFind(ui::UIView& view, const Accepts& accepts) {
    if (view.isHidden()) {
        return nullptr;
    }
    if (auto* match = dynamic_cast<View*>(&view); match != nullptr && accepts(*match)) {
        return match;
    }
    for (const ui::UIView::ChildEntry& entry : view.getChildren()) {
        if (entry.view) {
            if (View* found = rootViewsFind<View>(*entry.view, accepts)) {
                return found;
            }
        }
    }
    return nullptr;
}

ui::UIButton* rootViewsButton(ui::UIView& view, const std::u16string& text) {
    return rootViewsFind<ui::UIButton>(
        view, [&](ui::UIButton& b) { return std::u16string(b.getText().c_str()) == text; });
}

ui::UIView* rootViewsById(ui::UIView& view, const std::string& identifier) {
    return rootViewsFind<ui::UIView>(
        view, [&](ui::UIView& v) { return v.getIdentifier() != nullptr && identifier == v.getIdentifier(); });
}

class CaRootViewsTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1024, 768}; }
    bool loadsBitmaps() const override { return true; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        setenv("KV_ASSERT_DIALOG", "0", 1);
        sys::initTaskScheduler(nullptr);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        fs::create_directories(folder_ / "config");
        fs::create_directories(folder_ / "cache");
        const std::string config = folder_ / "config";
        const std::string local = folder_ / "local";
        io::IOManagerOverrides overrides;
        overrides.applicationDataPath = config.c_str();
        overrides.localApplicationDataPath = local.c_str();
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara", &overrides);
        cache_ = folder_ / "cache";
        context_.io_manager = io_.get();
        context_.task_queue = queue_;
        context_.pictures = pictures_.services(io_.get());
        context_.cache_folder = cache_.c_str();
        devices_ = video::createDeviceManager(nullptr, queue_, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices_;
        videos_ = video::createVideoManager(managerDesc);
        context_.camera = CaCameraServices{devices_, videos_};
        services_.mainQueue = queue_;
        context_.services = &services_;
    }
    void TearDown() override {
        if (controller_) {
            manager->getRootNavigationController()->popAllViewControllers(0);
            settleAnimations();
        }
        controller_.reset();
        delete services_.filePicker;
        services_.filePicker = nullptr;
        video::destroyVideoManager(videos_);
        devices_->removeAllDevices(true);
        video::destroyDeviceManager(devices_);
        if (convert_ != nullptr) {
            gfx::destroyImageProcessingConvert(convert_);
        }
        if (processing_ != nullptr) {
            gfx::destroyImageProcessing(processing_);
        }
        io_.reset();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
        sys::shutdownTaskScheduler();
        ui::chooseUiLanguage("en-US", false);
        ManagedViewGoldenTest::TearDown();
    }

    // What the workspace hands the calibration.
    void workspaceOptions() {
        options_.embedded = 1;
        options_.menuItems = 3;
        options_.showLanding = 0;
        options_.backText = u"\uE0A0";
        options_.dividerStyle = 2;
        options_.onFinished = [this](const CaProjectDataInfo* info) {
            ++finished_;
            finishedWithRecord_ = info != nullptr;
        };
    }

    CaRootViewController& show(const CaLaunchOptions* options) {
        controller_ = createCaRootViewController(context_, options);
        manager->getRootNavigationController()->pushViewController(controller_, 0, nullptr);
        settle();
        return *controller_;
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            queue_->execute(-1);
            settleAnimations();
            root->updateLayout(false);
        }
    }
    // The first stage's help comes up once as the project starts; the installer closes it.
    void closeHelp() {
        for (int i = 0; i < 4 && manager->hasModalViewController(); ++i) {
            manager->dismissModalViewController(false);
            settle();
        }
    }
    void resize(UISize size) {
        root->setSize(size);
        root->updateLayout(false);
        settle();
    }
    // A press and a release at the view's centre, through the view manager.
    void tap(ui::UIView& view) {
        const math::vec2 origin = view.convertToWindow({0, 0});
        tapAt(math::vec2{origin.x + view.getSize().width / 2, origin.y + view.getSize().height / 2});
    }
    void tapAt(math::vec2 point) {
        const auto x = static_cast<std::int16_t>(point.x);
        const auto y = static_cast<std::int16_t>(point.y);
        for (ui::UIPointerPhase phase : {ui::UIPointerPhase::Down, ui::UIPointerPhase::Up}) {
            ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, tapClock_ += 300);
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        settle();
    }
    // The text of every item of the more menu, in order.
    std::vector<std::u16string> moreEntries(CaRootViewController& controller) {
        std::vector<std::u16string> texts;
        ui::UIView* menu = controller.getMoreControl()->getMenuContentView();
        for (const ui::UIView::ChildEntry& entry : menu->getChildren()) {
            if (auto* button = dynamic_cast<ui::UIButton*>(entry.view.get())) {
                texts.emplace_back(button->getText().c_str());
            }
        }
        return texts;
    }
    std::string writePicture(const char* name, int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>((i / 3 * 5) & 0xFF);
        }
        const std::string path = folder_ / name;
        stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3);
        return path;
    }
    // A portal whose file chooser answers every request with `uri`; the application's picker goes to it.
    void startPortal(const std::string& uri) {
        portalLog_ = folder_ / "portal.log";
        const std::string parameters =
            "{\"answer\": \"open\", \"uris\": [\"" + uri + "\"], \"log\": \"" + portalLog_ + "\"}";
        portal_ = std::make_unique<testing_support::PrivateDbus>();
        ASSERT_TRUE(portal_->start(std::string(KV_TEST_DATA_DIR) +
                                       "/../../../../libs/app-toolkit/tests/data/dbus/file_chooser_portal.py",
                                   {"-p", parameters}, "org.freedesktop.portal.Desktop", "portal"))
            << portal_->error();
        services_.filePicker = new app::FilePickerServicePortal(queue_, portal_->address());
    }
    // The root drawn as the window draws a frame: the render-system pictures wrapped for drawing are let go
    // only once the frame has run (the golden fixture's renderViewTree lets them go before, so they show as
    // nothing).
    testing_support::Pixels renderWithPictures() {
        const UISize size = root->getSize();
        const auto width = static_cast<uint32_t>(size.width);
        const auto height = static_cast<uint32_t>(size.height);
        root->updateLayout(false);
        vg_rs::beginFrame(renderer, 1);
        vg_rs::Surface surface = vg_rs::createSurface(width, height, 0);
        drawContext().prepareFrame(0, width, height, 1);
        root->updateSurfaceCaches(drawContext());
        const float white[4] = {1, 1, 1, 1};
        uint32_t clear[4];
        std::memcpy(clear, white, sizeof clear);
        drawContext().beginDraw(surface.renderPass.id, 0, 0, width, height, clear);
        drawContext().setOrigin({0, 0});
        root->renderRoot(drawContext(), {0, 0});
        drawContext().endDraw();
        testing_support::Pixels pixels = endFrameAndRead(surface, width, height, 1);
        drawContext().purgeReleasedImages();
        return pixels;
    }
    // Settles the views (and runs `pass`, more of the main loop's work) until `done` holds.
    bool waitUntil(const std::function<bool()>& done, const std::function<void()>& pass = {}) {
        const auto end = std::chrono::steady_clock::now() + kRootViewsTestDeadline;
        while (std::chrono::steady_clock::now() < end) {
            settle();
            if (pass) {
                pass();
            }
            if (done()) {
                return true;
            }
            sys::sleep(5);
        }
        return false;
    }
    testing_support::TempFolder folder_;
    std::string cache_;
    sys::TaskQueueManaged* queue_ = nullptr;
    std::unique_ptr<io::IOManagerLinux> io_;
    video::DeviceManager* devices_ = nullptr;
    video::VideoManager* videos_ = nullptr;
    testing_support::CaTestPictures pictures_;
    app::ApplicationServices services_;
    CaAppContext context_;
    CaLaunchOptions options_;
    std::shared_ptr<CaRootViewController> controller_;
    std::unique_ptr<testing_support::PrivateDbus> portal_;
    std::string portalLog_;
    gfx::ImageProcessing* processing_ = nullptr;
    gfx::ImageProcessingConvert* convert_ = nullptr;
    int finished_ = 0;
    bool finishedWithRecord_ = false;
    uint64_t tapClock_ = 1000;
};

TEST_F(CaRootViewsTest, TheWorkspaceGetsTheLeaveButtonTheTabsAndAMoreMenu) {
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    ASSERT_NE(controller.getLeaveButton(), nullptr);
    EXPECT_EQ(controller.getLeaveButton()->getPosition().x, 0);
    EXPECT_EQ(controller.getMenuButton(), nullptr) << "no menu button when embedded";
    EXPECT_EQ(controller.getTitleLabel()->getPosition().x, 64);
    EXPECT_EQ(std::u16string(controller.getTitleLabel()->getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Unnamed)));
    ASSERT_NE(controller.getMoreControl(), nullptr);
    EXPECT_EQ(moreEntries(controller),
              (std::vector<std::u16string>{std::u16string(ui::localized(ui::TextId::ExportCalibrationFile)),
                                           std::u16string(ui::localized(ui::TextId::ImportCalibrationFile)),
                                           std::u16string(ui::localized(ui::TextId::ImportFromCamera)),
                                           std::u16string(ui::localized(ui::TextId::ProjectInformation))}));
    EXPECT_FALSE(controller.getImportFromCameraEntry()->isEnabled()) << "no camera holds calibrations";
    // The tabs sit left to right, each after its chevron; all locked before a project.
    float x = 0;
    for (int32_t i = 1; i <= CaRootViewController::kStageCount; ++i) {
        ui::UIButton* tab = controller.getTab(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_GT(tab->getPosition().x, x) << i;
        x = tab->getPosition().x;
        EXPECT_FALSE(tab->isEnabled()) << i;
        EXPECT_EQ(controller.getStatusIndicator(i)->getStatus(), 1) << i;
        EXPECT_EQ(controller.getStatusIndicator(i)->getSize().width, tab->getSize().width) << i;
        if (i > 1) {
            EXPECT_LT(controller.getChevron(i)->getPosition().x, tab->getPosition().x) << i;
        }
    }
    EXPECT_EQ(controller.getTab(1)->getPosition().x, 366);
    EXPECT_TRUE(controller.getToolbar()->isHidden()) << "the least stages have no toolbar";

    // Menu items choose the entries; none gives no more control at all.
    struct Case {
        int32_t items;
        std::vector<ui::TextId> texts;
    };
    const Case cases[] = {
        {CaRootViewController::kMenuOpen | CaRootViewController::kMenuSave |
             CaRootViewController::kMenuDiscard,
         {ui::TextId::ExportCalibrationFile, ui::TextId::ImportCalibrationFile, ui::TextId::ImportFromCamera,
          ui::TextId::DiscardCalibrationData, ui::TextId::ProjectInformation}},
        {CaRootViewController::kMenuSave,
         {ui::TextId::ExportCalibrationFile, ui::TextId::ProjectInformation}},
        {0, {}},
    };
    for (const Case& c : cases) {
        manager->getRootNavigationController()->popAllViewControllers(0);
        settle();
        options_.menuItems = c.items;
        CaRootViewController& other = show(&options_);
        if (c.items == 0) {
            EXPECT_EQ(other.getMoreControl(), nullptr);
            continue;
        }
        std::vector<std::u16string> expected;
        for (ui::TextId text : c.texts) {
            expected.push_back(std::u16string(ui::localized(text)));
        }
        EXPECT_EQ(moreEntries(other), expected) << c.items;
    }
}

TEST_F(CaRootViewsTest, HeaderHeightAndCoverFollowTheWindow) {
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    struct Case {
        UISize size;
        float header;
        float indicatorY;
        bool covered;
    };
    const Case cases[] = {
        {{1193, 768}, 48, 10, false}, {{1194, 768}, 64, 2, false},  {{1023, 768}, 48, 10, true},
        {{1024, 699}, 48, 10, true},  {{1024, 700}, 48, 10, false},
    };
    for (const Case& c : cases) {
        resize(c.size);
        EXPECT_EQ(controller.getHeader()->getSize().height, c.header) << c.size.width;
        EXPECT_EQ(controller.getStatusIndicator(2)->getPosition().y, c.indicatorY) << c.size.width;
        EXPECT_EQ(controller.getOcclusionView() != nullptr, c.covered)
            << c.size.width << "x" << c.size.height;
        EXPECT_EQ(controller.getToolbar()->getPosition().y, c.header);
    }
    // The cover's leave button leaves without a record; without onFinished there is none.
    resize({800, 600});
    ASSERT_NE(controller.getOcclusionView(), nullptr);
    EXPECT_EQ(std::u16string(controller.getOcclusionView()->getMessageLabel()->getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CalibrationRequiresLarger)));
    auto* leave =
        dynamic_cast<ui::UIButton*>(rootViewsById(*controller.getOcclusionView(), "root_c0-14#UIButton"));
    ASSERT_NE(leave, nullptr);
    tap(*leave);
    EXPECT_EQ(finished_, 1);
    EXPECT_FALSE(finishedWithRecord_);
    manager->getRootNavigationController()->popAllViewControllers(0);
    settle();
    CaRootViewController& standalone = show(nullptr);
    resize({800, 600});
    ASSERT_NE(standalone.getOcclusionView(), nullptr);
    EXPECT_EQ(rootViewsById(*standalone.getOcclusionView(), "root_c0-14#UIButton"), nullptr);
}

TEST_F(CaRootViewsTest, StandaloneOpensOnTheLandingPageAndShowsTheProjectPageBesideTheMenu) {
    CaRootViewController& controller = show(nullptr);
    ASSERT_NE(controller.getMenuButton(), nullptr);
    EXPECT_EQ(controller.getTitleLabel()->getPosition().x, 64);
    EXPECT_EQ(controller.getShownPage(), controller.getLandingPage());
    EXPECT_TRUE(controller.getHeader()->isHidden());
    ASSERT_NE(controller.getSideNavigation(), nullptr);
    EXPECT_TRUE(controller.getSideNavigation()->isShown());
    EXPECT_EQ(controller.getLandingPage()->getPosition().x, 240);
    // Without a project "Save project" and "Export project" cannot be used.
    std::vector<std::u16string> titles;
    for (ui::SideNavigationItem& item : controller.getSideNavigation()->getPanel()->getPrimaryItems()) {
        titles.emplace_back(item.title.c_str());
        if (item.id == CaRootViewController::kNavigationSaveTag ||
            item.id == CaRootViewController::kNavigationExportTag) {
            EXPECT_FALSE(item.button->isEnabled());
        } else {
            EXPECT_TRUE(item.button->isEnabled());
        }
    }
    EXPECT_EQ(titles,
              (std::vector<std::u16string>{std::u16string(ui::localized(ui::TextId::OpenProject)),
                                           std::u16string(ui::localized(ui::TextId::SaveProject)),
                                           std::u16string(ui::localized(ui::TextId::VarnethCamera)),
                                           std::u16string(ui::localized(ui::TextId::VarnethRelvaneRoot)),
                                           std::u16string(ui::localized(ui::TextId::Image)),
                                           std::u16string(ui::localized(ui::TextId::ExportProject))}));

    // A still image becomes the project: the page goes, the header comes back, the entries can be used.
    const std::string picture = writePicture("Depot gate.2.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(controller.startStillImageProject(paths, 1));
    closeHelp();
    controller.getSideNavigation()->hide();
    settle();
    EXPECT_EQ(controller.getShownPage(), nullptr);
    EXPECT_FALSE(controller.getHeader()->isHidden());
    EXPECT_EQ(controller.getActiveStage(), 1);
    for (ui::SideNavigationItem& item : controller.getSideNavigation()->getPanel()->getPrimaryItems()) {
        EXPECT_TRUE(item.button->isEnabled());
    }
    // The menu button opens the side navigation; once it is in, the project page stands beside it.
    tap(*controller.getMenuButton());
    EXPECT_TRUE(controller.getSideNavigation()->isShown());
    EXPECT_EQ(controller.getShownPage(), controller.getProjectPage());
    EXPECT_EQ(controller.getProjectPage()->getProject(), controller.getProject());
    EXPECT_TRUE(controller.getHeader()->isHidden());
    // The panel's own menu button, where it is drawn once the panel is in, closes it: back to the stage.
    ui::UIButton& close = *controller.getSideNavigation()->getPanel()->getMenuButton();
    EXPECT_EQ(close.convertToWindow({0, 0}).x, close.getPosition().x);
    tap(close);
    EXPECT_EQ(controller.getShownPage(), nullptr);
    EXPECT_FALSE(controller.getHeader()->isHidden());
}

// The window's compact layout (layout mode 1) puts the blue strip between the header and the stage toolbar;
// the regular layout has none.
TEST_F(CaRootViewsTest, TheCompactLayoutPutsTheStripBetweenHeaderAndToolbar) {
    workspaceOptions();
    CaRootViewController& regular = show(&options_);
    EXPECT_EQ(regular.getStripImage(), nullptr);
    EXPECT_EQ(regular.getToolbar()->getPosition().y, 48);
    manager->getRootNavigationController()->popAllViewControllers(0);
    settle();

    ASSERT_TRUE(
        addResource("ui-toolkit/flowband/flowband_strip.png",
                    "../../../../libs/ui-toolkit/data/images/ui-toolkit/flowband/flowband_strip.png"));
    window.setMetrics(ui::UIWindow::metricsForWidth(1024, 1));
    CaRootViewController& compact = show(&options_);
    ui::UIImageView* strip = compact.getStripImage();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->getImage().isValid());
    EXPECT_EQ(strip->getParent(), compact.getView().get());
    struct Case {
        UISize window;
        float bar;
    };
    for (const Case& c : {Case{{1024, 768}, 48}, Case{{1280, 800}, 64}}) {
        SCOPED_TRACE(c.window.width);
        resize(c.window);
        EXPECT_EQ(strip->getPosition().x, 0);
        EXPECT_EQ(strip->getPosition().y, c.bar);
        EXPECT_EQ(strip->getSize().width, c.window.width);
        EXPECT_EQ(strip->getSize().height, 8);
        EXPECT_EQ(compact.getToolbar()->getPosition().y, c.bar + 8);
    }
}

// A saved project of a camera reached through the portal is opened without connecting: the portal's
// device dialog asks for the account and its relay address connects the camera; Cancel works offline, and
// saving then keeps the project's tie to the portal.
TEST_F(CaRootViewsTest, AReopenedPortalProjectConnectsThroughTheRelayOrGoesOffline) {
    portalsim::PortalSimSettings settings;
    settings.relayHost = "127.0.0.9";
    testing_support::calibration::CaPortalServer portal(settings);
    portal.portal->setDevices({portalsim::portalCamera("00:07:5f:00:00:02", "Gate PTZ", "PTZ 7000i", "")});
    context_.portal.apiHost = portal.host.c_str();
    // The dialogs and the calibration go before the portal's HTTP client, however the test ends.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } release{[this] {
        while (manager->hasModalViewController()) {
            manager->dismissModalViewController(false);
        }
        manager->getRootNavigationController()->popAllViewControllers(0);
        settle();
        controller_.reset();
    }};
    const uint8_t gate[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x02};
    CaProjectData document;
    resetProjectData(&document);
    document.info.name = u"Gate PTZ";
    document.source_type = CaProjectData::SourceCamera;
    document.source_location = "https://127.0.0.9";
    std::memcpy(document.portal_device_id, gate, 6);
    std::memcpy(document.source_mac, gate, 6);
    addProjectView(&document);
    const std::string file = folder_ / "gate.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), file.c_str(), document, PSM_Full, nullptr));
    CaRootViewController& controller = show(nullptr);

    // Connected: the account typed into the dialog, its OK pressed.
    ASSERT_TRUE(controller.openFile(CaRootViewController::kFileProject, file.c_str(), nullptr));
    settle();
    ui::UIView* layer = manager->getModalLayer();
    ASSERT_TRUE(manager->hasModalViewController());
    std::vector<ui::UITextField*> fields;
    rootViewsFind<ui::UITextField>(*layer, [&](ui::UITextField& field) {
        fields.push_back(&field);
        return false;
    });
    ASSERT_GE(fields.size(), 2u);
    fields[0]->setText(u"installer@example.com", true);
    fields[1]->setText(u"Portal#Pass1", true);
    // The dialog's OK button reads "Connect".
    ui::UIButton* ok = rootViewsButton(*layer, std::u16string(ui::localized(ui::TextId::ConnectRelvaneOk)));
    ASSERT_NE(ok, nullptr);
    tap(*ok);
    CaImageSourceInfo info;
    ASSERT_TRUE(waitUntil([&] {
        getImageSourceInfo(getProjectImageSource(controller.getProject()), &info);
        return std::string(info.host) == "127.0.0.9";
    }));
    EXPECT_EQ(std::string(info.location), "https://127.0.0.9:443");
    std::uint8_t portalId[6] = {};
    std::memcpy(portalId, &info.relvaneDeviceId, 4);
    std::memcpy(portalId + 4, &info.relvaneDeviceIdLow, 2);
    EXPECT_EQ(std::memcmp(portalId, gate, 6), 0);
    EXPECT_EQ(isProjectOnline(controller.getProject()), 1u);
    bool relayAsked = false;
    for (const portalsim::PortalRequest& request : portal.portal->requests()) {
        relayAsked = relayAsked || request.path.find("relay_connections") != std::string::npos;
    }
    EXPECT_TRUE(relayAsked);
    // Nothing answers at the relay's loopback address: the connecting dialog that says so is closed.
    settle();
    while (manager->hasModalViewController()) {
        manager->dismissModalViewController(false);
    }
    settle();

    // Cancelled: the project works offline and its file still names the camera by the portal.
    ASSERT_TRUE(controller.openFile(CaRootViewController::kFileProject, file.c_str(), nullptr));
    settle();
    ASSERT_TRUE(manager->hasModalViewController());
    ui::UIButton* cancel =
        rootViewsButton(*manager->getModalLayer(), std::u16string(ui::localized(ui::TextId::Cancel)));
    ASSERT_NE(cancel, nullptr);
    tap(*cancel);
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(isProjectOnline(controller.getProject()), 0u);
    ASSERT_TRUE(controller.saveProject(file.c_str(), nullptr));
    CaProjectData reread;
    resetProjectData(&reread);
    const std::string sideFiles = folder_ / "reread";
    fs::create_directories(sideFiles);
    ASSERT_TRUE(openCalProjectFile(file.c_str(), sideFiles.c_str(), &reread, nullptr));
    EXPECT_EQ(std::memcmp(reread.portal_device_id, gate, 6), 0);
    EXPECT_EQ(reread.source_location, "https://127.0.0.9");
    EXPECT_EQ(reread.source_type, CaProjectData::SourceCamera);
}

// The first stage's help comes up the first time only: not for the next project, nor when the calibration
// is opened again (the user data file remembers it).
TEST_F(CaRootViewsTest, TheFirstStagesHelpComesUpOnlyTheFirstTime) {
    workspaceOptions();
    const std::string picture = writePicture("east.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    for (const bool firstTime : {true, false}) {
        SCOPED_TRACE(firstTime ? "first controller" : "second controller");
        CaRootViewController& controller = show(&options_);
        ASSERT_TRUE(controller.startStillImageProject(paths, 1));
        settle();
        EXPECT_EQ(manager->hasModalViewController(), firstTime);
        closeHelp();
        ASSERT_TRUE(controller.startStillImageProject(paths, 1));
        settle();
        EXPECT_FALSE(manager->hasModalViewController()) << "a new project";
        closeHelp();
        manager->getRootNavigationController()->popAllViewControllers(0);
        settle();
        controller_.reset();
    }
}

// The camera's colour bars (white, yellow, cyan, green, magenta, red, blue, black, each an eighth of the
// width) in the upper half of the picture, where neither the moving box nor the frame band lies.
void rootViewsExpectColourBars(const testing_support::Pixels& pixels, uint32_t width, const UIRect& picture) {
    struct Bar {
        const char* name;
        int red;
        int green;
        int blue;
    };
    const Bar bars[] = {{"white", 1, 1, 1},   {"yellow", 1, 1, 0}, {"cyan", 0, 1, 1}, {"green", 0, 1, 0},
                        {"magenta", 1, 0, 1}, {"red", 1, 0, 0},    {"blue", 0, 0, 1}, {"black", 0, 0, 0}};
    const int y = static_cast<int>(picture.top + 0.1f * picture.height());
    for (int i = 0; i < 8; ++i) {
        const int x = static_cast<int>(picture.left + (static_cast<float>(i) + 0.5f) / 8 * picture.width());
        const uint8_t* rgba = pixels.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
        SCOPED_TRACE(testing::Message() << bars[i].name << " at " << x << ", " << y << ": " << int(rgba[0])
                                        << " " << int(rgba[1]) << " " << int(rgba[2]));
        const int expected[3] = {bars[i].red, bars[i].green, bars[i].blue};
        for (int c = 0; c < 3; ++c) {
            if (expected[c] != 0) {
                EXPECT_GT(rgba[c], 140) << "channel " << c;
            } else {
                EXPECT_LT(rgba[c], 110) << "channel " << c;
            }
        }
    }
}

// A camera project: the active stage shows the camera's live picture with its colour bars and the live
// badge; choosing the first snapshot (taken from the first picture) shows that still picture instead.
TEST_F(CaRootViewsTest, TheStagesShowTheCamerasLivePictureAndTheChosenSnapshot) {
    voqplus::VoqClient::setDefaultTimeout(60000);
    voqplus::VoqClient::setConnectTimeout(60000);
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::CaCameraWorld::smallCameraOptions(53));
    ASSERT_TRUE(camera);
    processing_ = gfx::createImageProcessingRHI(nullptr, nullptr);
    ASSERT_NE(processing_, nullptr);
    convert_ = gfx::createImageProcessingConvertRHI(nullptr, processing_);
    ASSERT_NE(convert_, nullptr);
    context_.camera.imageProcessing = processing_;
    context_.camera.imageConvert = convert_;
    context_.pictures = caRenderPictureServices(io_.get());
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    CaCameraEntry entry;
    entry.name = u"Lobby";
    std::snprintf(entry.address, sizeof entry.address, "http://service:service-pw@%s:%u",
                  camera->address().c_str(), unsigned{camera->httpPort()});
    const camsim::Mac mac = camera->mac();
    std::copy(mac.begin(), mac.end(), entry.mac);
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
    closeHelp();
    ASSERT_EQ(controller.getActiveStage(), 1);
    auto* stage = static_cast<CaStageCommon*>(controller.getStage(1));
    CaBasicImageSourceView* picture = stage->pictureView();
    ASSERT_NE(picture, nullptr);

    // The rest of a pass of the program's main loop.
    const auto pass = [&] {
        if (devices_->hasPendingCertificates()) {
            devices_->acceptAllPendingCertificates();
        }
        video::updateVideoManager(videos_);
        controller.update(16, 0);
        gfx::rsExecute();
    };
    const auto passUntil = [&](const std::function<bool()>& done) { return waitUntil(done, pass); };
    // A few pictures after the first, so that the shown one is a converted live picture.
    uint64_t firstFrame = 0;
    ASSERT_TRUE(passUntil([&] {
        const CaFrame* frame = getProjectFrame(controller.getProject());
        if (firstFrame == 0 && frame->image != 0) {
            firstFrame = frame->frameId;
        }
        return firstFrame != 0 && frame->frameId > firstFrame + 3 &&
               controller.getSourceControl()->getSnapshots().size() == 1;
    })) << getImageSourceConnectionStatus(getProjectImageSource(controller.getProject())).state;
    const uint32_t liveImage = getProjectFrame(controller.getProject())->image;
    EXPECT_EQ(picture->getImage(), liveImage);
    EXPECT_EQ(picture->getImageWidth(), 160u);
    EXPECT_EQ(picture->getImageHeight(), 120u);
    EXPECT_EQ(picture->getState().displayMode, CaImageSourceState::DisplayLive);

    // The picture sits in the content area below the source control's panel, fitted and centred.
    settle();
    const testing_support::Pixels live = renderWithPictures();
    const math::vec2 origin = picture->convertToWindow({0, 0});
    const UIRect fitted = picture->imageRect();
    EXPECT_GT(fitted.height(), 0);
    EXPECT_NEAR(fitted.width() / fitted.height(), 4.0f / 3.0f, 0.02f);
    const UIRect shown{origin.y + fitted.top, origin.x + fitted.left, origin.y + fitted.bottom,
                       origin.x + fitted.right};
    {
        SCOPED_TRACE("live");
        rootViewsExpectColourBars(live, 1024, shown);
    }

    // The first snapshot chosen: its still picture replaces the live one.
    controller.getSourceControl()->selectSnapshot(0);
    ASSERT_TRUE(passUntil([&] {
        return picture->getState().displayMode == CaImageSourceState::DisplayStill &&
               picture->getImage() != 0 && picture->getImage() != liveImage;
    })) << picture->getState().displayMode;
    EXPECT_EQ(picture->getImage(), getProjectFrame(controller.getProject())->image);
    settle();
    const testing_support::Pixels still = renderWithPictures();
    {
        SCOPED_TRACE("snapshot");
        rootViewsExpectColourBars(still, 1024, shown);
    }
}

TEST_F(CaRootViewsTest, AlertsAskBeforeAResetADeletionAndAnotherCamerasFile) {
    workspaceOptions();
    options_.menuItems = CaRootViewController::kMenuOpen | CaRootViewController::kMenuSave |
                         CaRootViewController::kMenuDiscard;
    CaRootViewController& controller = show(&options_);
    const std::string picture = writePicture("yard.png", 320, 180);
    // The project of a camera 00-11-22-33-44-55 and the still picture the calibration runs on here.
    CaProjectData other;
    resetProjectData(&other);
    other.source_type = CaProjectData::SourceCamera;
    other.source_location = "https://192.0.2.10";
    const uint8_t otherMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(other.source_mac, otherMac, 6);
    addProjectView(&other);
    const std::string otherFile = folder_ / "other.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), otherFile.c_str(), other, PSM_Full, nullptr));
    CaProjectData own;
    resetProjectData(&own);
    own.source_type = CaProjectData::SourceStillImage;
    own.source_location = picture;
    const std::string ownFile = folder_ / "own.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), ownFile.c_str(), own, PSM_Full, nullptr));
    CaCameraEntry entry;
    entry.name = u"Yard";
    entry.mac[5] = 0x77;
    std::snprintf(entry.projectFile, sizeof entry.projectFile, "%s", ownFile.c_str());
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
    closeHelp();
    ASSERT_EQ(controller.getProjectData().views.size(), 1u);

    // Another camera's file: the alert comes first; its "Import" button imports.
    EXPECT_FALSE(controller.checkImportTarget(otherFile.c_str()));
    controller.onOpenPicked(CaRootViewController::kFileCalibration, otherFile.c_str());
    settle();
    ASSERT_TRUE(manager->hasModalViewController());
    EXPECT_EQ(controller.getProjectData().views.size(), 1u) << "nothing imported yet";
    ui::UIView* layer = manager->getModalLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(rootViewsFind<ui::UILabel>(*layer,
                                         [](ui::UILabel& l) {
                                             return std::u16string(l.getText().c_str()) ==
                                                    std::u16string(ui::localized(ui::TextId::WrongCamera));
                                         }),
              nullptr);
    ui::UIButton* import = rootViewsButton(*layer, std::u16string(ui::localized(ui::TextId::Import)));
    ASSERT_NE(import, nullptr);
    tap(*import);
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_EQ(controller.getProjectData().views.size(), 2u) << "the other file's views came in";

    // Deleting a pre-position's view names it as the installer counts: preset 2 is "#3".
    controller.confirmDeletePresetView(2);
    settle();
    ASSERT_TRUE(manager->hasModalViewController());
    auto* message = rootViewsFind<ui::UIView>(*layer, [](ui::UIView& v) {
        auto* label = dynamic_cast<ui::UILabel*>(&v);
        return label != nullptr &&
               std::u16string(label->getText().c_str()).find(u"#3 ") != std::u16string::npos;
    });
    EXPECT_NE(message, nullptr);
    ASSERT_NE(rootViewsButton(*layer, std::u16string(ui::localized(ui::TextId::Delete))), nullptr);
    tap(*rootViewsButton(*layer, ui::localized(ui::TextId::Cancel)));
    settle();

    // Discarding: the more menu's entry asks; OK deletes the project file and leaves no project.
    tap(*controller.getMoreControl()->getButton());
    ui::UIButton* discard =
        rootViewsButton(*root, std::u16string(ui::localized(ui::TextId::DiscardCalibrationData)));
    if (discard == nullptr) {
        discard = rootViewsButton(*layer, std::u16string(ui::localized(ui::TextId::DiscardCalibrationData)));
    }
    ASSERT_NE(discard, nullptr);
    tap(*discard);
    ASSERT_TRUE(manager->hasModalViewController());
    ui::UIButton* ok = rootViewsButton(*layer, ui::localized(ui::TextId::Ok));
    ASSERT_NE(ok, nullptr);
    tap(*ok);
    EXPECT_FALSE(fs::exists(ownFile));
    EXPECT_EQ(controller.getProject(), nullptr) << "a still picture has no camera to start again with";
}

// An export of a calibration that is not solved tells the installer why nothing was written.
TEST_F(CaRootViewsTest, AnUnsolvedCalibrationIsNotExported) {
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    const std::string picture = writePicture("gate.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(controller.startStillImageProject(paths, 1));
    closeHelp();
    settle();
    const std::string chosen = folder_ / "gate.json";
    EXPECT_FALSE(controller.exportCalibration(chosen.c_str()));
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(folder_ / "gate.xml"));
    settle();
    ASSERT_TRUE(manager->hasModalViewController());
    ui::UIView* layer = manager->getModalLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(rootViewsFind<ui::UILabel>(*layer,
                                         [](ui::UILabel& l) {
                                             return std::u16string(l.getText().c_str()) ==
                                                    std::u16string(ui::localized(
                                                        ui::TextId::CalibrationExportNotSolved));
                                         }),
              nullptr);
    ui::UIButton* ok = rootViewsButton(*layer, ui::localized(ui::TextId::Ok));
    ASSERT_NE(ok, nullptr);
    tap(*ok);
    EXPECT_FALSE(manager->hasModalViewController());
}

TEST_F(CaRootViewsTest, TheMoreMenuExportsThroughTheDesktopFileChooser) {
    const std::string chosen = (folder_ / "export") + "/Gate calibration";
    fs::create_directories(folder_ / "export");
    ASSERT_NO_FATAL_FAILURE(startPortal("file://" + chosen));
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    const std::string picture = writePicture("gate.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(controller.startStillImageProject(paths, 1));
    setProjectName(controller.getProject(), u"Gate");
    closeHelp();

    tap(*controller.getMoreControl()->getButton());
    ui::UIView* layer = manager->getModalLayer();
    ui::UIButton* entry =
        rootViewsButton(*layer, std::u16string(ui::localized(ui::TextId::ExportCalibrationFile)));
    ASSERT_NE(entry, nullptr);
    tap(*entry);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(chosen + ".calproj"); }));
    std::ifstream log(portalLog_);
    std::string call;
    ASSERT_TRUE(std::getline(log, call));
    EXPECT_NE(call.find("SaveFile"), std::string::npos) << call;
    EXPECT_NE(call.find("\"current_name\": \"Gate.calproj\""), std::string::npos) << call;
    EXPECT_NE(call.find("*.calproj"), std::string::npos) << call;
    // The saved file is a calibration of the project, without password.
    CaProjectData read;
    ASSERT_TRUE(openCalProjectFile((chosen + ".calproj").c_str(), controller.getProjectFolder().c_str(),
                                   &read, nullptr));
    EXPECT_EQ(read.info.name, u"Gate");
    EXPECT_TRUE(controller.getProjectFilePath().empty())
        << "a calibration file does not become the project's";
}

// The project page's "Settings" connects the open project to the camera typed in; the project file then
// names that camera, without its login.
TEST_F(CaRootViewsTest, TheProjectPageConnectsTheProjectAnewAndTheFileKeepsTheNewCamera) {
    workspaceOptions();
    CaRootViewController& controller = show(&options_);
    const std::string picture = writePicture("mast.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(controller.startStillImageProject(paths, 1));
    closeHelp();
    tap(*controller.getMoreControl()->getButton());
    ui::UIButton* entry = rootViewsButton(*manager->getModalLayer(),
                                          std::u16string(ui::localized(ui::TextId::ProjectInformation)));
    ASSERT_NE(entry, nullptr);
    tap(*entry);
    ASSERT_EQ(controller.getShownPage(), controller.getProjectPage());
    tap(*controller.getProjectPage()->settingsButton());
    ASSERT_TRUE(manager->hasModalViewController());
    auto* field =
        rootViewsFind<ui::UITextField>(*manager->getModalLayer(), [](ui::UITextField&) { return true; });
    ASSERT_NE(field, nullptr) << "the URL field comes first";
    // Nothing listens there: the camera source tries and fails without leaving the machine.
    field->setText(u"127.0.0.1:9", false);
    ui::UIButton* ok =
        rootViewsButton(*manager->getModalLayer(), std::u16string(ui::localized(ui::TextId::Ok)));
    ASSERT_NE(ok, nullptr);
    tap(*ok);
    EXPECT_FALSE(manager->hasModalViewController());
    CaImageSourceInfo info;
    getImageSourceInfo(getProjectImageSource(controller.getProject()), &info);
    EXPECT_EQ(info.kind, CaImageSource::TypeCamera);

    const std::string file = folder_ / "mast.calproj";
    ASSERT_TRUE(controller.saveProject(file.c_str(), nullptr));
    CaProjectData read;
    ASSERT_TRUE(openCalProjectFile(file.c_str(), controller.getProjectFolder().c_str(), &read, nullptr));
    EXPECT_EQ(read.source_type, CaProjectData::SourceCamera);
    EXPECT_EQ(read.source_location, "https://127.0.0.1:9");
}

struct CaRootViewsGoldenCase {
    const char* language;
    const char* embedded;
    const char* standalone;
    const char* cover;
};

class CaRootViewsGoldensTest : public CaRootViewsTest,
                               public ::testing::WithParamInterface<CaRootViewsGoldenCase> {};

TEST_P(CaRootViewsGoldensTest, EmbeddedStandaloneAndCovered) {
    ui::chooseUiLanguage(GetParam().language, false);
    workspaceOptions();
    CaRootViewController& embedded = show(&options_);
    const std::string picture = writePicture("north.png", 320, 180);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(embedded.startStillImageProject(paths, 1));
    closeHelp();
    tap(*embedded.getMoreControl()->getButton());
    expectViewGolden(*root, {1024, 768}, 1, GetParam().embedded);
    manager->dismissModalViewController(false);
    settle();
    resize({900, 600});
    expectViewGolden(*root, {900, 600}, 1, GetParam().cover);
    resize({1024, 768});

    manager->getRootNavigationController()->popAllViewControllers(0);
    settle();
    show(nullptr);
    expectViewGolden(*root, {1024, 768}, 1, GetParam().standalone);
}

INSTANTIATE_TEST_SUITE_P(Languages, CaRootViewsGoldensTest,
                         ::testing::Values(CaRootViewsGoldenCase{"en-US", "ca_root_embedded_en",
                                                                 "ca_root_standalone_en", "ca_root_cover_en"},
                                           CaRootViewsGoldenCase{"xx-XX", "ca_root_embedded_xx",
                                                                 "ca_root_standalone_xx",
                                                                 "ca_root_cover_xx"}));

} // namespace

namespace {

// The perspective stage driven through the view manager as the installer drives it: the length typed into
// its field, the element kind chosen, then drags over the picture, each of which draws a ground line with
// the length shown. A press into the field, which keeps the last length, selects it, so that the length
// typed for the next element replaces it.
TEST_F(CaRootViewsTest, TypedLengthsAndDragsOverThePictureDrawGroundLines) {
    workspaceOptions();
    const std::string path = writePicture("east.png", 320, 180);
    const char* paths[] = {path.c_str()};
    CaRootViewController& controller = show(&options_);
    ASSERT_TRUE(controller.startStillImageProject(paths, 1));
    settle();
    closeHelp();
    controller.setActiveStage(3);
    settle();
    closeHelp();
    ASSERT_EQ(controller.getActiveStage(), 3);
    auto* stage = static_cast<CaStagePerspective*>(controller.getStage(3));
    CaBasicImageSourceView* picture = stage->pictureView();
    ASSERT_TRUE(
        waitUntil([&] { return picture->imageRect().width() > 0; }, [&] { controller.update(16, 0); }));
    auto* length = dynamic_cast<ui::UITextField*>(rootViewsById(*root, "castpe0-5#UITextField"));
    ui::UIButton* ground = rootViewsButton(*root, u"Add ground line");
    ASSERT_TRUE(length != nullptr && ground != nullptr);

    const auto typeLength = [&](const std::u16string& units) {
        tap(*length);
        for (char16_t unit : units) {
            ui::UIEvent event = ui::UIEvent::makeCharacter(ui::UET_Character, unit);
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        settle();
    };
    const math::vec2 origin = picture->convertToWindow({0, 0});
    const UIRect fitted = picture->imageRect();
    const auto send = [&](ui::UIPointerPhase phase, float fx, float fy) {
        const auto x = static_cast<int16_t>(origin.x + fitted.left + fx * fitted.width());
        const auto y = static_cast<int16_t>(origin.y + fitted.top + fy * fitted.height());
        ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, tapClock_ += 20);
        ui::UIEventDispatch dispatch(&event);
        manager->handleEvent(dispatch);
    };
    // The pointer comes over the picture, presses, drags up to the right and lets go.
    const auto drag = [&] {
        for (int i = 0; i <= 4; ++i) {
            send(ui::UIPointerPhase::MovedWithoutContact, 0.05f * i, 0.9f);
        }
        send(ui::UIPointerPhase::Down, 0.2f, 0.8f);
        for (int i = 1; i <= 5; ++i) {
            send(ui::UIPointerPhase::MovedInContact, 0.2f + 0.1f * i, 0.8f - 0.05f * i);
        }
        send(ui::UIPointerPhase::Up, 0.7f, 0.55f);
        settle();
        controller.update(16, 0);
    };

    typeLength(u"2");
    tap(*ground);
    drag();
    typeLength(u"3");
    EXPECT_EQ(std::u16string(length->getText()), u"3") << "the kept length is replaced, not added to";
    drag();
    drag();
    const CaElementSet& set = stage->state().elements;
    ASSERT_EQ(set.groundLineCount, 3u);
    const float lengths[] = {2, 3, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(set.groundLines[i].length, lengths[i]) << i;
        EXPECT_NEAR(set.groundLines[i].x0, 0.2f, 0.01f) << i;
        EXPECT_NEAR(set.groundLines[i].y1, 0.55f, 0.01f) << i;
    }
}

} // namespace
