#include "support/dropbox_store_client.h"

#include "app/platform/application_common.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "projects/project_text.h"
#include "sys/keychain.h"

#include "dropboxsim/dropbox_sim.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testing_support::fendra {

bool TestConnectivity::subscribe(net::ConnectivitySubscriber callback, void* context) {
    subscribers_.push_back({callback, context});
    return true;
}

void TestConnectivity::unsubscribe(net::ConnectivitySubscriber callback, void* context) {
    std::erase_if(subscribers_, [&](const Subscriber& s) {
        return s.context == context && (callback == nullptr || s.callback == callback);
    });
}

void TestConnectivity::report(net::ConnectivityStatus status) {
    status_ = status;
    const net::ConnectivityEvent event{net::kConnectivityEventStatusChanged, status};
    for (const Subscriber& s : std::vector<Subscriber>(subscribers_)) {
        s.callback(s.context, &event);
    }
}

void openStoreKeychain(DropboxStoreClient& client, const std::string& accessToken,
                       const std::string& refreshToken) {
    std::filesystem::create_directories(client.env.appData());
    const std::string file = client.keychainFile();
    client.keychain = sys::createKeychain(nullptr, std::u16string(file.begin(), file.end()).c_str());
    if (!accessToken.empty()) {
        DropboxUserAccountInfo issued;
        issued.accessToken = accessToken;
        issued.refreshToken = refreshToken;
        EXPECT_TRUE(storeDropboxTokens(client.keychain, issued));
    }
}

void startStoreClient(DropboxStoreClient& client, dropboxsim::DropboxSim& sim,
                      sys::TaskQueueManaged* mainQueue, sys::TaskQueueTimed* timedQueue) {
    DropboxManagerSettings jobs;
    jobs.apiBaseURL = sim.apiURL();
    jobs.contentBaseURL = sim.contentURL();
    jobs.notifyBaseURL = sim.notifyURL();
    jobs.mainQueue = mainQueue;
    client.dropbox = createDropboxManager(nullptr, timedQueue, jobs);
    DropboxAccountManagerSettings accountSettings;
    accountSettings.apiBaseURL = sim.apiURL();
    accountSettings.webBaseURL = sim.webURL();
    accountSettings.mainQueue = mainQueue;
    accountSettings.openURL = [](void* context, const char* url) {
        static_cast<DropboxStoreClient*>(context)->openedURL = url;
        return true;
    };
    accountSettings.openURLContext = &client;
    client.account =
        createDropboxAccountManager(nullptr, "varnethcommissioning", nullptr, nullptr, accountSettings);
    client.errors = createCloudErrorManager(nullptr);
    DropboxUserAccountInfo stored;
    if (readDropboxTokens(client.keychain, stored.accessToken, stored.refreshToken)) {
        stored.displayName = u"Test User";
        stored.email = u"test@example.com";
        client.account->restoreAccount(stored);
        client.dropbox->setAccessToken(stored.accessToken.c_str());
    }
    // The store factory takes the cloud services handed to the projects manager, as at the program's start.
    client.system.connectivity = &client.connectivity;
    AppServices services = client.env.services();
    services.mainQueue = mainQueue;
    services.application = &client.system;
    services.dropboxJobs = client.dropbox;
    services.dropboxAccounts = client.account;
    services.cloudErrors = client.errors;
    services.notifications = client.notifications.get();
    if (client.disk != nullptr) {
        services.io = client.disk;
    }
    client.projects = std::make_unique<ProjectsManagerImpl>(services);
    (void)client.projects->initialize();
}

std::unique_ptr<project::Project> newDropboxProject(DropboxStoreClient& client, const char16_t* label) {
    auto created = client.projects->createProject(0);
    project::copyText(created->password, "secret");
    project::copyText(created->info_.label, label);
    created->keyFileOutdated = 1;
    for (int i = 0; i < 2; ++i) {
        created->devices.push_back(makeDevice(*created, i));
    }
    EXPECT_TRUE(client.projects->saveProject(*created, 0));
    EXPECT_TRUE(created->saveAllDevices());
    created->info_.storageType = project::PST_Dropbox;
    EXPECT_TRUE(client.projects->saveProject(*created, 0));
    return created;
}

void stopStoreClient(DropboxStoreClient& client) {
    client.projects.reset();
    destroyDropboxAccountManager(client.account);
    destroyDropboxManager(client.dropbox);
    destroyCloudErrorManager(client.errors);
    sys::destroyKeychain(client.keychain);
    client.account = nullptr;
    client.dropbox = nullptr;
    client.errors = nullptr;
    client.keychain = nullptr;
}

} // namespace testing_support::fendra
