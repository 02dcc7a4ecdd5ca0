#pragma once

// One program instance's Dropbox store against the fake Dropbox service: its own application-data folder,
// keychain, account sign-in, Dropbox manager, cloud error list, network state and projects manager, whose
// Dropbox store the store factory builds from the services handed to the manager as the program does.

#include "app/platform/application_common.h"
#include "net/connectivity_manager.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projects_manager_impl.h"
#include "sys/sys_fwd.h"

#include "support/project_test_support.h"

#include <memory>
#include <string>
#include <vector>

class CloudErrorManager;
class DropboxAccountManager;
class DropboxManager;
namespace dropboxsim {
class DropboxSim;
}
namespace testing_support::fendra {

// The network state as the system reports it; the test switches it.
class TestConnectivity final : public net::ConnectivityManager {
public:
    net::ConnectivityStatus status() override { return status_; }
    bool subscribe(net::ConnectivitySubscriber callback, void* context) override;
    void unsubscribe(net::ConnectivitySubscriber callback, void* context) override;
    void report(net::ConnectivityStatus status);

private:
    struct Subscriber {
        net::ConnectivitySubscriber callback;
        void* context;
    };
    net::ConnectivityStatus status_ = net::kConnectivityInternet;
    std::vector<Subscriber> subscribers_;
};

struct DropboxStoreClient {
    StorageEnvironment env;
    sys::Keychain* keychain = nullptr;
    DropboxManager* dropbox = nullptr;
    DropboxAccountManager* account = nullptr;
    CloudErrorManager* errors = nullptr;
    TestConnectivity connectivity;
    // The application's services as the projects manager sees them: only the network state.
    app::ApplicationServices system;
    std::unique_ptr<NotificationsManager> notifications = std::make_unique<NotificationsManager>();
    std::unique_ptr<ProjectsManagerImpl> projects;
    // The sign-in page the account manager last opened (as the desktop's browser would be given it).
    std::string openedURL;
    // The disk the program's start hands to the stores; null: the environment's own.
    io::IOManager* disk = nullptr;

    ConnectorDropbox& store() {
        return static_cast<ConnectorDropbox&>(*projects->findConnectorOfStorageType(project::PST_Dropbox));
    }
    const project::ProjectInfo* find(const sys::uuid_t& id) const { return projects->findProject(id); }
    std::string root() const { return env.appData() + "projects/dropbox/"; }
    std::string keychainFile() const { return env.appData() + "user.keychain"; }
};

// Opens the client's keychain file; with a token, stores it as the sign-in the program's start restores.
void openStoreKeychain(DropboxStoreClient& client, const std::string& accessToken,
                       const std::string& refreshToken);

// The program's start: the sign-in restored from the keychain, then the projects manager with its stores.
void startStoreClient(DropboxStoreClient& client, dropboxsim::DropboxSim& sim,
                      sys::TaskQueueManaged* mainQueue, sys::TaskQueueTimed* timedQueue);

// A project of two cameras saved locally with the password "secret", then switched to Dropbox as the cloud
// settings do; it stays the client's open project.
std::unique_ptr<project::Project> newDropboxProject(DropboxStoreClient& client, const char16_t* label);

// The program's end in the root's order: projects (and with them the sync), then the cloud services and the
// keychain.
void stopStoreClient(DropboxStoreClient& client);

} // namespace testing_support::fendra
