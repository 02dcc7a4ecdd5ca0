#include "root/app_root.h"

#include "app/about/app_about_dialog.h"
#include "app/about/legal_documents.h"
#include "app/platform/application.h"
#include "app/platform/autoupdater_screens.h"
#include "app/platform/ui_window_sdl.h"
#include "app/settings/service_hosts.h"
#include "app/settings/settings_log.h"
#include "cloud/dropbox_access_token.h"
#include "common/app_services.h"
#include "common/app_styles.h"
#include "common/url_scheme.h"
#include "common/user_settings_dialog.h"
#include "connectivity/wifi_context.h"
#include "devicemanagement/adding/adding_screens.h"
#include "helper/help_topics.h"
#include "io/io_manager_linux.h"
#include "notificationsmanager/notifications_manager.h"
#include "projectconfiguration/cloud_project_settings_view_controller.h"
#include "projects/dropbox_settings_dialog.h"
#include "projects/projects_manager.h"
#include "projects/start_view_controller.h"
#include "root/project_screen_wiring.h"
#include "sys/keychain.h"
#include "sys/task_queue.h"
#include "ui/alert_dialog.h"
#include "ui/animation.h"
#include "ui/date_format.h"
#include "ui/localized_strings.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr float kAppRootAcceptanceHeight = 800;
constexpr float kAppRootWhatsNewHeight = 500;
constexpr float kAppRootAcceptanceButtonBar = 64;
constexpr float kAppRootSettingsButtonBar = 80;
constexpr int kAppRootSettingsPresentation = 2;
constexpr float kAppRootTopStripHeight = 8;
// Transient notices belong to no group that a later one replaces.
constexpr int kAppRootNoticeGroup = -1;

// The download store's product key and the installer path the update query names.
constexpr char kAppRootUpdateProductKey[] = "fendraw";
constexpr char kAppRootUpdateInstallerPath[] = "/MSI-Installer/Kelvara.msi";

// "F986D102-0621-405A-B6E4-28A3AB93D48A" cut to 35 characters: the last byte is 0x80.
constexpr std::uint8_t kAppRootUrlSchemeAlertKey[16] = {0xF9, 0x86, 0xD1, 0x02, 0x06, 0x21, 0x40, 0x5A,
                                                        0xB6, 0xE4, 0x28, 0xA3, 0xAB, 0x93, 0xD4, 0x80};

DropboxUserAccountInfo appRootUserAccount(const DropboxAccountInfo& account) {
    DropboxUserAccountInfo out;
    out.displayName = account.accountName;
    out.email = account.email;
    out.accessToken = account.accessToken;
    out.refreshToken = account.refreshToken;
    out.expiresAt = account.tokenExpiry;
    return out;
}

// The account manager's current account, as the root keeps it.
DropboxAccountInfo appRootCurrentAccount() {
    DropboxAccountInfo out;
    DropboxAccountManager* manager = getAppRoot().dropboxAccountManager;
    const DropboxUserAccountInfo* account = manager != nullptr ? manager->getUserAccountInfo() : nullptr;
    if (account != nullptr) {
        out.accountName = account->displayName;
        out.email = account->email;
        out.accessToken = account->accessToken;
        out.refreshToken = account->refreshToken;
        out.tokenExpiry = account->expiresAt;
    }
    return out;
}

// The job manager's requests go out with the account's access token (a sign-in, a restored sign-in, a
// renewal).
void appRootHandTokenToJobs(DropboxManager* jobs, const DropboxAccountInfo& account) {
    if (jobs != nullptr) {
        jobs->setAccessToken(account.accessToken.c_str());
    }
}

void appRootOnAccountEvent(void* context, const DropboxAccountEvent* event) {
    onAccountStateChanged(*static_cast<AppDelegate*>(context), event->kind, event->state);
}

void appRootOnSignInStarted(void* context, const char* host, const char* state) {
    static_cast<AppDelegate*>(context)->signIn.expect(host, state);
}

// A refused access token reaches the account manager on the main thread, when there still is one. The
// task's payload is the token's bytes.
void appRootReportRejectedTokenTask(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<AppRoot*>(context)->thread);
    const std::string token(static_cast<const char*>(payload), static_cast<std::size_t>(size));
    if (DropboxAccountManager* manager = static_cast<AppRoot*>(context)->dropboxAccountManager) {
        manager->reportTokenRejected(token.c_str());
    }
}

void appRootOnTokenRejected(void* context, const char* token) {
    const std::size_t length = strnlen(token, kDropboxMaxTokenLength + 1);
    sys::TaskQueueManaged* mainQueue = sys::mainTaskQueue();
    if (length == 0 || length > kDropboxMaxTokenLength || mainQueue == nullptr) {
        return;
    }
    mainQueue->dispatch(&appRootReportRejectedTokenTask, context, token, length, "appRootOnTokenRejected");
}

// The cloud storage's sites named in the service hosts file replace the built-in ones.
void appRootApplyDropboxHosts(AppDelegate& delegate, const app::ServiceHosts& hosts) {
    if (!hosts.dropboxApiURL.empty()) {
        delegate.dropbox.apiBaseURL = hosts.dropboxApiURL;
        delegate.dropboxAccount.apiBaseURL = hosts.dropboxApiURL;
    }
    if (!hosts.dropboxContentURL.empty()) {
        delegate.dropbox.contentBaseURL = hosts.dropboxContentURL;
    }
    if (!hosts.dropboxNotifyURL.empty()) {
        delegate.dropbox.notifyBaseURL = hosts.dropboxNotifyURL;
    }
    if (!hosts.dropboxWebURL.empty()) {
        delegate.dropboxAccount.webBaseURL = hosts.dropboxWebURL;
    }
}

// The Dropbox job manager and account manager, the account listener and the hooks of the cloud account.
void appRootCreateDropbox(AppDelegate& delegate, app::Application& application) {
    AppRoot& root = getAppRoot();
    app::ApplicationServices& services = application.getServices();
    appRootApplyDropboxHosts(delegate, app::loadServiceHosts(services.io));
    ui::UIRunLoop* runLoop =
        application.getWindow() != nullptr ? application.getWindow()->getViewManager().getRunLoop() : nullptr;
    DropboxAccountManagerSettings accountSettings = delegate.dropboxAccount;
    accountSettings.mainQueue = services.mainQueue;
    accountSettings.onSignInStarted = &appRootOnSignInStarted;
    accountSettings.onSignInStartedContext = &delegate;
    DropboxManagerSettings jobSettings = delegate.dropbox;
    jobSettings.mainQueue = services.mainQueue;
    jobSettings.onTokenRejected = &appRootOnTokenRejected;
    jobSettings.onTokenRejectedContext = &root;
    root.dropboxManager = createDropboxManager(services.heap, services.timedQueue, jobSettings);
    root.dropboxAccountManager = createDropboxAccountManager(services.heap, kAppUrlScheme,
                                                             services.connectivity, runLoop, accountSettings);
    root.cloudErrorManager = createCloudErrorManager(services.heap);
    root.localImportExportManager =
        createLocalImportExportManager(services.heap, services.io, services.mainQueue);
    root.cloudExportManager =
        createDropboxExportManager(services.heap, root.dropboxManager, services.io, services.mainQueue);
    if (root.dropboxAccountManager == nullptr) {
        return;
    }
    root.dropboxAccountManager->addListener(&appRootOnAccountEvent, &delegate);
    AppRootHooks& hooks = delegate.hooks;
    if (!hooks.restoreSignIn) {
        hooks.restoreSignIn = [](const DropboxAccountInfo& account) {
            if (DropboxAccountManager* manager = getAppRoot().dropboxAccountManager) {
                manager->restoreAccount(appRootUserAccount(account));
            }
        };
    }
    if (!hooks.signInRedirect) {
        hooks.signInRedirect = [](const char* text, std::size_t length) {
            const std::string url(text, length);
            handOverDropboxRedirect(getAppRoot().dropboxAccountManager, url.c_str());
        };
    }
    if (!hooks.currentAccount) {
        hooks.currentAccount = &appRootCurrentAccount;
    }
}

void appRootDestroyDropbox(AppDelegate& delegate) {
    AppRoot& root = getAppRoot();
    if (root.dropboxAccountManager != nullptr) {
        root.dropboxAccountManager->removeListener(&appRootOnAccountEvent, &delegate);
    }
    // The job manager's threads may still post a refused token: the task finds no account manager then.
    destroyDropboxAccountManager(root.dropboxAccountManager);
    root.dropboxAccountManager = nullptr;
    destroyDropboxExportManager(root.cloudExportManager);
    root.cloudExportManager = nullptr;
    destroyLocalImportExportManager(root.localImportExportManager);
    root.localImportExportManager = nullptr;
    destroyDropboxManager(root.dropboxManager);
    root.dropboxManager = nullptr;
    destroyCloudErrorManager(root.cloudErrorManager);
    root.cloudErrorManager = nullptr;
    if (sys::TaskQueueManaged* mainQueue = sys::mainTaskQueue()) {
        mainQueue->invalidateContext(&root, nullptr);
    }
}

// The program's updater, whose check settings live in the preferences of the user settings. Without user
// settings there is nowhere to keep them, and so no updater.
void appRootCreateUpdater(AppDelegate& delegate, app::Application& application) {
    UserSettings* settings = getAppRoot().userSettings.get();
    if (settings == nullptr) {
        app::logSettingsWarning("updater: no user settings to keep its checks in; no update checks");
        return;
    }
    app::AutoUpdaterDescriptor descriptor;
    app::makeAutoUpdaterDescriptor(&descriptor, kAppRootUpdateProductKey, kAppRootUpdateInstallerPath);
    descriptor.automaticChecks = &settings->getPreferences().automaticChecks;
    descriptor.lastCheckTime = &settings->getPreferences().lastCheckTime;
    const app::ServiceHosts hosts = app::loadServiceHosts(application.getServices().io);
    std::snprintf(descriptor.baseURL, sizeof descriptor.baseURL, "%s", hosts.updateBaseURL.c_str());
    if (delegate.updaterSettings) {
        delegate.updaterSettings(descriptor);
    }
    delegate.updater = app::createAutoUpdater(application.getServices().heap, descriptor,
                                              &application.getServices(), application.getWindow());
    if (delegate.hooks.updaterUI == nullptr && application.getWindow() != nullptr) {
        delegate.updaterScreens = std::make_unique<app::AutoUpdaterScreens>();
        delegate.hooks.updaterUI = delegate.updaterScreens.get();
    }
    if (delegate.updater != nullptr) {
        delegate.updater->setUI(delegate.hooks.updaterUI);
    }
}

void appRootApplyDialogStyle(ui::UIDialog& dialog, float buttonBarHeight) {
    ui::UIDialogStyle style = ui::getDialogStyle();
    style.buttonBarHeight = buttonBarHeight;
    ui::UIDialog::applyStyle(dialog, style);
}

// The agreement and the data policy, paged through until the user accepts them.
void appRootShowLegalAcceptance(std::function<void()> accepted) {
    auto dialog = std::make_shared<app::AppAboutDialog>(getLegalDocuments(), app::AboutDialogMode::Acceptance,
                                                        kAppRootAcceptanceHeight);
    appRootApplyDialogStyle(*dialog, kAppRootAcceptanceButtonBar);
    dialog->setDocumentEnabled(kLegalAgreement, true);
    dialog->setDocumentEnabled(kLegalDataPolicy, true);
    auto onAccepted = std::make_shared<std::function<void()>>(std::move(accepted));
    dialog->okHandler = [onAccepted](ui::UIDialog* shown, const ui::UIEvent&) {
        shown->dismiss();
        (*onAccepted)();
    };
    dialog->show(true);
}

// The what's-new notes, with "Do not show again" ticked.
void appRootShowWhatsNew(std::uint32_t, std::function<void(bool)> closed) {
    auto dialog = std::make_shared<app::AppAboutDialog>(
        getLegalDocuments(), app::AboutDialogMode::Information, kAppRootWhatsNewHeight);
    dialog->setMessageText(ui::localized(ui::TextId::NewInThisVersion));
    dialog->setCheckboxText(ui::localized(ui::TextId::DoNotShowAgain));
    dialog->setDocumentEnabled(kLegalWhatsNew, true);
    dialog->setCheckboxChecked(true);
    auto onClosed = std::make_shared<std::function<void(bool)>>(std::move(closed));
    dialog->okHandler = [onClosed](ui::UIDialog* shown, const ui::UIEvent&) {
        const bool doNotShowAgain = static_cast<app::AppAboutDialog*>(shown)->isCheckboxChecked();
        shown->dismiss();
        (*onClosed)(doNotShowAgain);
    };
    dialog->show(true);
}

// The user settings dialog: usage mode, date and time format and dialog decisions besides the program's
// own rows; what OK saved is applied to the window and the date formats at once.
void appRootShowUserSettingsDialog(AppDelegate& delegate) {
    UserSettings* settings = getAppRoot().userSettings.get();
    if (settings == nullptr || delegate.application == nullptr) {
        return;
    }
    app::ApplicationServices& services = delegate.application->getServices();
    auto dialog = std::make_shared<UserSettingsDialog>(*settings, &services, delegate.updater,
                                                       app::AppSettingsDialog::kSectionUsageMode |
                                                           app::AppSettingsDialog::kSectionDateFormat |
                                                           app::AppSettingsDialog::kSectionDialogDecisions);
    app::Application* application = delegate.application;
    dialog->settingsChanged = [application](app::UserPreferences& preferences) {
        if (ui::UIWindowSDL* window = application->getWindow()) {
            app::restoreWindowPlacement(preferences, *window);
        }
    };
    appRootApplyDialogStyle(*dialog, kAppRootSettingsButtonBar);
    dialog->setPresentationStyle(kAppRootSettingsPresentation);
    dialog->show(false);
}

// "A project file shall be imported. …" by question kind (single-camera assistant, open project, start).
ui::TextId appRootImportQuestionText(std::int32_t kind) {
    switch (kind) {
    case 0:
        return ui::TextId::ProjectFileShallImportedDoWantAppRoot;
    case 1:
        return ui::TextId::ProjectFileShallImportedDoWantLeaveProject;
    default:
        return ui::TextId::ProjectFileShallImportedDoWant;
    }
}

// Asks before a handed-over project file takes the screen; Cancel keeps everything as it is.
void appRootAskToImport(std::int32_t kind, std::function<void()> confirmed) {
    auto question = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(appRootImportQuestionText(kind)),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kInformation,
        ui::UIDialog::kCheckboxNone);
    question->okHandler = [confirmed = std::move(confirmed)](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        confirmed();
    };
    question->show(true);
}

// The registration of the link handler failed: tells so until the user ticks "Do not show again".
void appRootShowUrlSchemeAlert(std::function<void()> doNotShowAgain) {
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::AppCannotAuthorizedDropbox),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxDoNotShowAgain);
    alert->decisionHandler = [doNotShowAgain = std::move(doNotShowAgain)](ui::UIDialog*, int) {
        if (doNotShowAgain) {
            doNotShowAgain();
        }
    };
    alert->show(true);
}

// The program's own dialogs in the hooks a caller left unset.
void appRootFillDialogHooks(AppDelegate& delegate) {
    AppRootHooks& hooks = delegate.hooks;
    if (!hooks.askToImport) {
        hooks.askToImport = &appRootAskToImport;
    }
    if (!hooks.showUrlSchemeAlert) {
        hooks.showUrlSchemeAlert = &appRootShowUrlSchemeAlert;
    }
    if (!hooks.showLegalAcceptance) {
        hooks.showLegalAcceptance = &appRootShowLegalAcceptance;
    }
    if (!hooks.showWhatsNew) {
        hooks.showWhatsNew = &appRootShowWhatsNew;
    }
    if (!hooks.showUserSettingsDialog) {
        hooks.showUserSettingsDialog = [&delegate] { appRootShowUserSettingsDialog(delegate); };
    }
}

std::int32_t appRootLegalRevision(std::int32_t kind) {
    return readDocumentRevision(getLegalDocuments(), kind, ui::getCurrentLanguageCode());
}

ui::UINavigationController* appRootNavigation(AppDelegate& delegate) {
    return delegate.application->getWindow()->getViewManager().getRootNavigationController();
}

// The root's managers as the screens take them, with the application's own services.
void appRootAddManagers(AppRoot& root, AppServices& out) {
    out.application = root.applicationServices;
    out.userSettings = root.userSettings.get();
    out.notifications = root.notificationsManager.get();
    if (root.wifi) {
        out.wifiModule = root.wifi->module.get();
        out.installationTools = root.wifi->tools.get();
    }
    out.importExport = root.localImportExportManager;
    out.dropboxAccounts = root.dropboxAccountManager;
    out.cloudExports = root.cloudExportManager;
    out.dropboxJobs = root.dropboxManager;
    out.cloudErrors = root.cloudErrorManager;
}

AppServices appRootServices(app::Application& application) {
    app::ApplicationServices& services = application.getServices();
    AppServices out;
    out.heap = services.heap;
    out.io = services.io;
    out.mainQueue = services.mainQueue;
    out.timedQueue = services.timedQueue;
    out.discovery = services.discovery;
    out.certStore = services.certStore;
    out.keychain = services.keychain;
    out.deviceManager = services.deviceManager;
    out.videoManager = services.videoManager;
    out.imageProcessing = services.imageProcessing;
    out.imageConvert = services.imageConvert;
    out.imageDewarp = services.imageDewarp;
    out.appState = services.appState;
    appRootAddManagers(getAppRoot(), out);
    if (ui::UIWindowSDL* window = application.getWindow()) {
        out.runLoop = window->getViewManager().getRunLoop();
        // The services' notices (a volume running out of space during a save) as the window's transient
        // notifications.
        ui::UIViewManagerImpl* manager = &window->getViewManager();
        out.showNotice = [manager](const char16_t* text, float seconds, std::int32_t style) {
            if (ui::IUINotificationCenter* center = manager->getNotificationCenter()) {
                center->showNotification(text, seconds, style, kAppRootNoticeGroup);
            }
        };
    }
    return out;
}

void appRootPushStartScreen(AppDelegate& delegate, const std::shared_ptr<ImportTransitionData>& payload) {
    if (delegate.startScreen && !delegate.acceptancePending) {
        appRootNavigation(delegate)->pushViewController(delegate.startScreen, 0, payload);
    }
}

std::int32_t appRootRevision(AppDelegate& delegate, std::int32_t kind) {
    return delegate.hooks.readDocumentRevision ? delegate.hooks.readDocumentRevision(kind) : -1;
}

void appRootShowWhatsNewIfNeeded(AppDelegate& delegate) {
    UserSettings* settings = getAppRoot().userSettings.get();
    if (settings == nullptr || !delegate.hooks.showWhatsNew) {
        return;
    }
    const std::int32_t revision = appRootRevision(delegate, kLegalWhatsNew);
    if (revision <= 0 ||
        settings->getPreferences().whatsNewRevision >= static_cast<std::uint32_t>(revision)) {
        return;
    }
    delegate.hooks.showWhatsNew(static_cast<std::uint32_t>(revision), [revision](bool doNotShowAgain) {
        UserSettings* current = getAppRoot().userSettings.get();
        if (doNotShowAgain && current != nullptr) {
            current->getPreferences().whatsNewRevision = static_cast<std::uint32_t>(revision);
        }
    });
}

bool appRootRegisterUrlSchemeDefault() {
    UrlSchemeRegistration registration;
    registration.dataHome = urlSchemeDataHome();
    registration.programPath = urlSchemeProgramPath();
    registration.run = runUrlSchemeTool;
    return registerUrlScheme(registration) != UrlSchemeResult::Failed;
}

void appRootRegisterUrlScheme(AppDelegate& delegate) {
    const bool registered = delegate.hooks.registerUrlScheme ? delegate.hooks.registerUrlScheme()
                                                             : appRootRegisterUrlSchemeDefault();
    UserSettings* settings = getAppRoot().userSettings.get();
    const sys::uuid_t key = urlSchemeAlertKey();
    if (registered) {
        // A later failure alerts again.
        if (settings != nullptr) {
            settings->getDictionary().remove(key);
        }
        return;
    }
    if (settings != nullptr && settings->getDictionary().find(key).found) {
        return;
    }
    if (!delegate.hooks.showUrlSchemeAlert) {
        app::logSettingsWarning(
            "url scheme: the program could not be registered as the handler of its links");
        return;
    }
    delegate.hooks.showUrlSchemeAlert([] {
        if (UserSettings* current = getAppRoot().userSettings.get()) {
            current->getDictionary().set(urlSchemeAlertKey(), nullptr);
        }
    });
}

} // namespace

sys::uuid_t urlSchemeAlertKey() {
    sys::uuid_t key{};
    std::memcpy(&key, kAppRootUrlSchemeAlertKey, sizeof key);
    return key;
}

AppRoot& getAppRoot() {
    static AppRoot root;
    return root;
}

void createAppRoot(AppDelegate& delegate, app::Application& application) {
    AppRoot& root = getAppRoot();
    app::ApplicationServices& services = application.getServices();
    root.applicationServices = &services;
    delegate.application = &application;
    delegate.startScreen.reset();
    delegate.updater = nullptr;
    delegate.acceptancePending = false;
    delegate.deferredHandOver.clear();
    if (!delegate.hooks.readDocumentRevision) {
        delegate.hooks.readDocumentRevision = &appRootLegalRevision;
    }
    if (application.getWindow() != nullptr) {
        appRootFillDialogHooks(delegate);
    }

    installAppStyles();
    helper::setSupportHost(app::loadServiceHosts(services.io).helpHost.c_str());
    root.notificationsManager = std::make_unique<NotificationsManager>();

    root.settingsKeys.reset();
    root.userSettings.reset();
    utils::InlineString<1024> path;
    if (services.io != nullptr &&
        services.io->pathInLocation(io::kLocationApplicationData, UserSettings::kFileName, path)) {
        root.userSettings = std::make_unique<UserSettings>(path.c_str(), services.io);
        root.userSettings->load();
        root.userSettings->setKeychain(services.keychain);
        services.settingsDictionary = &root.userSettings->getDictionary();
        root.settingsKeys = std::make_unique<UserSettingsKeys>(*root.userSettings);
    }
    if (root.userSettings && application.getWindow() != nullptr) {
        app::restoreWindowPlacement(root.userSettings->getPreferences(), *application.getWindow());
    }
    root.wifiContext = connectivity::createWifiContext(services.heap, services.mainQueue);
    root.wifi = createAppRootWifi(application, root.wifiContext, root.userSettings.get());
    root.datePattern = ui::acquireLocalizedDatePattern(u"MM/dd/yyyy");
    root.timePattern = ui::acquireLocalizedDatePattern(u"HH:mm:ss");

    appRootCreateUpdater(delegate, application);
    appRootCreateDropbox(delegate, application);

    // Secrets come from the keychain only; the settings file holds the account's name and e-mail.
    if (root.userSettings && delegate.hooks.restoreSignIn) {
        const DropboxAccountSettings& stored = root.userSettings->getDropboxAccount();
        if (!stored.accountName.empty() && !stored.email.empty()) {
            DropboxAccountInfo account;
            account.accountName = stored.accountName;
            account.email = stored.email;
            // A missing item, or no keychain, leaves its token empty: the account starts signed out.
            readDropboxTokens(services.keychain, account.accessToken, account.refreshToken);
            account.tokenExpiry = stored.tokenExpiry;
            delegate.hooks.restoreSignIn(account);
        }
    }

    application.onHandOver = [&delegate](const char* text, std::size_t size) {
        openHandedOverFile(delegate, text, size);
    };

    delegate.projectsManager = createProjectsManager(appRootServices(application));
    // initialize answers whether the caches store held a project; without one the manager works all the
    // same (new projects are saved through it).
    if (delegate.projectsManager) {
        (void)delegate.projectsManager->initialize();
    }
}

void startAppRoot(AppDelegate& delegate, std::shared_ptr<ImportTransitionData> payload) {
    AppRoot& root = getAppRoot();
    if (!delegate.startScreen) {
        ui::UINavigationController* navigation = appRootNavigation(delegate);
        navigation->setNavigationBarComponents(0);
        // The regular layout shows the blue strip along the window's top, with the caption buttons below it.
        ui::UIWindow* window = delegate.application->getWindow();
        if (window != nullptr && window->getMetrics()->layoutMode == 0) {
            navigation->setShowsTopStrip(true);
            window->setCaptionTop(kAppRootTopStripHeight);
        }
        CloudProjectSettingsContext cloud;
        cloud.notifications = root.notificationsManager.get();
        cloud.account = root.dropboxAccountManager;
        cloud.projects = delegate.projectsManager.get();
        cloud.settings = root.settingsKeys.get();
        cloud.webBaseURL = delegate.dropboxAccount.webBaseURL;
        cloud.openAccountSettings = [&delegate] { (void)showCloudAccountSettings(delegate); };
        auto adding = std::make_shared<devicemanagement::AddingScreens>(
            appRootServices(*delegate.application), root.notificationsManager.get(),
            devicemanagement::makeDeviceListFileChooser(&delegate.application->getServices()));
        devicemanagement::CsvDropboxServices dropbox;
        dropbox.accounts = root.dropboxAccountManager;
        dropbox.jobs = root.dropboxManager;
        dropbox.errors = root.cloudErrorManager;
        dropbox.io = delegate.application->getServices().io;
        dropbox.openAccountSettings = [&delegate] { (void)showCloudAccountSettings(delegate); };
        adding->setDropbox(std::move(dropbox));
        ProjectScreenContext context = makeProjectScreenContext(
            &delegate.application->getServices(), root.userSettings.get(), delegate.projectsManager.get(),
            appRootServices(*delegate.application), root.cloudErrorManager, cloud, std::move(adding));
        if (root.dropboxAccountManager != nullptr && root.cloudErrorManager != nullptr) {
            context.openCloudSettings = [&delegate] { (void)showCloudAccountSettings(delegate); };
        }
        delegate.startScreen = std::make_shared<StartViewController>(std::move(context));
        appRootRegisterUrlScheme(delegate);
        delegate.startScreen->settingsAction = [&delegate] { showUserSettings(delegate); };
    }
    if (!root.userSettings) {
        appRootPushStartScreen(delegate, payload);
        return;
    }
    const std::uint32_t required =
        static_cast<std::uint32_t>(std::max(appRootRevision(delegate, kLegalAgreement), 0)) +
        static_cast<std::uint32_t>(std::max(appRootRevision(delegate, kLegalDataPolicy), 0));
    if (root.userSettings->getPreferences().acceptedLegalRevision >= required ||
        !delegate.hooks.showLegalAcceptance) {
        appRootPushStartScreen(delegate, payload);
        appRootShowWhatsNewIfNeeded(delegate);
        return;
    }
    delegate.acceptancePending = true;
    delegate.hooks.showLegalAcceptance([&delegate, required, payload] {
        if (UserSettings* settings = getAppRoot().userSettings.get()) {
            settings->getPreferences().acceptedLegalRevision = required;
        }
        delegate.acceptancePending = false;
        appRootPushStartScreen(delegate, payload);
        appRootShowWhatsNewIfNeeded(delegate);
        if (!delegate.deferredHandOver.empty()) {
            const std::string handed = std::move(delegate.deferredHandOver);
            delegate.deferredHandOver.clear();
            openHandedOverFile(delegate, handed.c_str(), handed.size());
        }
    });
}

AppServices applicationScreenServices(app::Application& application) {
    return appRootServices(application);
}

void checkForUpdatesAtStart(AppDelegate& delegate) {
    if (delegate.hooks.checkForUpdates) {
        delegate.hooks.checkForUpdates();
    } else if (delegate.updater != nullptr) {
        delegate.updater->onCheckUpdateTimer();
    }
}

void destroyAppRoot(AppDelegate& delegate) {
    AppRoot& root = getAppRoot();
    ui::UIWindowSDL* window = delegate.application != nullptr ? delegate.application->getWindow() : nullptr;
    // A screen transition still running holds its screens: finished now, it lets them go while the
    // managers they unsubscribe from are still there (not later, when the application stops its animations).
    ui::UIAnimation::manager().stopAllAnimations();
    if (window != nullptr) {
        window->getViewManager().shutdown();
    }
    app::destroyAutoUpdater(delegate.updater);
    delegate.updater = nullptr;
    if (delegate.hooks.updaterUI == delegate.updaterScreens.get()) {
        delegate.hooks.updaterUI = nullptr;
    }
    delegate.updaterScreens.reset();
    delegate.startScreen.reset();
    delegate.projectsManager.reset();
    appRootDestroyDropbox(delegate);
    ui::releaseLocalizedDatePattern(root.datePattern);
    ui::releaseLocalizedDatePattern(root.timePattern);
    root.datePattern = nullptr;
    root.timePattern = nullptr;
    destroyAppRootWifi(root.wifi);
    connectivity::destroyWifiContext(root.wifiContext);
    root.wifiContext = nullptr;
    if (root.userSettings) {
        if (delegate.application != nullptr) {
            app::ApplicationServices& services = delegate.application->getServices();
            if (services.settingsDictionary == &root.userSettings->getDictionary()) {
                services.settingsDictionary = nullptr;
            }
            if (window != nullptr) {
                app::saveWindowPlacement(root.userSettings->getPreferences(), *window);
            }
            root.userSettings->saveWith(services.io);
        }
        root.settingsKeys.reset();
        root.userSettings.reset();
    }
    root.notificationsManager.reset();
    root.applicationServices = nullptr;
    if (delegate.application != nullptr) {
        delegate.application->onHandOver = {};
    }
}

void openHandedOverFile(AppDelegate& delegate, const char* text, std::size_t length) {
    if (text == nullptr) {
        return;
    }
    if (delegate.acceptancePending) {
        // Kept until the documents are accepted: dropped here, it would be lost without a word.
        if (length > 0) {
            delegate.deferredHandOver.assign(text, length);
        }
        return;
    }
    const std::string_view handed(text, length);
    if (isProjectFile(handed)) {
        auto payload = std::make_shared<ImportTransitionData>(std::string(handed));
        // The single-camera assistant is left (0), an open project is left (1), or the import opens (2);
        // before any mode is chosen nothing is left.
        std::int32_t kind = 2;
        if (delegate.startScreen &&
            delegate.startScreen->getMode() == static_cast<int>(StartMode::SingleCamera)) {
            kind = 0;
        } else if (delegate.startScreen &&
                   delegate.startScreen->getMode() == StartViewController::kProjectMode) {
            const ProjectsManager* projects = delegate.projectsManager.get();
            const bool open = projects != nullptr && projects->getCurrentProjectAuxiliary() != nullptr &&
                              sys::isValidUUID(projects->getCurrentProjectAuxiliary()->id);
            kind = open ? 1 : 2;
        }
        auto confirmed = [&delegate, payload] {
            ui::UIViewManagerImpl& viewManager = delegate.application->getWindow()->getViewManager();
            while (viewManager.dismissModalViewController(false)) {
            }
            if (ui::UINavigationController* navigation = viewManager.getRootNavigationController()) {
                navigation->popAllViewControllers(0);
            }
            startAppRoot(delegate, payload);
        };
        if (delegate.hooks.askToImport) {
            delegate.hooks.askToImport(kind, confirmed);
        } else {
            confirmed();
        }
        return;
    }
    if (delegate.signIn.accept(handed) && delegate.hooks.signInRedirect) {
        delegate.hooks.signInRedirect(text, length);
    }
}

void onAccountStateChanged(AppDelegate& delegate, std::int32_t status, std::int32_t state) {
    if (status != 0 || delegate.application == nullptr) {
        return;
    }
    sys::Keychain* keychain = delegate.application->getServices().keychain;
    UserSettings* settings = getAppRoot().userSettings.get();
    const DropboxAccountInfo account =
        delegate.hooks.currentAccount ? delegate.hooks.currentAccount() : DropboxAccountInfo();
    DropboxManager* jobs = getAppRoot().dropboxManager;
    switch (state) {
    case kAccountTokensRenewed:
        appRootHandTokenToJobs(jobs, account);
        storeDropboxTokens(keychain, appRootUserAccount(account));
        break;
    case kAccountSignedOut:
        // Queued jobs stay; no new request goes out without an account.
        if (jobs != nullptr) {
            jobs->setAccessToken("");
        }
        removeDropboxTokens(keychain);
        if (settings != nullptr) {
            settings->getDropboxAccount() = DropboxAccountSettings();
            settings->save();
        }
        break;
    case kAccountSignedIn:
        appRootHandTokenToJobs(jobs, account);
        storeDropboxTokens(keychain, appRootUserAccount(account));
        if (settings != nullptr) {
            settings->getDropboxAccount().accountName = account.accountName;
            settings->getDropboxAccount().email = account.email;
            settings->getDropboxAccount().tokenExpiry = account.tokenExpiry;
            settings->save();
        }
        break;
    default:
        break;
    }
}

void showUserSettings(AppDelegate& delegate) {
    UserSettings* settings = getAppRoot().userSettings.get();
    ui::UIWindowSDL* window = delegate.application != nullptr ? delegate.application->getWindow() : nullptr;
    if (settings != nullptr && window != nullptr) {
        app::saveWindowPlacement(settings->getPreferences(), *window);
    }
    if (delegate.hooks.showUserSettingsDialog) {
        delegate.hooks.showUserSettingsDialog();
    }
}

std::shared_ptr<DropboxSettingsDialog> showCloudAccountSettings(AppDelegate& delegate) {
    AppRoot& root = getAppRoot();
    if (root.dropboxAccountManager == nullptr || root.cloudErrorManager == nullptr) {
        return nullptr;
    }
    auto dialog = std::make_shared<DropboxSettingsDialog>(
        *root.dropboxAccountManager, *root.cloudErrorManager, delegate.projectsManager.get());
    dialog->setPresentationStyle(2);
    dialog->show(false);
    return dialog;
}
