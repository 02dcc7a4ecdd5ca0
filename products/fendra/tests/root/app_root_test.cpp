// The application root in this process, on an X server of the test's own, with the legal documents, the
// dialogs and the cloud account replaced by fakes: the order of the start step, the hand-over of files and
// URLs, the URL-scheme alert, and the account's tokens kept in the keychain only. The program's own legal
// documents and updater (against an update server of the test) stand in where the fakes are left out.

#include "app/about/legal_documents.h"
#include "app/platform/application.h"
#include "app/platform/autoupdater_dialog.h"
#include "app/platform/caption_container.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "cloud/cloud_export_manager.h"
#include "common/app_services.h"
#include "dropboxsim/dropbox_sim.h"
#include "io/io_manager.h"
#include "io/io_manager_linux.h"
#include "projects/dropbox_settings_dialog.h"
#include "projects/project_text.h"
#include "projects/projects_browser_view_controller.h"
#include "projects/projects_manager.h"
#include "projects/start_view_controller.h"
#include "projects/toggle_view.h"
#include "projects/ui_start_toggle_button.h"
#include "root/app_root.h"
#include "support/local_http_server.h"
#include "support/nm_mock_bus.h"
#include "support/project_test_support.h"
#include "support/test_certificates.h"
#include "support/update_signing.h"
#include "support/xvfb_server.h"
#include "sys/app_state.h"
#include "sys/cert_store.h"
#include "sys/keychain.h"
#include "ui/alert_dialog.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/help_annotation.h"
#include "ui/image_view.h"
#include "ui/localized_strings.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

testing_support::XvfbServer gAppRootTestServer;

// The updater's clock.
std::uint32_t gAppRootTestNow = 1800000000;
std::uint32_t appRootTestClock() {
    return gAppRootTestNow;
}

// The package the desktop's installer was asked to open.
std::vector<std::string> gAppRootTestOpened;
bool appRootTestOpenPackage(const char* path) {
    gAppRootTestOpened.emplace_back(path);
    return true;
}

// A text of the string table in the current language, as the screen driver finds it.
std::string appRootTestText(ui::TextId id) {
    char text[512];
    utils::utf16ToUtf8(ui::localized(id), text, sizeof text);
    return text;
}

// A legal document as the program ships it: UTF-16LE with a byte-order mark.
void appRootTestWriteDocument(const std::string& path, const std::u16string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(0xFF));
    out.put(static_cast<char>(0xFE));
    for (const char16_t unit : text) {
        out.put(static_cast<char>(unit & 0xFF));
        out.put(static_cast<char>(unit >> 8));
    }
}

// A test authority the application's certificate store trusts, and a server certificate for 127.0.0.1.
struct AppRootTestTls {
    testing_support::TestCertificate authority;
    testing_support::TestCertificate leaf;

    explicit AppRootTestTls(sys::CertStore* store) {
        using namespace testing_support;
        CertProfile authorityProfile;
        authorityProfile.commonName = "app root test authority";
        authorityProfile.isAuthority = true;
        authority = makeSelfSigned(authorityProfile);
        CertProfile leafProfile;
        leafProfile.commonName = "127.0.0.1";
        leafProfile.ipAddresses = {"127.0.0.1"};
        leafProfile.serial = 2;
        leaf = makeIssued(leafProfile, authority);
        const std::vector<std::uint8_t> der = authority.der();
        EXPECT_EQ(store->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                        sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
    }
};

// The fake Dropbox service, started, with a certificate that the application's store trusts.
struct AppRootTestDropbox {
    AppRootTestTls tls;
    dropboxsim::DropboxSim sim;

    explicit AppRootTestDropbox(sys::CertStore* store) : tls(store), sim(optionsFor(tls)) { sim.start(); }
    static dropboxsim::SimOptions optionsFor(const AppRootTestTls& tls) {
        dropboxsim::SimOptions options;
        options.certificate = tls.leaf.get();
        options.key = tls.leaf.key.get();
        return options;
    }
};

// A root that talks to the fake Dropbox service, past the legal documents and the what's-new notes; the
// sign-in's browser page is written to `opened` instead of being shown.
std::unique_ptr<AppDelegate> appRootTestDropboxDelegate(const dropboxsim::DropboxSim& sim,
                                                        std::string* opened) {
    auto made = std::make_unique<AppDelegate>();
    made->hooks.registerUrlScheme = [] { return true; };
    made->hooks.showLegalAcceptance = [](std::function<void()> accepted) { accepted(); };
    made->hooks.showWhatsNew = [](std::uint32_t, std::function<void(bool)>) {};
    made->dropbox.apiBaseURL = sim.apiURL();
    made->dropbox.contentBaseURL = sim.contentURL();
    made->dropbox.notifyBaseURL = sim.notifyURL();
    made->dropboxAccount.apiBaseURL = sim.apiURL();
    made->dropboxAccount.webBaseURL = sim.webURL();
    made->dropboxAccount.openURL = [](void* context, const char* url) {
        *static_cast<std::string*>(context) = url;
        return true;
    };
    made->dropboxAccount.openURLContext = opened;
    return made;
}

// What the fakes saw, in order.
struct AppRootTestLog {
    std::vector<std::string> events;
    std::function<void()> accept;
    std::function<void(bool)> closeWhatsNew;
    std::function<void()> confirmImport;
    std::function<void()> doNotShowAgain;
    std::int32_t importKind = -1;
    std::vector<std::string> redirects;
    std::vector<DropboxAccountInfo> restored;
};

class AppRootTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gAppRootTestServer.start("1024x768x24"));
    }
    static void TearDownTestSuite() { gAppRootTestServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-approot-XXXXXX";
        home = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home.c_str(), 1);
        }
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        description.hidden = true;
        std::string error;
        application = app::LinuxApp::create(description, &error);
        ASSERT_NE(application, nullptr) << error;
        // The program's own legal documents lie in the data folder beside this test; the tests here start
        // without any and bring their own where they need them.
        LegalDocumentsConfig none;
        makeLegalDocumentsConfig(&none, "legal-linux");
        none.location = io::kLocationApplicationData;
        (void)initLegalDocuments(application->getServices().io, nullptr, none);
    }
    void TearDown() override {
        if (delegate) {
            destroyAppRoot(*delegate);
        }
        delegate.reset();
        application.reset();
        std::filesystem::remove_all(home);
    }

    // A root whose hooks are fakes that log what they are asked.
    void create(std::int32_t agreement, std::int32_t policy, std::int32_t whatsNew, bool registers = true) {
        if (delegate) {
            destroyAppRoot(*delegate);
        }
        delegate = std::make_unique<AppDelegate>();
        AppRootHooks& hooks = delegate->hooks;
        if (fakeDocuments) {
            hooks.readDocumentRevision = [=](std::int32_t kind) {
                return kind == kLegalAgreement ? agreement : (kind == kLegalDataPolicy ? policy : whatsNew);
            };
        }
        hooks.showLegalAcceptance = [this](std::function<void()> accepted) {
            log.events.push_back("acceptance");
            log.accept = std::move(accepted);
        };
        hooks.showWhatsNew = [this](std::uint32_t revision, std::function<void(bool)> closed) {
            log.events.push_back("whats-new " + std::to_string(revision));
            log.closeWhatsNew = std::move(closed);
        };
        hooks.askToImport = [this](std::int32_t kind, std::function<void()> confirmed) {
            log.events.push_back("ask");
            log.importKind = kind;
            log.confirmImport = std::move(confirmed);
        };
        hooks.showUrlSchemeAlert = [this](std::function<void()> doNotShowAgain) {
            log.events.push_back("url-scheme alert");
            log.doNotShowAgain = std::move(doNotShowAgain);
        };
        hooks.registerUrlScheme = [registers] { return registers; };
        hooks.checkForUpdates = [this] { log.events.push_back("update check"); };
        hooks.signInRedirect = [this](const char* text, std::size_t size) {
            log.redirects.emplace_back(text, size);
        };
        hooks.restoreSignIn = [this](const DropboxAccountInfo& account) { log.restored.push_back(account); };
        hooks.currentAccount = [] {
            DropboxAccountInfo account;
            account.accountName = u"Site Team";
            account.email = u"team@example.test";
            account.accessToken = "access-1";
            account.refreshToken = "refresh-1";
            account.tokenExpiry = 1900000000;
            return account;
        };
        createAppRoot(*delegate, *application);
    }

    void passes(int count = 3) {
        const bool once = true;
        for (int i = 0; i < count; ++i) {
            application->run(&once);
        }
    }

    // Runs the main loop until the condition holds, for a minute at most.
    template<class Condition>
    bool runUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            passes(1);
        }
        return condition();
    }

    ui::UIViewController* top() {
        return application->getWindow()
            ->getViewManager()
            .getRootNavigationController()
            ->getTopViewController();
    }

    // The file whose import the projects browser on top shows, above the start screen; empty otherwise.
    std::string importShown() {
        ui::UINavigationController* navigation =
            application->getWindow()->getViewManager().getRootNavigationController();
        auto* browser = dynamic_cast<ProjectsBrowserViewController*>(top());
        if (browser == nullptr || navigation->getNavigationStack().getCount() < 2 ||
            !application->getWindow()->getViewManager().hasModalViewController()) {
            return {};
        }
        return browser->getLastImportPath();
    }

    std::string home;
    std::unique_ptr<app::LinuxApp> application;
    std::unique_ptr<AppDelegate> delegate;
    AppRootTestLog log;
    bool fakeDocuments = true;
};

} // namespace

TEST_F(AppRootTest, AFirstStartAsksForAcceptanceFirstThenShowsTheStartScreenAndWhatsNew) {
    create(3, 2, 4);
    startAppRoot(*delegate, std::make_shared<ImportTransitionData>("/home/i/site.kelvx"));
    checkForUpdatesAtStart(*delegate);
    passes();
    EXPECT_EQ(log.events, (std::vector<std::string>{"acceptance", "update check"}));
    EXPECT_EQ(top(), nullptr) << "nothing under the acceptance dialog";
    // A hand-over while the documents wait is kept (the latest one) and asked about once they are accepted.
    const char early[] = "/home/i/early.kelvx";
    application->onHandOver(early, sizeof early - 1);
    const char path[] = "/home/i/other.kelvx";
    application->onHandOver(path, sizeof path - 1);
    EXPECT_EQ(log.importKind, -1) << "nothing is asked over the acceptance dialog";

    ASSERT_TRUE(log.accept);
    log.accept();
    passes();
    EXPECT_EQ(importShown(), "/home/i/site.kelvx") << "the command line's file";
    EXPECT_EQ(log.events, (std::vector<std::string>{"acceptance", "update check", "whats-new 4", "ask"}));
    ASSERT_TRUE(log.confirmImport);
    log.confirmImport();
    passes();
    EXPECT_EQ(importShown(), "/home/i/other.kelvx") << "the file handed over during the acceptance";
    log.closeWhatsNew(true);
    EXPECT_EQ(getAppRoot().userSettings->getPreferences().acceptedLegalRevision, 5u);
    EXPECT_EQ(getAppRoot().userSettings->getPreferences().whatsNewRevision, 4u);

    // The next start with the same revisions (the settings were written at exit) asks for nothing.
    log.events.clear();
    create(3, 2, 4);
    startAppRoot(*delegate, nullptr);
    passes();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(top(), delegate->startScreen.get());

    // A new agreement raises the sum: asked again. Notes closed without the tick come again.
    log.events.clear();
    create(4, 2, 5);
    startAppRoot(*delegate, nullptr);
    ASSERT_EQ(log.events, (std::vector<std::string>{"acceptance"}));
    log.accept();
    ASSERT_EQ(log.events.back(), "whats-new 5");
    log.closeWhatsNew(false);
    create(4, 2, 5);
    startAppRoot(*delegate, nullptr);
    EXPECT_EQ(log.events.back(), "whats-new 5");
}

TEST_F(AppRootTest, MissingDocumentsAskForNothing) {
    create(-1, -1, -1);
    startAppRoot(*delegate, nullptr);
    passes();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(top(), delegate->startScreen.get());
}

// The window's regular layout: a strip of the program's image along the top, the screens and the caption
// buttons below it.
TEST_F(AppRootTest, TheRegularLayoutShowsTheTopStripWithTheCaptionButtonsBelowIt) {
    create(-1, -1, -1);
    startAppRoot(*delegate, nullptr);
    passes();
    ui::UIWindowSDL* window = application->getWindow();
    ASSERT_EQ(window->getMetrics()->layoutMode, 0);
    ui::UINavigationController* navigation = window->getViewManager().getRootNavigationController();
    const std::shared_ptr<ui::UIImageView>& strip = navigation->getTopStrip();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->getImage().isValid()) << "ui-toolkit/flowband/flowband_strip.png in the data folder";
    EXPECT_EQ(strip->getPosition().y, 0);
    EXPECT_EQ(strip->getSize().height, 8);
    EXPECT_EQ(strip->getSize().width, navigation->getView()->getSize().width);
    ASSERT_TRUE(runUntil([] { return !ui::UIAnimation::manager().needsUpdate(); }));
    EXPECT_GE(delegate->startScreen->getView()->convertToWindow({0, 0}).y, 8);
    const float contentTop = window->getViewManager().getContentView()->getPosition().y;
    EXPECT_EQ(window->getCaptionContainer()->getLayoutTop(), 8 + contentTop);
}

// Stands for a task that keeps the program open: it counts the questions whether the program may close and
// refuses while it runs.
struct AppRootTestCloseWatch {
    bool refusing = true;
    int asked = 0;
    static void onState(sys::AppState*, void* context, void* argument) {
        auto* request = static_cast<sys::AppCloseRequest*>(argument);
        auto* self = static_cast<AppRootTestCloseWatch*>(context);
        if (request->kind == sys::kAppEventMayClose) {
            ++self->asked;
            request->refuse = self->refusing ? 1 : 0;
        }
    }
};

// The regular layout leaves the window's closing to the view manager's floating button; the compact one
// gives the start screen's and the browser's bar a close button at the window's top right, which a screen
// takes on as it appears and whose tap asks the program to close.
TEST_F(AppRootTest, TheStartScreenAndTheBrowserShowTheCloseButtonOfTheirLayout) {
    create(-1, -1, -1);
    ui::UIWindowSDL* window = application->getWindow();
    ASSERT_EQ(window->getMetrics()->layoutMode, 0);
    // Without the caption's own close button the floating one shows.
    window->setCaptionVisible(false);
    startAppRoot(*delegate, nullptr);
    app::ScreenDriver driver(*window, [this] { passes(1); });
    constexpr int kWait = 60000;
    const auto settled = [] { return !ui::UIAnimation::manager().needsUpdate(); };
    auto& manager = static_cast<ui::UIViewManagerImpl&>(window->getViewManager());
    StartViewController* start = delegate->startScreen.get();
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(driver.waitUntil([&] { return top() == start; }, kWait));
    const auto browser = [this] { return dynamic_cast<ProjectsBrowserViewController*>(top()); };
    const auto expectFloating = [&](ui::UINavigationBar* bar) {
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getCloseButton(), nullptr);
        ASSERT_NE(manager.getFloatingCloseButton(), nullptr);
        EXPECT_FALSE(manager.getFloatingCloseButton()->isHidden());
    };
    const auto expectOnBar = [&](ui::UINavigationBar* bar) {
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->getCloseButton(), nullptr);
        EXPECT_TRUE(manager.getFloatingCloseButton()->isHidden());
        const std::vector<float> frame = app::ScreenDriver::frameOf(*bar->getCloseButton());
        EXPECT_FLOAT_EQ(frame[0] + frame[2], window->getRootView()->getSize().width) << "at the right edge";
        const float barTop = bar->convertToWindow({0, 0}).y;
        EXPECT_GE(frame[1], barTop) << "in the bar";
        EXPECT_LE(frame[1] + frame[3], barTop + bar->getSize().height) << "in the bar";
    };
    {
        SCOPED_TRACE("regular layout");
        expectFloating(start->getNavigationBar());
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        ASSERT_TRUE(driver.tap(appRootTestText(ui::TextId::Continue))); // "Continue" in project mode
        ASSERT_TRUE(driver.waitUntil([&] { return browser() != nullptr; }, kWait));
        expectFloating(browser()->getNavigationBar());
    }

    ui::UIWindowMetrics compact = *window->getMetrics();
    compact.layoutMode = 1;
    window->setMetrics(compact);
    {
        SCOPED_TRACE("compact layout, back on the start screen");
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        ui::UIButton* back = browser()->getNavigationBar()->getBackButton().get();
        ASSERT_NE(back, nullptr);
        const std::vector<float> backFrame = app::ScreenDriver::frameOf(*back);
        driver.press({backFrame[0] + backFrame[2] / 2, backFrame[1] + backFrame[3] / 2});
        driver.release({backFrame[0] + backFrame[2] / 2, backFrame[1] + backFrame[3] / 2});
        ASSERT_TRUE(driver.waitUntil([&] { return top() == start; }, kWait));
        expectOnBar(start->getNavigationBar());
    }
    {
        SCOPED_TRACE("compact layout, the browser");
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        ASSERT_TRUE(driver.tap(appRootTestText(ui::TextId::Continue)));
        ASSERT_TRUE(driver.waitUntil([&] { return browser() != nullptr; }, kWait));
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        expectOnBar(browser()->getNavigationBar());
    }

    // The bar's close button asks the program to close, as the caption's does.
    AppRootTestCloseWatch watch;
    sys::AppState& state = *application->getServices().appState;
    state.subscribe(&watch, &AppRootTestCloseWatch::onState);
    const std::vector<float> close =
        app::ScreenDriver::frameOf(*browser()->getNavigationBar()->getCloseButton());
    driver.press({close[0] + close[2] / 2, close[1] + close[3] / 2});
    driver.release({close[0] + close[2] / 2, close[1] + close[3] / 2});
    EXPECT_TRUE(driver.waitUntil([&] { return watch.asked >= 1; }, kWait));
    EXPECT_TRUE(application->isClosePending());
    watch.refusing = false;
    passes(1);
    EXPECT_FALSE(application->isClosePending());
    state.unsubscribe(&watch);
}

// The start screen's tiles show their pictures, and the help overlay explains them and the settings button.
TEST_F(AppRootTest, TheStartScreensTilesShowTheirPicturesAndCarryTheirHelpTexts) {
    create(-1, -1, -1);
    startAppRoot(*delegate, nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate->startScreen && top() == delegate->startScreen.get(); }));
    StartViewController& start = *delegate->startScreen;
    const auto helpText = [](const ui::UIView& view) {
        ui::UIHelpAnnotation annotation;
        return view.getHelpAnnotations(&annotation, 1) == 1 && annotation.title != nullptr
                   ? std::u16string(annotation.title)
                   : std::u16string();
    };
    ASSERT_NE(start.getSettingsButton(), nullptr);
    EXPECT_EQ(helpText(*start.getSingleCameraTile()->getButton()),
              std::u16string(ui::localized(ui::TextId::CommissionSingleCamerasVia)));
    EXPECT_EQ(helpText(*start.getProjectTile()->getButton()),
              std::u16string(ui::localized(ui::TextId::SetUpMultiCameraProjectsOffline)));
    EXPECT_EQ(helpText(*start.getSettingsButton()),
              std::u16string(ui::localized(ui::TextId::DefineGeneralApplicationSettings)));
    // Both tiles show their pictures in every state, and the logo is there.
    for (ToggleView* tile : {start.getSingleCameraTile(), start.getProjectTile()}) {
        for (std::size_t state = 0; state < 6; ++state) {
            EXPECT_TRUE(tile->getButton()->stateImage(state).isValid()) << "state " << state;
        }
    }
    EXPECT_TRUE(start.getLogoView()->getImage().isValid());
}

TEST_F(AppRootTest, AHandedOverProjectFileAsksThenOpensTheImportAndAUrlMustMatchTheSignIn) {
    create(0, 0, 0);
    startAppRoot(*delegate, nullptr);
    passes();
    const char path[] = "/home/i/handed.kelvx";
    application->onHandOver(path, sizeof path - 1);
    ASSERT_EQ(log.events, (std::vector<std::string>{"ask"}));
    EXPECT_EQ(log.importKind, 2) << "no project open";
    EXPECT_EQ(top(), delegate->startScreen.get());
    log.confirmImport();
    passes();
    EXPECT_EQ(importShown(), "/home/i/handed.kelvx");
    // A path longer than 255 bytes (the hand-over carries up to 511) reaches the import whole.
    const std::string deep = "/home/i/" + std::string(300, 'd') + "/site.kelvx";
    application->onHandOver(deep.c_str(), deep.size());
    ASSERT_TRUE(log.confirmImport);
    log.confirmImport();
    passes();
    EXPECT_EQ(importShown(), deep);
    log.events.clear();

    const char url[] = "varnethcommissioning://oauth?code=7&state=s1";
    application->onHandOver(url, sizeof url - 1);
    EXPECT_TRUE(log.redirects.empty()) << "no sign-in was started";
    delegate->signIn.expect("oauth", "s1");
    application->onHandOver(url, sizeof url - 1);
    EXPECT_EQ(log.redirects, (std::vector<std::string>{url}));
}

TEST_F(AppRootTest, AccountTokensLiveInTheKeychainAndTheSignInIsRestoredFromIt) {
    create(0, 0, 0);
    onAccountStateChanged(*delegate, 1, kAccountSignedIn);
    EXPECT_TRUE(getAppRoot().userSettings->getDropboxAccount().accountName.empty()) << "status 1 is ignored";
    onAccountStateChanged(*delegate, 0, kAccountSignedIn);
    EXPECT_EQ(getAppRoot().userSettings->getDropboxAccount().email, u"team@example.test");

    create(0, 0, 0);
    ASSERT_EQ(log.restored.size(), 1u);
    EXPECT_EQ(log.restored[0].accountName, u"Site Team");
    EXPECT_EQ(log.restored[0].refreshToken, "refresh-1");
    EXPECT_EQ(log.restored[0].accessToken, "access-1");
    EXPECT_EQ(log.restored[0].tokenExpiry, 1900000000);
    // The settings file holds no token.
    {
        std::FILE* file = std::fopen((home + "/kelvara/user.settings").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string bytes(4096, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        EXPECT_EQ(bytes.find("refresh-1"), std::string::npos);
        EXPECT_EQ(bytes.find("access-1"), std::string::npos);
    }

    onAccountStateChanged(*delegate, 0, kAccountSignedOut);
    EXPECT_TRUE(getAppRoot().userSettings->getDropboxAccount().accountName.empty());
    EXPECT_EQ(getAppRoot().userSettings->getDropboxAccount().tokenExpiry, 0);
    char value[64];
    EXPECT_EQ(application->getServices().keychain->read("drti", 4, value, sizeof value, nullptr, 0).found,
              0u);
    EXPECT_EQ(application->getServices().keychain->read("elgh", 4, value, sizeof value, nullptr, 0).found,
              0u);
    log.restored.clear();
    create(0, 0, 0);
    EXPECT_TRUE(log.restored.empty()) << "signed out: nothing to restore";
}

TEST_F(AppRootTest, TheUrlSchemeAlertComesUntilTheUserSaysNotAgainAndAgainAfterARepair) {
    create(0, 0, 0, false);
    startAppRoot(*delegate, nullptr);
    ASSERT_EQ(log.events, (std::vector<std::string>{"url-scheme alert"}));
    log.doNotShowAgain();
    EXPECT_TRUE(getAppRoot().userSettings->getDictionary().find(urlSchemeAlertKey()).found);
    log.events.clear();
    create(0, 0, 0, false);
    startAppRoot(*delegate, nullptr);
    EXPECT_TRUE(log.events.empty());
    create(0, 0, 0, true);
    startAppRoot(*delegate, nullptr);
    EXPECT_FALSE(getAppRoot().userSettings->getDictionary().find(urlSchemeAlertKey()).found);
    create(0, 0, 0, false);
    startAppRoot(*delegate, nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"url-scheme alert"}));
}

// The real account manager of the root against the fake Dropbox service: the browser step is scripted, the
// redirect comes back through the hand-over, and only the redirect of the sign-in started here gets through.
TEST_F(AppRootTest, ASignInStartedHereCompletesThroughTheHandOverAndKeepsItsTokensInTheKeychain) {
    using namespace testing_support;
    CertProfile authorityProfile;
    authorityProfile.commonName = "dropbox test authority";
    authorityProfile.isAuthority = true;
    TestCertificate authority = makeSelfSigned(authorityProfile);
    CertProfile leafProfile;
    leafProfile.commonName = "127.0.0.1";
    leafProfile.ipAddresses = {"127.0.0.1"};
    leafProfile.serial = 2;
    TestCertificate leaf = makeIssued(leafProfile, authority);
    const std::vector<std::uint8_t> der = authority.der();
    ASSERT_EQ(application->getServices().certStore->addCertificate(
                  der.data(), static_cast<std::uint32_t>(der.size()), sys::kCertEncodingDer, 0,
                  sys::kCertAddBuiltIn),
              sys::kCertAdded);
    dropboxsim::SimOptions options;
    options.certificate = leaf.get();
    options.key = leaf.key.get();
    dropboxsim::DropboxSim sim(options);
    sim.start();

    std::string opened;
    delegate = std::make_unique<AppDelegate>();
    delegate->hooks.registerUrlScheme = [] { return true; };
    delegate->dropbox.apiBaseURL = sim.apiURL();
    delegate->dropbox.contentBaseURL = sim.contentURL();
    delegate->dropbox.notifyBaseURL = sim.notifyURL();
    delegate->dropboxAccount.apiBaseURL = sim.apiURL();
    delegate->dropboxAccount.webBaseURL = sim.webURL();
    delegate->dropboxAccount.openURL = [](void* context, const char* url) {
        *static_cast<std::string*>(context) = url;
        return true;
    };
    delegate->dropboxAccount.openURLContext = &opened;
    createAppRoot(*delegate, *application);
    DropboxAccountManager* manager = getAppRoot().dropboxAccountManager;
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(getAppRoot().dropboxManager, nullptr);
    manager->authorize({0, 0});
    EXPECT_TRUE(delegate->signIn.isPending()) << "the sign-in told the gate what to expect";
    const std::string redirect = sim.approve(opened);
    ASSERT_FALSE(redirect.empty()) << opened;
    const std::string wrongState = redirect.substr(0, redirect.find("&state=")) + "&state=AAAA";
    application->onHandOver(wrongState.c_str(), wrongState.size());
    passes();
    EXPECT_EQ(sim.requestCount("oauth2/token"), 0) << "a redirect with a wrong state is dropped";
    EXPECT_EQ(manager->getState(), DAS_WaitingForConfirmation);

    application->onHandOver(redirect.c_str(), redirect.size());
    ASSERT_TRUE(runUntil([&] { return manager->getState() == DAS_Connected; }));
    const std::string accessToken = sim.lastIssuedAccessToken();
    EXPECT_EQ(manager->getUserAccountInfo()->accessToken, accessToken);
    std::string storedAccess;
    std::string storedRefresh;
    ASSERT_TRUE(readDropboxTokens(application->getServices().keychain, storedAccess, storedRefresh));
    EXPECT_EQ(storedAccess, accessToken);
    EXPECT_EQ(storedRefresh, manager->getUserAccountInfo()->refreshToken);
    EXPECT_FALSE(storedRefresh.empty());
    EXPECT_EQ(getAppRoot().userSettings->getDropboxAccount().email, u"test.user@example.com");
    EXPECT_EQ(getAppRoot().userSettings->getDropboxAccount().accountName, u"Test User");

    // The root handed the account's token to the job manager: a job goes out with it.
    const auto createFolder = [&](const char* path) {
        DropboxPathJob folder;
        folder.path = path;
        folder.userPtr = this;
        getAppRoot().dropboxManager->addCreateFolderJob(folder);
    };
    const auto createdWith = [&](const std::string& token) {
        const std::vector<dropboxsim::SimRequest> requests = sim.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const dropboxsim::SimRequest& request) {
            return request.endpoint.find("create_folder") != std::string::npos &&
                   request.authorization == "Bearer " + token;
        });
    };
    createFolder("/Site");
    ASSERT_TRUE(runUntil([&] { return createdWith(accessToken); }));

    // A token that a job finds refused is renewed by the account manager; the new one is kept and the next
    // job goes out with it.
    sim.expireAccessTokens();
    createFolder("/Site/North");
    ASSERT_TRUE(runUntil([&] { return manager->getUserAccountInfo()->accessToken != accessToken; }));
    const std::string renewed = manager->getUserAccountInfo()->accessToken;
    ASSERT_TRUE(runUntil([&] {
        readDropboxTokens(application->getServices().keychain, storedAccess, storedRefresh);
        return storedAccess == renewed;
    }));
    createFolder("/Site/South");
    ASSERT_TRUE(runUntil([&] { return createdWith(renewed); }));

    // The same redirect again finds no pending sign-in.
    const int tokenRequests = sim.requestCount("oauth2/token");
    application->onHandOver(redirect.c_str(), redirect.size());
    passes();
    EXPECT_EQ(sim.requestCount("oauth2/token"), tokenRequests);

    // The next start restores the sign-in from the keychain.
    destroyAppRoot(*delegate);
    auto next = std::make_unique<AppDelegate>();
    next->hooks.registerUrlScheme = [] { return true; };
    next->dropbox = delegate->dropbox;
    next->dropboxAccount = delegate->dropboxAccount;
    delegate = std::move(next);
    createAppRoot(*delegate, *application);
    manager = getAppRoot().dropboxAccountManager;
    ASSERT_TRUE(runUntil([&] { return manager->getState() == DAS_Connected; }));
    EXPECT_EQ(manager->getUserAccountInfo()->email, u"test.user@example.com");
    EXPECT_EQ(manager->getUserAccountInfo()->refreshToken, storedRefresh);
    // The restored sign-in's token reaches the job manager too.
    createFolder("/Site/East");
    EXPECT_TRUE(runUntil([&] { return createdWith(manager->getUserAccountInfo()->accessToken); }));
    destroyAppRoot(*delegate);
    delegate.reset();
    sim.stop();
}

// The service's access tokens are "sl." and an opaque text of about 1,500 characters, with no length
// promised: such a token goes whole through the sign-in, the keychain, the next start, a renewal, the header
// of the job manager's requests and the revocation at sign-out.
TEST_F(AppRootTest, AnAccessTokenOfTheServicesLengthLastsFromSignInToSignOut) {
    AppRootTestDropbox dropbox(application->getServices().certStore);
    dropboxsim::DropboxSim& sim = dropbox.sim;
    std::string opened;
    delegate = appRootTestDropboxDelegate(sim, &opened);
    createAppRoot(*delegate, *application);
    DropboxAccountManager* manager = getAppRoot().dropboxAccountManager;
    ASSERT_NE(manager, nullptr);
    manager->authorize({0, 0});
    const std::string redirect = sim.approve(opened);
    ASSERT_FALSE(redirect.empty()) << opened;
    application->onHandOver(redirect.c_str(), redirect.size());
    ASSERT_TRUE(runUntil([&] { return manager->getState() == DAS_Connected; }));
    const std::string signedIn = sim.lastIssuedAccessToken();
    EXPECT_EQ(signedIn.size(), dropboxsim::SimOptions{}.accessTokenLength);
    EXPECT_EQ(signedIn.compare(0, 3, "sl."), 0);
    EXPECT_EQ(manager->getUserAccountInfo()->accessToken, signedIn);

    // The next start restores the sign-in from the keychain, its token whole.
    destroyAppRoot(*delegate);
    delegate = appRootTestDropboxDelegate(sim, &opened);
    createAppRoot(*delegate, *application);
    manager = getAppRoot().dropboxAccountManager;
    ASSERT_TRUE(runUntil([&] { return manager->getState() == DAS_Connected; }));
    EXPECT_EQ(manager->getUserAccountInfo()->accessToken, signedIn);

    const auto createFolder = [&](const char* path) {
        DropboxPathJob folder;
        folder.path = path;
        folder.userPtr = this;
        getAppRoot().dropboxManager->addCreateFolderJob(folder);
    };
    const auto createdWith = [&](const std::string& token) {
        const std::vector<dropboxsim::SimRequest> requests = sim.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const dropboxsim::SimRequest& request) {
            return request.endpoint.find("create_folder") != std::string::npos &&
                   request.authorization == "Bearer " + token;
        });
    };
    createFolder("/Site");
    ASSERT_TRUE(runUntil([&] { return createdWith(signedIn); }));

    // Refused as expired: renewed, kept in the keychain, and the next job's header carries the new token.
    sim.expireAccessTokens();
    createFolder("/Site/North");
    ASSERT_TRUE(runUntil([&] { return manager->getUserAccountInfo()->accessToken != signedIn; }));
    const std::string renewed = manager->getUserAccountInfo()->accessToken;
    EXPECT_EQ(renewed, sim.lastIssuedAccessToken());
    std::string storedAccess;
    std::string storedRefresh;
    ASSERT_TRUE(runUntil([&] {
        readDropboxTokens(application->getServices().keychain, storedAccess, storedRefresh);
        return storedAccess == renewed;
    }));
    createFolder("/Site/South");
    ASSERT_TRUE(runUntil([&] { return createdWith(renewed); }));

    // Sign-out revokes that token and takes the tokens out of the keychain.
    manager->revokeAuthorizationToken(renewed.c_str(), true);
    ASSERT_TRUE(runUntil([&] { return manager->getState() == DAS_Disconnected; }));
    EXPECT_TRUE(sim.tokenRevoked(renewed));
    EXPECT_FALSE(readDropboxTokens(application->getServices().keychain, storedAccess, storedRefresh));
    destroyAppRoot(*delegate);
    delegate.reset();
    sim.stop();
}

// Without a fake, the revisions are those of the program's legal documents in the current language.
TEST_F(AppRootTest, TheProgramsLegalDocumentsDecideTheAcceptanceAndTheWhatsNewNotes) {
    const std::string folder = home + "/kelvara";
    appRootTestWriteDocument(folder + "/legal-common/eula.md", u"[rev]: # (3)\nTerms");
    appRootTestWriteDocument(folder + "/legal-linux/data_policy.md", u"[rev]: # (2)\nPolicy");
    appRootTestWriteDocument(folder + "/legal-common/whats_new.md", u"[rev]: # (4)\nNews");
    LegalDocumentsConfig config;
    makeLegalDocumentsConfig(&config, "legal-linux");
    config.location = io::kLocationApplicationData;
    ASSERT_TRUE(initLegalDocuments(application->getServices().io, nullptr, config));

    fakeDocuments = false;
    create(0, 0, 0);
    startAppRoot(*delegate, nullptr);
    ASSERT_EQ(log.events, (std::vector<std::string>{"acceptance"}));
    log.accept();
    EXPECT_EQ(getAppRoot().userSettings->getPreferences().acceptedLegalRevision, 5u);
    EXPECT_EQ(log.events.back(), "whats-new 4");

    // Without documents (the folders are gone) nothing is asked.
    std::filesystem::remove_all(folder + "/legal-common");
    std::filesystem::remove_all(folder + "/legal-linux");
    EXPECT_FALSE(initLegalDocuments(application->getServices().io, nullptr, config));
    getAppRoot().userSettings->getPreferences().acceptedLegalRevision = 0;
    log.events.clear();
    create(0, 0, 0);
    startAppRoot(*delegate, nullptr);
    EXPECT_TRUE(log.events.empty());
}

// The root's updater asks the update server of the test at start when automatic checks are on and the last
// check is a day old; the time of the check and the setting live in "user.settings".
TEST_F(AppRootTest, TheUpdaterChecksAtStartOnceADayAsTheUserSettingsSay) {
    AppRootTestTls tls(application->getServices().certStore);
    testing_support::LocalHttpServer server(tls.leaf);
    std::mutex mutex;
    std::vector<std::string> queries;
    server.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queries.push_back(request.target);
        }
        response.set_content("{\"versions\":[]}", "application/json");
    });
    server.start();
    const auto queryCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return queries.size();
    };
    const auto start = [&] {
        if (delegate) {
            destroyAppRoot(*delegate);
        }
        delegate = std::make_unique<AppDelegate>();
        delegate->hooks.registerUrlScheme = [] { return true; };
        delegate->updaterSettings = [&](app::AutoUpdaterDescriptor& descriptor) {
            std::snprintf(descriptor.baseURL, sizeof descriptor.baseURL, "%s/", server.url("https").c_str());
            descriptor.currentTime = &appRootTestClock;
        };
        createAppRoot(*delegate, *application);
        startAppRoot(*delegate, nullptr);
        checkForUpdatesAtStart(*delegate);
    };
    const auto settled = [&] { return !delegate->updater->isBusy(); };

    gAppRootTestNow = 1800000000;
    start();
    ASSERT_NE(delegate->updater, nullptr);
    ASSERT_TRUE(runUntil([&] { return queryCount() == 1 && settled(); }));
    EXPECT_NE(queries[0].find("fendraw"), std::string::npos) << queries[0];
    EXPECT_EQ(getAppRoot().userSettings->getPreferences().lastCheckTime, gAppRootTestNow);

    // An hour later the next start does not ask; the time was kept in "user.settings".
    gAppRootTestNow += 3600;
    start();
    passes();
    EXPECT_EQ(getAppRoot().userSettings->getPreferences().lastCheckTime, gAppRootTestNow - 3600);
    EXPECT_EQ(queryCount(), 1u);

    // Checks switched off stay off over a start, two days later.
    getAppRoot().userSettings->getPreferences().automaticChecks = false;
    gAppRootTestNow += 2 * 86400;
    start();
    passes();
    EXPECT_FALSE(getAppRoot().userSettings->getPreferences().automaticChecks);
    EXPECT_EQ(queryCount(), 1u);

    getAppRoot().userSettings->getPreferences().automaticChecks = true;
    checkForUpdatesAtStart(*delegate);
    ASSERT_TRUE(runUntil([&] { return queryCount() == 2 && settled(); }));
    destroyAppRoot(*delegate);
    delegate.reset();
    server.stop();
}

// The update check is reachable from the start screen: "Settings" opens the user settings, whose "Check now"
// asks the update server of the test. An answer without an update shows "Up to date"; a signed update shows
// the update dialog, whose "Update" downloads and verifies the package, and "Install now" hands it to the
// desktop's installer and ends the main loop.
TEST_F(AppRootTest, CheckNowInTheSettingsShowsTheUpdateDialogAndItsAlertsAndInstallEndsTheProgram) {
    AppRootTestTls tls(application->getServices().certStore);
    testing_support::LocalHttpServer server(tls.leaf);
    const testing_support::UpdateSigningKey publisher;
    const std::string pem = publisher.publicPem();
    std::string package(120000, '\0');
    for (std::size_t i = 0; i < package.size(); ++i) {
        package[i] = static_cast<char>(i * 13 + i / 97);
    }
    std::mutex mutex;
    std::string answer = "{\"versions\":[]}";
    server.routes().Get("/index.php", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex);
        response.set_content(answer, "application/json");
    });
    server.routes().Get("/notes/2.2.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"description":"Faster scans on large sites","highlights":[" Quicker scans"]})",
            "application/json");
    });
    server.routes().Get("/pkg/kelvara.deb", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(package, "application/vnd.debian.binary-package");
    });
    server.start();
    gAppRootTestOpened.clear();
    delegate = std::make_unique<AppDelegate>();
    delegate->hooks.registerUrlScheme = [] { return true; };
    delegate->updaterSettings = [&](app::AutoUpdaterDescriptor& descriptor) {
        std::snprintf(descriptor.baseURL, sizeof descriptor.baseURL, "%s/", server.url("https").c_str());
        descriptor.signingKeyPem = pem.c_str();
        descriptor.currentTime = &appRootTestClock;
        descriptor.openPackage = &appRootTestOpenPackage;
    };
    createAppRoot(*delegate, *application);
    startAppRoot(*delegate, nullptr);
    app::ScreenDriver driver(*application->getWindow(), [this] { passes(1); });
    constexpr int kWait = 60000;

    // The start screen's settings button (a gear without text) opens the user settings.
    const auto settled = [] { return !ui::UIAnimation::manager().needsUpdate(); };
    ASSERT_TRUE(driver.waitFor("start48-5#UIIconButton", true, kWait));
    ASSERT_TRUE(driver.waitUntil(settled, kWait));
    ASSERT_TRUE(driver.tap("start48-5#UIIconButton"));
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::CheckNow), true, kWait)); // "Check now"
    ASSERT_TRUE(driver.waitUntil(settled, kWait));
    ASSERT_TRUE(driver.tap(appRootTestText(ui::TextId::CheckNow)));
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::LatestVersionAlreadyInstalled), true,
                               kWait)); // "The latest version is already installed."
    // Its OK: the settings dialog below has one too. Taps reach a dialog once it has come in.
    const auto tapOk = [&](ui::UIDialog& dialog) {
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        const std::vector<float> ok = app::ScreenDriver::frameOf(*dialog.getButton(ui::UIDialog::DDB_OK));
        const math::vec2 centre{ok[0] + ok[2] / 2, ok[1] + ok[3] / 2};
        driver.drag(centre, centre, 0);
    };
    tapOk(*delegate->updaterScreens->getAlert());
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::LatestVersionAlreadyInstalled), false, kWait));

    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = testing_support::makeSignedUpdateAnswer(publisher, package, false, false);
    }
    ASSERT_TRUE(driver.waitUntil(settled, kWait));
    ASSERT_TRUE(driver.tap(appRootTestText(ui::TextId::CheckNow)));
    ASSERT_TRUE(driver.waitFor("Faster scans on large sites", true, kWait)); // the description in the band
    ASSERT_TRUE(delegate->updaterScreens->getDialog());
    EXPECT_FALSE(delegate->updaterScreens->getDialog()->getHighlights()->isHidden());
    tapOk(*delegate->updaterScreens->getDialog());                                     // "Update"
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::InstallNow), true, kWait)); // "Install now"
    EXPECT_NE(driver.find(appRootTestText(ui::TextId::DownloadUpdateFileComplete)), nullptr);
    EXPECT_TRUE(gAppRootTestOpened.empty());
    tapOk(*delegate->updaterScreens->getAlert()); // "Install now"
    ASSERT_TRUE(driver.waitUntil([] { return !gAppRootTestOpened.empty(); }, kWait));
    EXPECT_NE(gAppRootTestOpened[0].find("latest_update.deb"), std::string::npos);
    EXPECT_FALSE(application->getServices().running) << "the main loop ends after the installer started";
    destroyAppRoot(*delegate);
    delegate.reset();
    server.stop();
}

// The cloud account dialog from the projects browser's "Cloud" button against the fake Dropbox service:
// signed in through the browser's redirect, then signed out.
TEST_F(AppRootTest, TheCloudAccountDialogFromTheBrowserSignsInAndOut) {
    AppRootTestDropbox dropbox(application->getServices().certStore);
    dropboxsim::DropboxSim& sim = dropbox.sim;
    std::string opened;
    delegate = appRootTestDropboxDelegate(sim, &opened);
    createAppRoot(*delegate, *application);
    startAppRoot(*delegate, nullptr);
    DropboxAccountManager* account = getAppRoot().dropboxAccountManager;
    ASSERT_NE(account, nullptr);
    app::ScreenDriver driver(*application->getWindow(), [this] { passes(1); });
    constexpr int kWait = 60000;
    const auto settled = [] { return !ui::UIAnimation::manager().needsUpdate(); };
    const auto tap = [&](const std::string& query) {
        ASSERT_TRUE(driver.waitFor(query, true, kWait)) << query;
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        ASSERT_TRUE(driver.tap(query)) << query;
    };
    // "Connect to Dropbox", the user's approval in the browser and the redirect handed back.
    const auto signIn = [&] {
        opened.clear();
        tap(appRootTestText(ui::TextId::ConnectToDropbox));
        ASSERT_TRUE(driver.waitUntil([&] { return !opened.empty(); }, kWait));
        const std::string redirect = sim.approve(opened);
        ASSERT_FALSE(redirect.empty()) << opened;
        application->onHandOver(redirect.c_str(), redirect.size());
        ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ManageYourDropboxAccount), true,
                                   kWait)); // "Manage your Dropbox account."
        ASSERT_TRUE(driver.waitFor("Test User", true, kWait));
    };

    tap(appRootTestText(ui::TextId::Continue)); // "Continue"
    tap("prjbrw48-4#UIIconButton");
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ConnectAppDropboxAccount), true,
                               kWait)); // "Connect the app to your Dropbox account."
    signIn();
    EXPECT_EQ(account->getState(), DAS_Connected);
    EXPECT_TRUE(driver.waitFor(appRootTestText(ui::TextId::Done), true, kWait)) << "Cancel became Done";
    EXPECT_TRUE(driver.waitFor(appRootTestText(ui::TextId::Connected), true, kWait));
    tap(appRootTestText(ui::TextId::Disconnect)); // "Disconnect": no project waits for its synchronisation
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ConnectToDropbox), true, kWait))
        << "back to the start page";
    EXPECT_EQ(account->getState(), DAS_Disconnected);
    EXPECT_GE(sim.requestCount("2/auth/token/revoke"), 1);
    tap(appRootTestText(ui::TextId::Done));
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ConnectToDropbox), false, kWait));

    destroyAppRoot(*delegate);
    delegate.reset();
    sim.stop();
}

// The Dropbox report export from a project's workspace against the fake Dropbox service: signed out,
// "Export" opens the cloud account dialog, where the user signs in; the upload (held back by the service's
// rate limit) goes on when the question is cancelled and is quit once it is confirmed, which deletes what it
// had begun in Dropbox and the local folder. A second upload cut short by the program's end is offered again
// at the next start and resumed.
TEST_F(AppRootTest, TheDropboxExportSignsInFirstQuitsAfterAskingAndResumesAfterARestart) {
    AppRootTestDropbox dropbox(application->getServices().certStore);
    dropboxsim::DropboxSim& sim = dropbox.sim;
    std::string opened;
    delegate = appRootTestDropboxDelegate(sim, &opened);
    createAppRoot(*delegate, *application);
    std::string workFolder;
    {
        std::unique_ptr<project::Project> project = delegate->projectsManager->createProject(0);
        project::copyText(project->info_.label, u"Harbour");
        project::copyText(project->password, "Quay-Side-42");
        // As the program's own new projects: the key file that the password opens comes with the first save.
        project->keyFileOutdated = 1;
        for (int i = 0; i < 3; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        ASSERT_TRUE(delegate->projectsManager->saveProject(*project, 0));
        ASSERT_TRUE(project->saveAllDevices());
        workFolder = project->info_.projectDirectoryPathAbs + "/.tmp/export/";
    }
    const std::string syncFile =
        std::filesystem::path(workFolder).parent_path().parent_path() / "export.sync";
    startAppRoot(*delegate, nullptr);
    // While `holding`, every upload request is answered "too many requests, retry in 20 s": the queue of
    // scripted answers is kept ahead of the requests by the four upload slots of the Dropbox manager.
    bool holding = false;
    int scripted = 0;
    const auto keepHolding = [&] {
        dropboxsim::SimFault busy;
        busy.status = 429;
        busy.body =
            R"({"error_summary": "too_many_requests/", "error": {"reason": {".tag": "too_many_requests"}}})";
        busy.headers = {{"Retry-After", "20"}};
        while (holding && scripted - sim.requestCount("2/files/upload") < 4) {
            sim.scriptFault("2/files/upload", busy);
            ++scripted;
        }
    };
    app::ScreenDriver driver(*application->getWindow(), [&] {
        keepHolding();
        passes(1);
    });
    constexpr int kWait = 120000;
    const auto settled = [] { return !ui::UIAnimation::manager().needsUpdate(); };
    const auto tap = [&](const std::string& query) {
        ASSERT_TRUE(driver.waitFor(query, true, kWait)) << query;
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        ASSERT_TRUE(driver.tap(query)) << query;
    };
    const std::string exportAction = appRootTestText(ui::TextId::Export);
    // From the start screen to the Dropbox export of the project.
    const auto openDropboxExport = [&] {
        ASSERT_NO_FATAL_FAILURE(tap(appRootTestText(ui::TextId::Continue))); // "Continue"
        ASSERT_NO_FATAL_FAILURE(tap("Harbour"));
        ASSERT_TRUE(driver.waitFor("Enter password", true, kWait));
        ASSERT_TRUE(driver.waitUntil(settled, kWait));
        driver.type("Quay-Side-42");
        ASSERT_TRUE(driver.key("enter"));
        ASSERT_TRUE(driver.waitFor("projwo0-1#UIView", true, kWait));
        ASSERT_NO_FATAL_FAILURE(tap("devmgm0-4#UIButton"));
        // The second tile of each choice: "Report", then "Dropbox".
        ASSERT_NO_FATAL_FAILURE(tap("dstpick-4#ExtendedToggleButton"));
        ASSERT_NO_FATAL_FAILURE(tap(appRootTestText(ui::TextId::NextCsvImport))); // "Next"
        ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::SelectTheDestination), true,
                                   kWait)); // "Select the destination:"
        ASSERT_NO_FATAL_FAILURE(tap("dstpick-4#ExtendedToggleButton"));
        ASSERT_NO_FATAL_FAILURE(tap(appRootTestText(ui::TextId::NextCsvImport)));
        ASSERT_TRUE(
            driver.waitFor(appRootTestText(ui::TextId::DropboxExport), true, kWait)); // "Dropbox export"
    };
    char percent[64];
    utils::utf16ToUtf8(ui::localized(ui::TextId::PercentUploaded), percent, sizeof percent);
    std::string noneUploaded = percent;
    noneUploaded.replace(noneUploaded.find("%d"), 2, "0");

    ASSERT_NO_FATAL_FAILURE(openDropboxExport());
    tap(exportAction);
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ConnectAppDropboxAccount), true, kWait))
        << "signed out: the account dialog opens";
    EXPECT_EQ(sim.requestCount("2/files/upload"), 0);
    EXPECT_FALSE(std::filesystem::exists(syncFile)) << "nothing was started";
    tap(appRootTestText(ui::TextId::ConnectToDropbox)); // "Connect to Dropbox"
    ASSERT_TRUE(driver.waitUntil([&] { return !opened.empty(); }, kWait));
    const std::string redirect = sim.approve(opened);
    ASSERT_FALSE(redirect.empty()) << opened;
    application->onHandOver(redirect.c_str(), redirect.size());
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ManageYourDropboxAccount), true,
                               kWait));     // "Manage your Dropbox account."
    tap(appRootTestText(ui::TextId::Done)); // "Done"
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::ManageYourDropboxAccount), false, kWait));

    // Signed in now: the reports are generated and their upload starts, held back by the service.
    holding = true;
    keepHolding();
    tap(exportAction);
    ASSERT_TRUE(driver.waitFor(noneUploaded, true, kWait));
    ASSERT_TRUE(std::filesystem::exists(syncFile));
    ASSERT_TRUE(std::filesystem::exists(workFolder + "Report Harbour.html"));
    // The question's own Cancel leaves the upload running.
    tap("mwfdlg-1#UIButton"); // "Cancel"
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::IfQuitExportCanceledFilesAlready), true, kWait));
    tap("dialog9-1#UIButton");
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::IfQuitExportCanceledFilesAlready), false, kWait));
    EXPECT_NE(driver.find(noneUploaded), nullptr);
    EXPECT_TRUE(std::filesystem::exists(syncFile));
    tap("mwfdlg-1#UIButton");
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::IfQuitExportCanceledFilesAlready), true, kWait));
    tap(appRootTestText(ui::TextId::QuitExport)); // "Quit export"
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::DropboxExport), false, kWait))
        << "the workflow closes";
    EXPECT_TRUE(driver.waitUntil([&] { return sim.requestCount("2/files/delete_v2") >= 1; }, kWait));
    const std::vector<dropboxsim::SimRequest> requests = sim.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const dropboxsim::SimRequest& request) {
        return request.endpoint == "2/files/delete_v2" &&
               request.body.find("/VarnethKelvara/Export/Report Harbour ") != std::string::npos;
    })) << "the export's own folder is deleted";
    EXPECT_FALSE(std::filesystem::exists(workFolder + "Report Harbour.html"));
    EXPECT_FALSE(std::filesystem::exists(syncFile));

    // A second upload, and the program ends while it runs.
    tap("devmgm0-4#UIButton");
    tap("dstpick-4#ExtendedToggleButton");
    tap(appRootTestText(ui::TextId::NextCsvImport));
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::SelectTheDestination), true, kWait));
    tap("dstpick-4#ExtendedToggleButton");
    tap(appRootTestText(ui::TextId::NextCsvImport));
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::DropboxExport), true, kWait));
    tap(exportAction);
    ASSERT_TRUE(driver.waitFor(noneUploaded, true, kWait));
    ASSERT_TRUE(std::filesystem::exists(syncFile));
    destroyAppRoot(*delegate);
    delegate = appRootTestDropboxDelegate(sim, &opened);
    createAppRoot(*delegate, *application);
    startAppRoot(*delegate, nullptr);
    ASSERT_TRUE(driver.waitUntil(
        [] { return getAppRoot().dropboxAccountManager->getState() == DAS_Connected; }, kWait));
    ASSERT_NO_FATAL_FAILURE(openDropboxExport());
    ASSERT_TRUE(driver.waitFor(appRootTestText(ui::TextId::LastExportNotBeenFinalized), true,
                               kWait)); // "Your last export has not been finalized."
    const int uploadsBefore = sim.requestCount("2/files/upload");
    holding = false;
    tap(appRootTestText(ui::TextId::Resume)); // "Resume"
    ASSERT_TRUE(
        driver.waitFor(appRootTestText(ui::TextId::ExportFinished), true, kWait)); // "Export finished"
    EXPECT_GT(sim.requestCount("2/files/upload"), uploadsBefore);
    EXPECT_FALSE(std::filesystem::exists(syncFile));
    // Both reports lie in the folder the first start began.
    std::string remoteFolder;
    for (const dropboxsim::SimRequest& request : sim.requests()) {
        const std::size_t begin = request.apiArg.find("/VarnethKelvara/Export/Report Harbour ");
        const std::size_t end = request.apiArg.find("/Report Harbour.txt", begin);
        if (request.endpoint == "2/files/upload" && begin != std::string::npos && end != std::string::npos) {
            remoteFolder = request.apiArg.substr(begin, end + 1 - begin);
        }
    }
    ASSERT_FALSE(remoteFolder.empty());
    EXPECT_TRUE(sim.hasFile(remoteFolder + "Report Harbour.txt")) << remoteFolder;
    EXPECT_TRUE(sim.hasFile(remoteFolder + "Report Harbour.html")) << remoteFolder;
    EXPECT_NE(driver.find(remoteFolder), nullptr) << "the screen names the folder of the unfinished upload";
    destroyAppRoot(*delegate);
    delegate.reset();
    sim.stop();
}

TEST_F(AppRootTest, TheRootJoinsAToolsWlanWithTheWlanKeyOfTheUserSettings) {
    testing_support::NmMockBus mock;
    ASSERT_TRUE(mock.start());
    const std::string device = mock.addWifiAdapter("wifi0", "lo");
    mock.addAccessPoint(device, "tool", "Varneth_Installation_Tool_0042", "02:52:00:00:00:01", 70);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address(), 1);
    create(0, 0, 0);
    ASSERT_NE(getAppRoot().wifi, nullptr);
    EXPECT_EQ(getAppRoot().userSettings->defaultWlanKey(), "58213674");
    ASSERT_TRUE(getAppRoot().userSettings->setDefaultWlanKey("site-key-2026"));

    // A later start: the tool manager takes the stored key and finds the tool in the scan.
    create(0, 0, 0);
    AppRootWifi* wifi = getAppRoot().wifi.get();
    ASSERT_NE(wifi, nullptr);
    // The screens are handed the root's managers with the application's services.
    const AppServices screens = applicationScreenServices(*application);
    EXPECT_EQ(screens.application, &application->getServices());
    EXPECT_EQ(screens.userSettings, getAppRoot().userSettings.get());
    EXPECT_EQ(screens.notifications, getAppRoot().notificationsManager.get());
    EXPECT_EQ(screens.wifiModule, wifi->module.get());
    EXPECT_EQ(screens.installationTools, wifi->tools.get());
    EXPECT_EQ(screens.importExport, getAppRoot().localImportExportManager);
    EXPECT_EQ(screens.dropboxAccounts, getAppRoot().dropboxAccountManager);
    EXPECT_EQ(screens.cloudExports, getAppRoot().cloudExportManager);
    ASSERT_TRUE(runUntil([&] { return wifi->tools->deviceCount() == 1; }));
    ASSERT_EQ(wifi->tools->connectDevice(wifi->tools->deviceAt(0)),
              devicemanagement::IPoeDataSource::kConnectStarted);
    testing_support::LastActivation activation;
    ASSERT_TRUE(runUntil([&] { return mock.lastActivation(activation); }));
    EXPECT_EQ(activation.psk, "site-key-2026");

    destroyAppRoot(*delegate);
    delegate.reset();
    EXPECT_EQ(getAppRoot().wifi, nullptr);
    mock.stop();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
