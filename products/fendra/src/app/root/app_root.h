#pragma once

#include "app/app_fwd.h"
#include "app/platform/autoupdater.h"
#include "app/platform/autoupdater_screens.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_export_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "common/hand_over.h"
#include "common/user_settings.h"
#include "connectivity/connectivity_fwd.h"
#include "export/local_import_export_manager.h"
#include "fendra_fwd.h"
#include "model/user_settings_keys.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/projects_manager.h"
#include "root/app_root_wifi.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The application root: the product's managers, created in a fixed order after the application object has
// made its services and window, kept in one record whose managers the screens are handed as AppServices
// (applicationScreenServices), and destroyed in a fixed order after the main loop. The start step registers
// the URL scheme, asks for the acceptance of the legal documents when their revisions are newer than the
// ones accepted last, shows the start screen (with a project file handed over) and then the what's-new notes
// when they are newer than the ones dismissed last.
//
// The dialogs are reached through AppRootHooks. createAppRoot fills every hook a caller left
// unset with the program's own: the acceptance dialog and the what's-new notes (the about dialog over the
// program's legal documents), the user settings dialog, the updater's screens, and the cloud account hooks
// with the root's Dropbox account manager. The import question has no dialog yet: unset, it is answered yes
// at once.
//
// Main thread only; nothing here takes a lock.

// Legal document kinds.
inline constexpr std::int32_t kLegalWhatsNew = 0;
inline constexpr std::int32_t kLegalAgreement = 2;
inline constexpr std::int32_t kLegalDataPolicy = 3;

// The account the cloud account manager hands out and takes back for a restored sign-in.
struct DropboxAccountInfo {
    std::u16string accountName;
    std::u16string email;
    std::string accessToken;
    std::string refreshToken;
    std::int64_t tokenExpiry = 0;
};

// Account states the cloud account manager reports.
inline constexpr std::int32_t kAccountTokensRenewed = 1;
inline constexpr std::int32_t kAccountSignedOut = 4;
inline constexpr std::int32_t kAccountSignedIn = 8;

struct AppRootHooks {
    // Revision of a legal document in the current language; -1 when there is none.
    std::function<std::int32_t(std::int32_t kind)> readDocumentRevision;
    // Shows the agreement and the data policy for acceptance; `accepted` runs when the user agreed.
    std::function<void(std::function<void()> accepted)> showLegalAcceptance;
    // Shows the what's-new notes of a revision; `closed` tells whether "Do not show again" was ticked.
    std::function<void(std::uint32_t revision, std::function<void(bool doNotShowAgain)> closed)> showWhatsNew;
    // Asks whether to leave the current screen for an import (question kind 0 single-camera assistant,
    // 1 leave the open project, 2 open the import); `confirmed` runs on OK.
    std::function<void(std::int32_t kind, std::function<void()> confirmed)> askToImport;
    // The alert that the URL scheme could not be registered; `doNotShowAgain` runs when the user ticks it.
    std::function<void(std::function<void()> doNotShowAgain)> showUrlSchemeAlert;
    // The update check at start; unset, the root's updater makes its timed check (it checks when the
    // automatic check is on and the last one is a day old).
    std::function<void()> checkForUpdates;
    // What the updater shows (the update dialog and its alerts); null shows nothing. Not owned.
    app::AutoUpdaterUI* updaterUI = nullptr;
    // The cloud account manager: a restored sign-in, a sign-in redirect that matched, the current account.
    std::function<void(const DropboxAccountInfo& account)> restoreSignIn;
    std::function<void(const char* text, std::size_t length)> signInRedirect;
    std::function<DropboxAccountInfo()> currentAccount;
    // The user settings dialog, opened from the start screen.
    std::function<void()> showUserSettingsDialog;
    // Registers the URL scheme; the default writes the desktop entry and runs xdg-mime.
    std::function<bool()> registerUrlScheme;
};

struct AppRoot {
    std::unique_ptr<UserSettings> userSettings; // null when "user.settings" has no place
    DropboxAccountManager* dropboxAccountManager = nullptr;
    DropboxManager* dropboxManager = nullptr;
    CloudErrorManager* cloudErrorManager = nullptr;
    CloudExportManager* cloudExportManager = nullptr;
    // The report and project file jobs; made after the cloud error manager, before the Dropbox export.
    LocalImportExportManager* localImportExportManager = nullptr;
    // The application's services; the screens reach them as AppServices::application.
    app::ApplicationServices* applicationServices = nullptr;
    connectivity::WifiContext* wifiContext = nullptr;
    // The Wi-Fi connection module and the installation tool manager; null without a Wi-Fi context.
    std::unique_ptr<AppRootWifi> wifi;
    std::unique_ptr<NotificationsManager> notificationsManager;
    // The user settings as the project screens read them; null without user settings.
    std::unique_ptr<UserSettingsKeys> settingsKeys;
    const char16_t* datePattern = nullptr; // "MM/dd/yyyy" in the current locale
    const char16_t* timePattern = nullptr; // "HH:mm:ss"
    sys::ThreadChecker thread;             // the main thread, on which its posted tasks run
};

struct AppDelegate {
    app::Application* application = nullptr;
    std::unique_ptr<ProjectsManager> projectsManager;
    std::shared_ptr<StartViewController> startScreen;
    bool acceptancePending = false;
    // The latest text handed over while the legal documents waited for acceptance, opened once they are
    // accepted (the sender was told it was taken).
    std::string deferredHandOver;
    AppRootHooks hooks;
    // The cloud sign-in this instance started; a handed-over URL must match it.
    SignInRedirectGate signIn;
    // The Dropbox hosts and the browser step; the root fills in the queues and its own callbacks.
    DropboxManagerSettings dropbox;
    DropboxAccountManagerSettings dropboxAccount;
    // Made by createAppRoot when there are user settings (the updater keeps its check settings in their
    // preferences); destroyed by destroyAppRoot.
    app::AutoUpdater* updater = nullptr;
    // The updater's screens when no caller gave its own (hooks.updaterUI).
    std::unique_ptr<app::AutoUpdaterScreens> updaterScreens;
    // Settings of this system for the updater (the update server and the publisher's key), applied after
    // the root has filled in the version, the product key and the preferences.
    std::function<void(app::AutoUpdaterDescriptor& descriptor)> updaterSettings;
};

// The settings-dictionary key under which "Do not show again" of the URL-scheme alert is kept.
sys::uuid_t urlSchemeAlertKey();

AppRoot& getAppRoot();
void createAppRoot(AppDelegate& delegate, app::Application& application);
void startAppRoot(AppDelegate& delegate, std::shared_ptr<ImportTransitionData> payload);
void checkForUpdatesAtStart(AppDelegate& delegate);
// The application's services as the screens take them.
AppServices applicationScreenServices(app::Application& application);
void destroyAppRoot(AppDelegate& delegate);

// A file or URL handed over by a later start.
void openHandedOverFile(AppDelegate& delegate, const char* text, std::size_t length);
// The cloud account manager's state changes (status 0 only): keeps the keychain, the user settings and the
// job manager's access token in step with the account.
void onAccountStateChanged(AppDelegate& delegate, std::int32_t status, std::int32_t state);
void showUserSettings(AppDelegate& delegate);

// The cloud account dialog over the current screen, with the root's account and cloud error managers; null
// when the root has none.
std::shared_ptr<DropboxSettingsDialog> showCloudAccountSettings(AppDelegate& delegate);
