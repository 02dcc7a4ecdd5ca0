// The Dropbox store of two program instances against the fake Dropbox service: each client has its own
// application-data folder, keychain, account sign-in, Dropbox manager, cloud error list and projects
// manager, whose Dropbox store the store factory builds from the application root as the program does.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "io/io_manager.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"

#include "support/dropbox_fixture.h"
#include "support/dropbox_store_client.h"
#include "support/project_test_support.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

constexpr char kCdtRemoteRoot[] = "/VarnethKelvara/ProjectData/";

using CdtClient = testing_support::fendra::DropboxStoreClient;

// Hears what a client's store posts, as the project screens do, until it goes.
class CdtScreens {
public:
    explicit CdtScreens(NotificationsManager& notifications) : notifications_(notifications) {
        notifications_.addObserver(this, NID_CloudJobStatus, &CdtScreens::onJobStatus);
        notifications_.addObserver(this, NID_CloudProjectStateChanged, &CdtScreens::onStateChanged);
        notifications_.addObserver(this, NID_CloudProjectRefreshed, &CdtScreens::onRefreshed);
    }
    ~CdtScreens() { notifications_.removeObserver(this); }
    CdtScreens(const CdtScreens&) = delete;
    CdtScreens& operator=(const CdtScreens&) = delete;

    std::vector<SyncFileName> synced;
    std::vector<project::ProjectInfo> states;
    std::vector<project::ProjectInfo> refreshed;

    // The states posted for one project, in order.
    std::vector<std::uint8_t> statesOf(const sys::uuid_t& id) const {
        std::vector<std::uint8_t> found;
        for (const project::ProjectInfo& info : states) {
            if (info.id == id) {
                found.push_back(info.syncStatus);
            }
        }
        return found;
    }
    bool heardSynced(const sys::uuid_t& item, std::int32_t fileType) const {
        for (const SyncFileName& name : synced) {
            if (name.item == item && name.fileType == fileType) {
                return true;
            }
        }
        return false;
    }

private:
    static void onJobStatus(void* self, void* data) {
        static_cast<CdtScreens*>(self)->synced.push_back(*static_cast<const SyncFileName*>(data));
    }
    static void onStateChanged(void* self, void* data) {
        static_cast<CdtScreens*>(self)->states.push_back(*static_cast<const project::ProjectInfo*>(data));
    }
    static void onRefreshed(void* self, void* data) {
        static_cast<CdtScreens*>(self)->refreshed.push_back(*static_cast<const project::ProjectInfo*>(data));
    }
    NotificationsManager& notifications_;
};

// The client's disk with a file that cannot be deleted: the first attempt to delete it ends the program
// there (from then on nothing of it changes the disk, as after SIGKILL). A folder that holds the file is
// deleted from that file on, so that the program ends before the rest of the folder goes.
class CdtStuckDisk final : public io::IOManager {
public:
    explicit CdtStuckDisk(io::IOManager& inner) : inner_(inner) {}

    // The test's thread sticks the file while the sync worker deletes others.
    void stick(const std::string& name) {
        std::lock_guard<std::mutex> lock(stuckMutex_);
        stuck_ = name;
    }
    bool dead() const { return dead_.load(); }

    const char16_t* getLocationPathW(std::int32_t kind) const override {
        return inner_.getLocationPathW(kind);
    }
    const char* getLocationPath(std::int32_t kind) const override { return inner_.getLocationPath(kind); }
    bool pathInLocationW(std::int32_t kind, const char16_t* relative, utils::WString& out) const override {
        return inner_.pathInLocationW(kind, relative, out);
    }
    bool pathInLocation(std::int32_t kind, const char* relative, utils::String& out) const override {
        return inner_.pathInLocation(kind, relative, out);
    }
    io::IOPathEnumerator* createPathEnumerator(const char* folder) override {
        return inner_.createPathEnumerator(folder);
    }
    void destroyPathEnumerator(io::IOPathEnumerator* enumerator) override {
        inner_.destroyPathEnumerator(enumerator);
    }
    bool deleteFileAtPath(const char* path) override {
        return alive(fs::path(path)) && inner_.deleteFileAtPath(path);
    }
    bool copyFileAtPath(const char* from, const char* to) override {
        return !dead() && inner_.copyFileAtPath(from, to);
    }
    bool moveFileAtPath(const char* from, const char* to) override {
        return !dead() && inner_.moveFileAtPath(from, to);
    }
    std::int32_t createDirectory(const char* path) override {
        return dead() ? io::IOR_Failed : inner_.createDirectory(path);
    }
    bool isDirectory(const char* path) override { return inner_.isDirectory(path); }
    bool removeDirectory(const char* path) override { return !dead() && inner_.removeDirectory(path); }
    bool deleteDirectory(const char* path) override {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(path, error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            if (!alive(entry->path())) {
                return false;
            }
        }
        return !dead() && inner_.deleteDirectory(path);
    }
    bool copyDirectory(const char* from, const char* to) override {
        return !dead() && inner_.copyDirectory(from, to);
    }
    bool moveDirectory(const char* from, const char* to) override {
        return !dead() && inner_.moveDirectory(from, to);
    }
    std::int64_t freeDiskSpace(const char* path) override { return inner_.freeDiskSpace(path); }

private:
    // False once the program has ended: at the stuck file or before.
    bool alive(const fs::path& path) {
        std::lock_guard<std::mutex> lock(stuckMutex_);
        if (!stuck_.empty() && path.filename() == stuck_) {
            dead_ = true;
        }
        return !dead();
    }

    io::IOManager& inner_;
    std::mutex stuckMutex_;
    std::string stuck_;
    std::atomic<bool> dead_{false};
};

class ConnectorDropboxTest : public testing_support::DropboxFixture {
protected:
    void TearDown() override {
        for (auto& client : clients_) {
            stop(*client);
        }
        clients_.clear();
        DropboxFixture::TearDown();
    }

    // A client whose keychain holds a token the service issued: the program's start restores the sign-in
    // from it before the projects manager loads its stores.
    CdtClient& addClient(bool signedIn = true, const std::function<void(CdtClient&)>& beforeStart = {}) {
        clients_.push_back(std::make_unique<CdtClient>());
        CdtClient& client = *clients_.back();
        testing_support::fendra::openStoreKeychain(client,
                                                   signedIn ? sim_->issueAccessToken() : std::string(),
                                                   "rt." + std::to_string(clients_.size()));
        if (beforeStart) {
            beforeStart(client);
        }
        start(client);
        return client;
    }

    void start(CdtClient& client) {
        testing_support::fendra::startStoreClient(client, *sim_, mainQueue_, timedQueue_);
    }

    void stop(CdtClient& client) { testing_support::fendra::stopStoreClient(client); }

    std::unique_ptr<project::Project> newDropboxProject(CdtClient& client, const char16_t* label) {
        return testing_support::fendra::newDropboxProject(client, label);
    }

    // A project of `label` on this computer with two cameras, the first finished and the second still being
    // commissioned, saved with its cameras; null when a save failed. The client's projects manager is left
    // set.
    std::unique_ptr<project::Project> newTwoCameraProject(CdtClient& client, const char16_t* label) {
        std::unique_ptr<project::Project> created = client.projects->createProject(0);
        project::copyText(created->password, "secret");
        project::copyText(created->info_.label, label);
        created->keyFileOutdated = 1;
        for (int i = 0; i < 2; ++i) {
            created->devices.push_back(testing_support::fendra::makeDevice(*created, i));
            created->devices.back().commissioningState = i == 0 ? 1 : 0;
        }
        if (!client.projects->saveProject(*created, 0) || !created->saveAllDevices()) {
            return nullptr;
        }
        return created;
    }

    // A fresh service; a seed other than 0 lists the files of a folder one a page, shuffled by that seed,
    // with the project file last.
    void restartService(std::uint32_t seed) {
        sim_->stop();
        dropboxsim::SimOptions options;
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        if (seed != 0) {
            options.listingShuffleSeed = seed;
            options.listedLastSuffix = ".caproj";
        }
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
        sim_->setListPageSize(seed != 0 ? 1 : 0);
    }

    void expectSignInListsTheProject();

    bool remoteHas(const sys::uuid_t& project, const std::string& name) {
        return sim_->hasFile(kCdtRemoteRoot + project::uuidText(project) + ".project/" + name);
    }

    // Switches the synchronisation of the open project off as the cloud settings do; false when refused.
    bool switchToLocal(CdtClient& client, project::Project& opened) {
        opened.info_.storageType = project::PST_FileSystem;
        const bool accepted = client.projects->saveProject(opened, 0);
        return accepted;
    }

    // Signs a client in that started signed out.
    void signIn(CdtClient& client) {
        DropboxUserAccountInfo account;
        account.accessToken = sim_->issueAccessToken();
        account.refreshToken = "rt.late";
        account.displayName = u"Test User";
        account.email = u"test@example.com";
        client.account->restoreAccount(account);
        client.dropbox->setAccessToken(account.accessToken.c_str());
    }

    // The files of a folder without the synchronisation's own; none when the folder is gone.
    static std::map<std::string, std::vector<std::uint8_t>> filesOf(const std::string& folder) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.find("dropbox.sync") == std::string::npos) {
                files[name] = testing_support::fendra::readFile(entry.path().string());
            }
        }
        return files;
    }

    // Every file of the client's mirror is in Dropbox as it is here, and the project is synchronised.
    bool isUploaded(CdtClient& client, const sys::uuid_t& id) {
        for (const auto& [file, bytes] : filesOf(client.root() + project::uuidText(id) + ".project/")) {
            if (!remoteHas(id, file) || remoteBytes(id, file) != bytes) {
                return false;
            }
        }
        return client.find(id)->syncStatus == CSS_Synced;
    }

    // After the switch-off the project is gone from Dropbox and lives in the first client's local store,
    // whole and without sync records; the second client keeps its copy, no longer synchronised.
    void expectLeftDropboxAndKeptLocally(CdtClient& a, CdtClient& b, const project::Project& created) {
        const sys::uuid_t id = created.info_.id;
        const std::string folderName = project::uuidText(id) + ".project/";
        const std::string camera = project::uuidText(created.devices[0].id) + ".devdata";
        ASSERT_TRUE(pumpUntil([&] { return !remoteHas(id, project::uuidText(id) + ".caproj"); }));
        ASSERT_TRUE(pumpUntil([&] { return a.find(id)->storageType == project::PST_FileSystem; }));
        const project::ProjectInfo local = *a.find(id);
        EXPECT_EQ(local.syncStatus, CSS_NotSynced);
        EXPECT_NE(local.connector, &a.store());
        EXPECT_FALSE(fs::exists(a.root() + folderName));
        EXPECT_TRUE(fs::exists(local.projectDirectoryPathAbs + camera));
        EXPECT_FALSE(fs::exists(local.projectDirectoryPathAbs + "dropbox.sync"));
        for (const CloudErrorEntry& error : a.errors->getErrors()) {
            ADD_FAILURE() << "cloud error " << error.code << " " << error.path << " " << error.detail;
        }
        a.projects->closeProject();
        auto reopened = a.projects->openProject(local, "secret", nullptr);
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->devices.size(), created.devices.size());
        ASSERT_TRUE(
            pumpUntil([&] { return b.find(id)->syncStatus == CSS_NotSynced; }, std::chrono::seconds(120)));
        EXPECT_TRUE(fs::exists(b.root() + folderName + camera));
    }

    // The pending remote action of a camera in an open project, as the store reported it; null until then.
    static const project::RemoteFileActionDesc* pendingAction(const project::Project& opened,
                                                              const sys::uuid_t& camera, int action) {
        for (const project::RemoteFileActionDesc& desc : opened.remoteFileActions) {
            if (desc.device.id == camera && static_cast<int>(desc.action) == action) {
                return &desc;
            }
        }
        return nullptr;
    }

    // Answers a pending action as the project model does: with the project's id in the first place.
    static void answer(const project::RemoteFileActionDesc& desc, int resolution) {
        const project::RemoteFileActionDesc copy = desc;
        copy.resolve(copy.device.projectId, copy.device, static_cast<project::EFileRemoteAction>(resolution));
    }

    // The camera of that id in an open project (each project read from disk may order its cameras
    // differently).
    static project::Device& cameraIn(project::Project& opened, const sys::uuid_t& camera) {
        for (project::Device& device : opened.devices) {
            if (device.id == camera) {
                return device;
            }
        }
        ADD_FAILURE() << "no such camera";
        return opened.devices.front();
    }

    static void renameCamera(project::Project& opened, const sys::uuid_t& camera, const char16_t* name) {
        project::Device& device = cameraIn(opened, camera);
        project::copyText(device.name, name);
        EXPECT_TRUE(opened.saveDevice(device, 1));
    }

    std::vector<std::uint8_t> remoteBytes(const sys::uuid_t& project, const std::string& name) {
        const std::string content =
            sim_->fileContent(kCdtRemoteRoot + project::uuidText(project) + ".project/" + name);
        return {content.begin(), content.end()};
    }

    // The first camera of the project changed on both clients: a's change is in Dropbox before b's, which
    // was written while b's synchronisation was paused and so is based on the older revision. Dropbox
    // refuses b's upload, and b's open project is asked about the camera with both versions at hand.
    void raiseConflict(CdtClient& a, project::Project& onA, CdtClient& b, project::Project& onB,
                       const sys::uuid_t& camera, const char16_t* nameOnA, const char16_t* nameOnB) {
        const sys::uuid_t id = onA.info_.id;
        const std::string name = project::uuidText(camera) + ".devdata";
        onB.remoteFileActions.clear();
        b.store().pauseSync();
        renameCamera(onA, camera, nameOnA);
        const std::vector<std::uint8_t> fromA =
            testing_support::fendra::readFile(a.root() + project::uuidText(id) + ".project/" + name);
        ASSERT_TRUE(pumpUntil([&] { return remoteBytes(id, name) == fromA; }))
            << "a's camera record: " << stateOfCamera(a, onA, camera).state
            << ", a's errors: " << errorCodes(a);
        renameCamera(onB, camera, nameOnB);
        b.store().resumeSync();
        ASSERT_TRUE(
            pumpUntil([&] { return pendingAction(onB, camera, project::FRA_FileReplaced) != nullptr; }));
        EXPECT_EQ(std::u16string(pendingAction(onB, camera, project::FRA_FileReplaced)->device.name),
                  nameOnA);
        EXPECT_EQ(stateOfCamera(b, onB, camera).state, FSS_Conflict);
    }

    static std::string errorCodes(CdtClient& client) {
        std::string codes;
        for (const CloudErrorEntry& error : client.errors->getErrors()) {
            codes += std::to_string(error.code) + " " + error.detail + "; ";
        }
        return codes;
    }

    SyncFileStateRecord stateOfCamera(CdtClient& client, const project::Project& opened,
                                      const sys::uuid_t& camera) {
        const std::string folder = client.find(opened.info_.id)->projectDirectoryPathAbs;
        SyncFileStateRecord record;
        record.state = -1;
        (void)client.store().syncManager()->getFileSyncInfoByPath(
            folder, folder + project::uuidText(camera) + ".devdata", record);
        return record;
    }

    // The project's records on the second client are damaged while the program is not running: the
    // project is reported with the code, none of its files is touched, and the error row's action deletes
    // the copy and fetches the project afresh.
    void expectDamagedRecordsRepaired(std::int32_t code,
                                      const std::function<void(const std::string&)>& damage) {
        CdtClient& a = addClient();
        CdtClient& b = addClient();
        auto created = newDropboxProject(a, u"Orchard");
        const sys::uuid_t id = created->info_.id;
        const std::string folder = b.root() + project::uuidText(id) + ".project/";
        const std::string camera = project::uuidText(created->devices[1].id) + ".devdata";
        ASSERT_TRUE(pumpUntil([&] { return b.find(id) != nullptr && fs::exists(folder + camera); }));
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(folder + "dropbox.sync"); }));
        stop(b);
        damage(folder);
        const auto files = filesOf(folder);
        testing_support::fendra::openStoreKeychain(b, std::string(), std::string());
        start(b);
        ASSERT_TRUE(pumpUntil([&] { return b.errors->hasProjectErrorWithCode(id, code); }));
        EXPECT_EQ(filesOf(folder), files) << "damaged records delete nothing";
        ASSERT_NE(b.find(id), nullptr);
        EXPECT_EQ(b.find(id)->syncStatus, CSS_Error);

        std::int32_t row = 0;
        while (b.errors->getError(row).code != code) {
            ++row;
        }
        const CloudErrorEntry entry = b.errors->getError(row);
        CloudErrorEvent action;
        action.kind = CEK_ActionRequested;
        action.entry = &entry;
        b.errors->notifyListeners(action);
        b.errors->removeErrorAt(row);
        ASSERT_TRUE(pumpUntil([&] {
            return b.find(id) != nullptr && fs::exists(folder + "dropbox.sync") &&
                   fs::exists(folder + camera) &&
                   filesOf(folder) == filesOf(a.root() + project::uuidText(id) + ".project/");
        }));
        EXPECT_FALSE(b.errors->hasProjectErrorWithCode(id, code));
    }

    // The project is open on b when a deletes it: b's open project is told (action 1) and keeps every
    // file. With `restart`, b's program ends before the user answers and starts again: the project is
    // still listed, unsynchronised and whole, and opening it tells again. Returns b's open project, told.
    std::unique_ptr<project::Project> openOnBAndDeleteOnA(CdtClient& a, CdtClient& b, const sys::uuid_t& id,
                                                          bool restart, std::vector<int>& told) {
        const std::string folder = b.root() + project::uuidText(id) + ".project/";
        auto listener = std::make_shared<project::Project::ProjectRemoteActionListener>(
            [&told](project::EProjectRemoteAction action) { told.push_back(action); });
        listeners_.push_back(listener);
        const auto openOnB = [&] {
            auto opened = b.projects->openProject(*b.find(id), "secret", nullptr);
            EXPECT_NE(opened, nullptr);
            if (opened != nullptr) {
                opened->projectRemoteActionListener = listener;
            }
            return opened;
        };
        auto opened = openOnB();
        project::ProjectInfo info = *a.find(id);
        a.projects->closeProject();
        EXPECT_FALSE(a.projects->deleteProject(info));
        EXPECT_TRUE(pumpUntil([&] { return told.size() == 1; }, std::chrono::seconds(120)));
        EXPECT_EQ(told, std::vector<int>{1});
        EXPECT_EQ(b.find(id)->syncStatus, CSS_NotSynced);
        if (!restart) {
            return opened;
        }
        const auto files = filesOf(folder);
        opened.reset();
        stop(b);
        testing_support::fendra::openStoreKeychain(b, std::string(), std::string());
        start(b);
        EXPECT_TRUE(
            pumpUntil([&] { return b.find(id) != nullptr && b.find(id)->syncStatus == CSS_NotSynced; },
                      std::chrono::seconds(120)));
        EXPECT_EQ(filesOf(folder), files) << "kept whole across the restart";
        EXPECT_EQ(b.find(id)->storageType, project::PST_Dropbox);
        opened = openOnB();
        EXPECT_TRUE(pumpUntil([&] { return told.size() == 2; }));
        EXPECT_EQ(told, (std::vector<int>{1, 1}));
        return opened;
    }

    std::vector<std::shared_ptr<project::Project::ProjectRemoteActionListener>> listeners_;
    // The disk of a client whose program ends at a file that cannot be deleted; it outlives the client.
    std::unique_ptr<CdtStuckDisk> stuckDisk_;
    std::vector<std::unique_ptr<CdtClient>> clients_;
};

// A project switched to Dropbox on one client goes up whole and appears on the other client's list as a
// Dropbox project that opens with its cameras; both mirrors hold the same files.
TEST_F(ConnectorDropboxTest, AProjectPutIntoDropboxOnOneClientIsImportedByTheOther) {
    CdtClient& a = addClient();
    CdtClient& b = addClient();
    ASSERT_TRUE(a.store().isSignedIn());
    auto created = newDropboxProject(a, u"Warehouse");
    const sys::uuid_t id = created->info_.id;
    const std::string idText = project::uuidText(id);
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(id, idText + ".caproj") &&
               remoteHas(id, ConnectorDropbox::kDatabaseId + std::string(".db")) &&
               remoteHas(id, project::uuidText(created->devices[1].id) + ".devdata");
    }));
    ASSERT_TRUE(pumpUntil([&] { return b.find(id) != nullptr; }));
    const project::ProjectInfo& imported = *b.find(id);
    EXPECT_EQ(imported.storageType, project::PST_Dropbox);
    EXPECT_EQ(std::u16string(imported.label), u"Warehouse");
    EXPECT_EQ(imported.projectDirectoryPathAbs, b.root() + idText + ".project/");
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.root() + idText + ".project/" + project::uuidText(created->devices[1].id) +
                          ".devdata");
    }));
    auto opened = b.projects->openProject(imported, "secret", nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->devices.size(), 2u);
    for (const CloudErrorEntry& error : b.errors->getErrors()) {
        ADD_FAILURE() << "cloud error " << error.code << " " << error.path << " " << error.detail;
    }
}

// Signed out, the store synchronises nothing; signing in starts the synchronisation, which fetches the
// account's projects.
TEST_F(ConnectorDropboxTest, ASignInStartsTheSynchronisationWhichFetchesTheAccountsProjects) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Depot");
    const sys::uuid_t id = created->info_.id;
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, project::uuidText(id) + ".caproj"); }));
    CdtClient& b = addClient(false);
    EXPECT_FALSE(b.store().isSignedIn());
    EXPECT_FALSE(b.store().syncManager()->isSyncStarted());
    DropboxUserAccountInfo account;
    account.accessToken = sim_->issueAccessToken();
    account.refreshToken = "rt.b";
    account.displayName = u"Test User";
    account.email = u"test@example.com";
    b.account->restoreAccount(account);
    b.dropbox->setAccessToken(account.accessToken.c_str());
    ASSERT_TRUE(pumpUntil([&] { return b.find(id) != nullptr; }));
    EXPECT_TRUE(b.store().syncManager()->isSyncStarted());
}

// The second computer signs in as its user does, through the sign-in page: the account manager reports
// the new tokens, then the account. The projects of the account come down and each enters the list as soon
// as its project file is here, without a restart; the list's listener hears it added from the cloud. So
// too when the service lists the folder's files one a page in any order, the project file last.
TEST_F(ConnectorDropboxTest, SigningInOnASecondComputerListsTheAccountsProjectsWithoutARestart) {
    for (const std::uint32_t seed : {0u, 7u}) {
        SCOPED_TRACE(seed);
        restartService(seed);
        expectSignInListsTheProject();
        for (auto& client : clients_) {
            stop(*client);
        }
        clients_.clear();
        if (HasFailure()) {
            return;
        }
    }
}

void ConnectorDropboxTest::expectSignInListsTheProject() {
    CdtClient& a = addClient();
    auto created = newTwoCameraProject(a, u"Harbour");
    ASSERT_NE(created, nullptr);
    const sys::uuid_t id = created->info_.id;
    created->info_.storageType = project::PST_Dropbox;
    ASSERT_TRUE(a.projects->saveProject(*created, 0));
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));

    CdtClient& b = addClient(false);
    ASSERT_EQ(b.projects->getProjectCount(), 0);
    struct Heard {
        static void onEvent(void* self, std::int32_t event, std::int32_t index, std::uint8_t fromCloud) {
            if (event == PME_ProjectAdded && fromCloud != 0) {
                static_cast<std::vector<std::int32_t>*>(self)->push_back(index);
            }
        }
    };
    std::vector<std::int32_t> added;
    ASSERT_TRUE(b.projects->addListener(&Heard::onEvent, &added));
    // The program hands every new token to its Dropbox jobs, as the application root does.
    struct Tokens {
        static void onEvent(void* self, const DropboxAccountEvent* event) {
            auto* client = static_cast<CdtClient*>(self);
            const DropboxUserAccountInfo* account = client->account->getUserAccountInfo();
            if ((event->state == DAS_Authorized || event->state == DAS_Connected) && account != nullptr) {
                client->dropbox->setAccessToken(account->accessToken.c_str());
            }
        }
    };
    ASSERT_TRUE(b.account->addListener(&Tokens::onEvent, &b));
    b.account->authorize({0, 0});
    ASSERT_FALSE(b.openedURL.empty());
    const std::string redirect = sim_->approve(b.openedURL);
    ASSERT_FALSE(redirect.empty()) << b.openedURL;
    b.account->handleRedirectURL(redirect.c_str(), static_cast<std::uint32_t>(redirect.size()));
    ASSERT_TRUE(pumpUntil([&] { return b.find(id) != nullptr; }, std::chrono::seconds(120)))
        << "files in b's mirror: " << filesOf(b.root() + project::uuidText(id) + ".project/").size()
        << ", account state " << b.account->getState() << ", errors " << errorCodes(b);
    EXPECT_EQ(std::u16string(b.find(id)->label), u"Harbour");
    EXPECT_EQ(b.find(id)->storageType, project::PST_Dropbox);
    EXPECT_EQ(added, std::vector<std::int32_t>{0}) << "the browser inserts its row at the index heard";
    EXPECT_TRUE(b.store().isSignedIn());
    b.projects->removeListener(&Heard::onEvent, &added);
    b.account->removeListener(&Tokens::onEvent, &b);
}

// The second computer signs in while its main thread is busy: the project's files are downloaded and moved
// into place, and before the main thread hears that they were imported, more results than the sync's budget
// come from its worker. They are thrown away with the import notices, the synchronisation starts afresh by
// itself and finds every file already here; the project is listed all the same.
TEST_F(ConnectorDropboxTest, AProjectWhoseImportNoticesWereLostToABusyMainThreadIsListedAllTheSame) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Granary");
    const sys::uuid_t id = created->info_.id;
    const std::string idText = project::uuidText(id);
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    const std::size_t files = filesOf(a.root() + idText + ".project/").size();
    const int downloads = sim_->requestCount("2/files/download");
    // The main thread does not run meanwhile.
    const auto waitForWorker = [](const std::function<bool()>& done) {
        return testing_support::waitUntil(done, std::chrono::seconds(60));
    };
    CdtClient& b = addClient();
    const std::string folder = b.root() + idText + ".project/";
    ProjectSyncManager& sync = *b.store().syncManager();
    // The worker alone downloads; a request queued after the last answer has its result after theirs.
    ASSERT_TRUE(waitForWorker(
        [&] { return sim_->requestCount("2/files/download") >= downloads + static_cast<int>(files); }));
    RequestedProjectSyncInfo summary;
    sync.queueSyncJob({folder, SJK_RequestProjectSyncInfo});
    ASSERT_TRUE(waitForWorker([&] { return sync.takeRequestedProjectSyncInfo(id, summary); }));
    // One turn of the main thread moves the downloads into place and queues their imports.
    mainQueue_->execute(-1);
    for (int i = 0; i < 2000; ++i) {
        sync.queueSyncJob({folder, SJK_RequestProjectFileStates});
    }
    sync.queueSyncJob({folder, SJK_RequestProjectSyncInfo});
    ASSERT_TRUE(waitForWorker([&] { return sync.takeRequestedProjectSyncInfo(id, summary); }));
    ASSERT_TRUE(pumpUntil([&] { return b.find(id) != nullptr; }, std::chrono::seconds(120)))
        << "files in b's mirror: " << filesOf(folder).size() << " of " << files;
    EXPECT_EQ(std::u16string(b.find(id)->label), u"Granary");
    EXPECT_EQ(b.find(id)->projectDirectoryPathAbs, folder);
    EXPECT_TRUE(sync.isSyncStarted());
    // The project is listed once its project file is in place; its cameras' files may still be on their way.
    const std::string makersFolder = a.root() + idText + ".project/";
    EXPECT_TRUE(
        pumpUntil([&] { return filesOf(folder) == filesOf(makersFolder); }, std::chrono::seconds(120)))
        << "files in b's mirror: " << filesOf(folder).size() << " of " << files;
}

// The access is withdrawn (the refresh is answered "invalid_grant") while a project never reached
// Dropbox and another, uploaded before, was changed while the synchronisation was paused (its records still
// say synchronised, its content differs): both move whole to the local projects, where the screens hear of
// them; a project that Dropbox holds as it is here leaves this computer.
TEST_F(ConnectorDropboxTest, LosingTheAccessMovesAProjectNotYetInDropboxToTheLocalProjects) {
    CdtClient& a = addClient();
    CdtScreens screens(*a.notifications);
    auto synced = newDropboxProject(a, u"Quay");
    const sys::uuid_t syncedId = synced->info_.id;
    auto changed = newDropboxProject(a, u"Wharf");
    const sys::uuid_t changedId = changed->info_.id;
    const sys::uuid_t changedCamera = changed->devices[0].id;
    const std::string changedFolder = a.root() + project::uuidText(changedId) + ".project/";
    const std::string changedCameraFile = project::uuidText(changedCamera) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, syncedId) && isUploaded(a, changedId); }));
    a.projects->closeProject();
    changed.reset();
    a.store().pauseSync();
    auto reopened = a.projects->openProject(*a.find(changedId), "secret", nullptr);
    ASSERT_NE(reopened, nullptr);
    renameCamera(*reopened, changedCamera, u"Changed while paused");
    a.projects->closeProject();
    reopened.reset();
    const auto changedFiles = filesOf(changedFolder);
    ASSERT_EQ(changedFiles.count(changedCameraFile), 1u);
    ASSERT_NE(changedFiles.at(changedCameraFile), remoteBytes(changedId, changedCameraFile))
        << "the change is only here";
    auto pending = newDropboxProject(a, u"Pier");
    const sys::uuid_t pendingId = pending->info_.id;
    const std::string pendingFolder = a.root() + project::uuidText(pendingId) + ".project/";
    const auto files = filesOf(pendingFolder);
    ASSERT_FALSE(files.empty());
    sim_->revokeRefreshTokens();
    const std::string token = a.account->getUserAccountInfo()->accessToken;
    a.account->reportTokenRejected(token.c_str());
    ASSERT_TRUE(pumpUntil([&] {
        a.account->updateTokenRefresh(100);
        return !a.store().isSignedIn();
    }));
    ASSERT_NE(a.find(pendingId), nullptr);
    const project::ProjectInfo kept = *a.find(pendingId);
    EXPECT_EQ(kept.storageType, project::PST_FileSystem);
    EXPECT_EQ(filesOf(kept.projectDirectoryPathAbs), files);
    EXPECT_FALSE(fs::exists(pendingFolder));
    EXPECT_TRUE(std::any_of(screens.refreshed.begin(), screens.refreshed.end(),
                            [&](const project::ProjectInfo& info) { return info.id == pendingId; }));
    ASSERT_NE(a.find(changedId), nullptr) << "a project changed while paused is not deleted";
    const project::ProjectInfo keptChanged = *a.find(changedId);
    EXPECT_EQ(keptChanged.storageType, project::PST_FileSystem);
    EXPECT_EQ(filesOf(keptChanged.projectDirectoryPathAbs), changedFiles);
    EXPECT_FALSE(fs::exists(changedFolder));
    EXPECT_TRUE(std::any_of(screens.refreshed.begin(), screens.refreshed.end(),
                            [&](const project::ProjectInfo& info) { return info.id == changedId; }));
    EXPECT_EQ(a.find(syncedId), nullptr);
    EXPECT_FALSE(fs::exists(a.root() + project::uuidText(syncedId) + ".project/"));
}

// A dropped connection while the network is fine pauses nothing: the upload waits and goes again by
// itself, without the offline error and without a change of the network being reported.
TEST_F(ConnectorDropboxTest, ADroppedConnectionIsSentAgainWithoutPausingTheSynchronisation) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Yard");
    const sys::uuid_t id = created->info_.id;
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, project::uuidText(id) + ".caproj"); }));
    // Every cloud error added meanwhile, by code.
    struct AddedCodes {
        static void onEvent(void* self, const CloudErrorEvent* event) {
            if (event->kind == CEK_ErrorAdded && event->entry != nullptr) {
                static_cast<std::vector<std::int32_t>*>(self)->push_back(event->entry->code);
            }
        }
    };
    std::vector<std::int32_t> added;
    ASSERT_TRUE(a.errors->addListener(&AddedCodes::onEvent, &added));
    dropboxsim::SimFault drop;
    drop.dropConnection = true;
    sim_->scriptFault("2/files/upload", drop);
    created->devices.push_back(testing_support::fendra::makeDevice(*created, 7));
    ASSERT_TRUE(created->saveAllDevices());
    const std::string camera = project::uuidText(created->devices.back().id) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, camera); }));
    EXPECT_TRUE(a.store().syncManager()->isSyncStarted());
    EXPECT_EQ(std::count(added.begin(), added.end(), cloudErrorCodeForDropboxError(DBE_NoConnection)), 0);
    a.errors->removeListener(&AddedCodes::onEvent, &added);
}

// Deleting an own project removes it from Dropbox first; the local folder goes once that is done. On the
// other client the project removed elsewhere stays, whole and no longer synchronised, until its user
// deletes it there.
TEST_F(ConnectorDropboxTest, AProjectDeletedOnOneClientLeavesDropboxButStaysOnTheOtherUntilItsUserDecides) {
    CdtClient& a = addClient();
    CdtClient& b = addClient();
    auto created = newDropboxProject(a, u"Quarry");
    const sys::uuid_t id = created->info_.id;
    const std::string folderName = project::uuidText(id) + ".project/";
    const std::string camera = project::uuidText(created->devices[0].id) + ".devdata";
    ASSERT_TRUE(
        pumpUntil([&] { return b.find(id) != nullptr && fs::exists(b.root() + folderName + camera); }));
    project::ProjectInfo info = *a.find(id);
    a.projects->closeProject();
    created.reset();
    EXPECT_FALSE(a.projects->deleteProject(info)) << "kept until Dropbox confirms";
    EXPECT_EQ(a.find(id)->syncStatus, CSS_Removing);
    EXPECT_TRUE(fs::exists(a.root() + folderName + camera));
    ASSERT_TRUE(pumpUntil([&] { return !remoteHas(id, project::uuidText(id) + ".caproj"); }));
    ASSERT_TRUE(pumpUntil([&] { return a.find(id) == nullptr; }));
    EXPECT_FALSE(fs::exists(a.root() + folderName));
    ASSERT_TRUE(
        pumpUntil([&] { return b.find(id)->syncStatus == CSS_NotSynced; }, std::chrono::seconds(120)));
    EXPECT_TRUE(fs::exists(b.root() + folderName + camera));
    EXPECT_TRUE(fs::exists(b.root() + folderName + project::uuidText(id) + ".caproj"));
    EXPECT_FALSE(remoteHas(id, camera)) << "nothing goes up again";
}

// A project open on one client is deleted on the other. The open project asks; the user's answer (the
// message's only button: the project closes) moves it to the local projects with every file it held,
// the camera changed here after the deletion included, also when the program was restarted before the
// answer. Nothing goes up into Dropbox until the user switches its synchronisation on again, which puts
// the whole project back, and the other client imports it.
TEST_F(ConnectorDropboxTest, AnOpenProjectDeletedElsewhereAsksAndTheAnswerKeepsItWholeAsALocalProject) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted before the answer" : "answered at once");
        CdtClient& a = addClient();
        CdtClient& b = addClient();
        auto created = newDropboxProject(a, restart ? u"Granary" : u"Foundry");
        const sys::uuid_t id = created->info_.id;
        const sys::uuid_t camera = created->devices[0].id;
        const std::string cameraFile = project::uuidText(camera) + ".devdata";
        const std::string folder = b.root() + project::uuidText(id) + ".project/";
        ASSERT_TRUE(pumpUntil([&] {
            return b.find(id) != nullptr && fs::exists(folder + cameraFile) &&
                   fs::exists(folder + project::uuidText(created->devices[1].id) + ".devdata");
        }));
        created.reset();
        std::vector<int> told;
        auto opened = openOnBAndDeleteOnA(a, b, id, restart, told);
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return a.find(id) == nullptr; }));
        renameCamera(*opened, camera, u"Changed after the deletion");
        const auto files = filesOf(folder);

        opened->answerRemoteAction(2);
        b.projects->closeProject();
        opened.reset();
        ASSERT_TRUE(pumpUntil([&] { return b.find(id)->storageType == project::PST_FileSystem; },
                              std::chrono::seconds(120)));
        const project::ProjectInfo local = *b.find(id);
        EXPECT_EQ(local.syncStatus, CSS_NotSynced);
        EXPECT_NE(local.connector, &b.store());
        EXPECT_EQ(filesOf(local.projectDirectoryPathAbs), files) << "every file moved, none lost";
        EXPECT_FALSE(fs::exists(folder));
        for (const CloudErrorEntry& error : b.errors->getErrors()) {
            ADD_FAILURE() << "cloud error " << error.code << " " << error.path << " " << error.detail;
        }
        EXPECT_FALSE(remoteHas(id, cameraFile)) << "nothing went up into Dropbox";
        EXPECT_EQ(told.size(), restart ? 2u : 1u);

        if (!restart) {
            // Switched on again, the local project goes up whole and reaches the other client.
            auto reopened = b.projects->openProject(local, "secret", nullptr);
            ASSERT_NE(reopened, nullptr);
            reopened->info_.storageType = project::PST_Dropbox;
            EXPECT_TRUE(b.projects->saveProject(*reopened, 0));
            ASSERT_TRUE(pumpUntil(
                [&] {
                    const std::string mirror = a.root() + project::uuidText(id) + ".project/";
                    return a.find(id) != nullptr && fs::exists(mirror + cameraFile) &&
                           filesOf(mirror) == filesOf(folder);
                },
                std::chrono::seconds(120)));
            b.projects->closeProject();
            reopened.reset();
        }
        stop(a);
        stop(b);
        clients_.clear();
        listeners_.clear();
    }
}

// Switching the synchronisation off takes the project out of Dropbox first; its folder moves to the local
// projects only once Dropbox confirms.
TEST_F(ConnectorDropboxTest, SwitchingSyncOffMovesTheProjectToTheLocalProjectsOnceItLeftDropbox) {
    CdtClient& a = addClient();
    CdtClient& b = addClient();
    auto created = newDropboxProject(a, u"Harbour");
    const sys::uuid_t id = created->info_.id;
    const std::string camera = project::uuidText(created->devices[0].id) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] {
        return b.find(id) != nullptr && fs::exists(b.root() + project::uuidText(id) + ".project/" + camera);
    }));
    EXPECT_TRUE(switchToLocal(a, *created)) << "accepted: the project moves once it has left Dropbox";
    EXPECT_EQ(a.find(id)->syncStatus, CSS_Removing);
    EXPECT_EQ(a.find(id)->storageType, project::PST_Dropbox) << "stays in Dropbox until it has left";
    expectLeftDropboxAndKeptLocally(a, b, *created);
}

// Without a connection the switch-off is refused and changes nothing visible; the removal it queued runs
// once the network is back, and the project then moves to the local projects.
TEST_F(ConnectorDropboxTest, SwitchingSyncOffWhileOfflineIsRefusedAndTheRemovalRunsWhenTheNetworkReturns) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Pier");
    const sys::uuid_t id = created->info_.id;
    const std::string caproj = project::uuidText(id) + ".caproj";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, caproj); }));
    a.connectivity.report(net::kConnectivityDisconnected);
    const std::int32_t offline = cloudErrorCodeForDropboxError(DBE_NoConnection);
    ASSERT_TRUE(pumpUntil([&] { return a.errors->hasErrorWithCode(offline); }));
    const std::uint8_t before = a.find(id)->syncStatus;
    EXPECT_FALSE(switchToLocal(a, *created));
    EXPECT_EQ(a.find(id)->syncStatus, before);
    EXPECT_EQ(a.find(id)->storageType, project::PST_Dropbox);
    EXPECT_EQ(created->info_.storageType, project::PST_Dropbox);
    EXPECT_TRUE(fs::exists(a.root() + project::uuidText(id) + ".project/" + caproj));
    a.connectivity.report(net::kConnectivityInternet);
    ASSERT_TRUE(pumpUntil([&] { return !remoteHas(id, caproj); }));
    EXPECT_TRUE(fs::exists(a.root() + project::uuidText(id) + ".project/" + caproj))
        << "the local folder stays until the removal is confirmed";
    ASSERT_TRUE(pumpUntil([&] { return a.find(id)->storageType == project::PST_FileSystem; },
                          std::chrono::seconds(120)));
    EXPECT_EQ(a.find(id)->syncStatus, CSS_NotSynced);
    EXPECT_FALSE(fs::exists(a.root() + project::uuidText(id) + ".project/"));
    EXPECT_TRUE(fs::exists(a.find(id)->projectDirectoryPathAbs + caproj));
}

// The installer deletes an own project while Dropbox cannot be reached, with a camera change that never went
// up. The deletion holds: whether the network comes back in the same run, after the program was closed or
// after it ended without warning, the project is never listed as an ordinary project again, nothing of it
// goes up (an upload would create its folder in Dropbox again), and it leaves Dropbox, then this computer.
TEST_F(ConnectorDropboxTest,
       AProjectDeletedWhileDropboxIsUnreachableLeavesDropboxAfterAResumptionOrARestart) {
    enum class CdtEnd { Resumed, Closed, Killed };
    const std::int32_t offline = cloudErrorCodeForDropboxError(DBE_NoConnection);
    for (const CdtEnd end : {CdtEnd::Resumed, CdtEnd::Closed, CdtEnd::Killed}) {
        SCOPED_TRACE(end == CdtEnd::Resumed  ? "network back in the same run"
                     : end == CdtEnd::Closed ? "closed, started again"
                                             : "ended without warning, started again");
        CdtClient& a = addClient();
        auto created = newDropboxProject(a, u"Silo");
        const sys::uuid_t id = created->info_.id;
        const sys::uuid_t camera = created->devices[0].id;
        const std::string folder = a.root() + project::uuidText(id) + ".project/";
        const std::string caproj = project::uuidText(id) + ".caproj";
        const std::string cameraFile = project::uuidText(camera) + ".devdata";
        ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
        a.connectivity.report(net::kConnectivityDisconnected);
        ASSERT_TRUE(pumpUntil([&] { return a.errors->hasErrorWithCode(offline); }));
        renameCamera(*created, camera, u"Changed offline");
        ASSERT_TRUE(pumpUntil([&] { return stateOfCamera(a, *created, camera).state == FSS_UploadPending; }));
        project::ProjectInfo info = *a.find(id);
        a.projects->closeProject();
        created.reset();
        EXPECT_FALSE(a.projects->deleteProject(info)) << "kept until Dropbox confirms";
        EXPECT_TRUE(fs::exists(folder + cameraFile));
        const int uploads = sim_->requestCount("2/files/upload");

        if (end == CdtEnd::Resumed) {
            a.connectivity.report(net::kConnectivityInternet);
        } else {
            stop(a);
            if (end == CdtEnd::Killed) {
                std::ofstream(a.root() + ConnectorDropbox::kMarkerFile).flush();
            }
            a.connectivity.report(net::kConnectivityInternet);
            testing_support::fendra::openStoreKeychain(a, sim_->issueAccessToken(), "rt.a");
            start(a);
            const project::ProjectInfo* listed = a.find(id);
            EXPECT_TRUE(listed == nullptr || listed->syncStatus == CSS_Removing)
                << "listed as an ordinary project, state " << int(listed->syncStatus);
        }
        ASSERT_TRUE(pumpUntil([&] { return !remoteHas(id, caproj) && a.find(id) == nullptr; },
                              std::chrono::seconds(120)))
            << "in Dropbox: " << remoteHas(id, caproj) << ", listed: " << (a.find(id) != nullptr);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads) << "the deleted project sent an upload";
        EXPECT_FALSE(remoteHas(id, cameraFile));
        stop(a);
        clients_.clear();
    }
}

// What the local removal of a deleted project leaves when the program ends in the middle of it, laid out
// while the program is not running once Dropbox confirmed the removal: the folder renamed on its way out, its
// marker and some files deleted, its records still there; the folder still marked, its records gone (whole,
// or all but their backup). The next start lists nothing of the project, sends nothing of it, and deletes
// what is left.
TEST_F(ConnectorDropboxTest, WhatAnEndedLocalRemovalLeftOfADeletedProjectGoesAtTheNextStart) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Kiln");
    const sys::uuid_t id = created->info_.id;
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    const std::string leftover =
        a.root() + project::uuidText(id) + ".project" + ConnectorDropbox::kRemovedMirrorSuffix + "/";
    const std::string camera = project::uuidText(created->devices[0].id) + ".devdata";
    const std::string caproj = project::uuidText(id) + ".caproj";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    ASSERT_TRUE(fs::exists(folder + "dropbox.sync"));
    // The pass that reported the upload may still be writing the records, whose backup and staging copies
    // come and go: the pause returns once the worker is between passes, and none starts until the resume.
    a.store().pauseSync();
    const std::string saved = a.root() + "../../saved mirror/";
    fs::copy(folder, saved, fs::copy_options::recursive);
    a.store().resumeSync();
    ASSERT_FALSE(fs::exists(saved + "_dropbox.sync")) << "copied in the middle of a pass";
    project::ProjectInfo info = *a.find(id);
    a.projects->closeProject();
    created.reset();
    EXPECT_FALSE(a.projects->deleteProject(info));
    ASSERT_TRUE(pumpUntil([&] { return !remoteHas(id, caproj) && a.find(id) == nullptr; },
                          std::chrono::seconds(120)));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(leftover)) << "the renamed folder goes in the same run";

    const auto markDeleted = [&](const std::string& at) { std::ofstream(at + "dropbox.deleted").flush(); };
    const struct {
        const char* what;
        std::string at;
        std::function<void(const std::string&)> layOut;
    } kStates[] = {
        {"renamed, marker and a camera gone, records left", leftover,
         [&](const std::string& at) { fs::remove(at + camera); }},
        {"marked, records gone", folder,
         [&](const std::string& at) {
             fs::remove(at + "dropbox.sync");
             markDeleted(at);
         }},
        {"marked, records gone but their backup", folder,
         [&](const std::string& at) {
             fs::rename(at + "dropbox.sync", at + "_dropbox.sync");
             markDeleted(at);
         }},
    };
    for (const auto& state : kStates) {
        SCOPED_TRACE(state.what);
        stop(a);
        // Each state alone: what an earlier one left (were it kept) goes first.
        fs::remove_all(folder);
        fs::remove_all(leftover);
        fs::copy(saved, state.at, fs::copy_options::recursive);
        state.layOut(state.at);
        const std::size_t requestsBefore = sim_->requests().size();
        testing_support::fendra::openStoreKeychain(a, sim_->issueAccessToken(), "rt.a");
        start(a);
        EXPECT_EQ(a.find(id), nullptr) << "listed at the start, state " << int(a.find(id)->syncStatus);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_FALSE(fs::exists(leftover));
        // Once a project saved after the start is in Dropbox, the start's work has been handed over.
        auto later = newDropboxProject(a, u"Later");
        ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, later->info_.id); }, std::chrono::seconds(120)));
        const std::vector<dropboxsim::SimRequest> requests = sim_->requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].apiArg.find(project::uuidText(id)), std::string::npos)
                << "sent after the start: " << requests[i].endpoint << " " << requests[i].apiArg;
        }
        EXPECT_EQ(a.find(id), nullptr);
        EXPECT_FALSE(remoteHas(id, caproj));
        a.projects->closeProject();
    }
}

// Signing out removes every mirror folder. A program ended in the middle of one (a file of it cannot be
// deleted) leaves nothing that the next start, signed in again, lists as a project: what is left of the
// folder goes at that start, and the project comes back from Dropbox whole.
TEST_F(ConnectorDropboxTest, ASignOutEndedInTheMiddleOfAMirrorLeavesNoProjectForTheNextStart) {
    CdtClient& a = addClient(true, [&](CdtClient& client) {
        stuckDisk_ = std::make_unique<CdtStuckDisk>(client.env.io());
        client.disk = stuckDisk_.get();
    });
    CdtStuckDisk* disk = stuckDisk_.get();
    auto created = newDropboxProject(a, u"Shed");
    const sys::uuid_t id = created->info_.id;
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    const std::string leftover =
        a.root() + project::uuidText(id) + ".project" + ConnectorDropbox::kRemovedMirrorSuffix + "/";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    a.projects->closeProject();
    created.reset();
    const auto files = filesOf(folder);
    disk->stick(project::uuidText(id) + ".caproj");

    a.account->setState(DAS_Disconnected);
    ASSERT_TRUE(disk->dead()) << "the sign-out did not reach the mirror's project file";
    stop(a);
    a.disk = nullptr;
    testing_support::fendra::openStoreKeychain(a, sim_->issueAccessToken(), "rt.a");
    start(a);
    EXPECT_EQ(a.find(id), nullptr) << "what the sign-out left is listed at the start";
    EXPECT_FALSE(fs::exists(leftover));
    ASSERT_TRUE(pumpUntil([&] { return a.find(id) != nullptr && filesOf(folder) == files; },
                          std::chrono::seconds(120)))
        << "the project did not come back from Dropbox whole";
}

// When the local projects cannot take the folder (one of the same name is in the way), the project is not
// left without a store: it goes back into Dropbox, whole, with the error that says it could not be moved.
TEST_F(ConnectorDropboxTest, AProjectTheLocalProjectsCannotTakeGoesBackIntoDropboxWithTheMoveError) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Dock");
    const sys::uuid_t id = created->info_.id;
    const std::string folderName = project::uuidText(id) + ".project/";
    const std::string caproj = project::uuidText(id) + ".caproj";
    const std::string camera = project::uuidText(created->devices[1].id) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, caproj) && remoteHas(id, camera); }));
    fs::create_directories(a.env.appData() + "projects/local/" + folderName);
    switchToLocal(a, *created);
    ASSERT_TRUE(
        pumpUntil([&] { return a.errors->hasProjectErrorWithCode(id, 9); }, std::chrono::seconds(120)));
    const project::ProjectInfo& back = *a.find(id);
    EXPECT_EQ(back.storageType, project::PST_Dropbox);
    EXPECT_EQ(back.connector, &a.store());
    EXPECT_NE(back.syncStatus, CSS_Removing);
    EXPECT_TRUE(fs::exists(a.root() + folderName + camera));
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, caproj) && remoteHas(id, camera); }));
}

// Opening a Dropbox project while another one leaves Dropbox forgets the leaving record; the confirmed
// removal still moves the leaving project, whole and under its name, to the local projects.
TEST_F(ConnectorDropboxTest, OpeningAProjectWhileAnotherLeavesDropboxStillMovesItToTheLocalProjects) {
    CdtClient& a = addClient();
    auto leaving = newDropboxProject(a, u"Lighthouse");
    auto staying = newDropboxProject(a, u"Boathouse");
    const sys::uuid_t id = leaving->info_.id;
    const std::string camera = project::uuidText(leaving->devices[1].id) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(id, camera) &&
               remoteHas(staying->info_.id, project::uuidText(staying->info_.id) + ".caproj");
    }));
    EXPECT_TRUE(switchToLocal(a, *leaving));
    EXPECT_EQ(a.find(id)->syncStatus, CSS_Removing);
    a.projects->closeProject();
    auto opened = a.projects->openProject(*a.find(staying->info_.id), "secret", nullptr);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return a.find(id)->storageType == project::PST_FileSystem; },
                          std::chrono::seconds(120)));
    const project::ProjectInfo& local = *a.find(id);
    EXPECT_EQ(std::u16string(local.label), u"Lighthouse");
    EXPECT_EQ(local.syncStatus, CSS_NotSynced);
    EXPECT_TRUE(fs::exists(local.projectDirectoryPathAbs + camera));
    EXPECT_FALSE(fs::exists(a.root() + project::uuidText(id) + ".project/"));
    EXPECT_EQ(a.find(staying->info_.id)->storageType, project::PST_Dropbox);
}

// Switching a project into Dropbox uploads its cameras, and the snapshots only of the cameras that are
// finished: a camera still being commissioned keeps its snapshot on this computer.
TEST_F(ConnectorDropboxTest, SwitchingSyncOnUploadsTheSnapshotsOfFinishedCamerasOnly) {
    // A project folder already in Dropbox: its listing shows that the start has matched the folders.
    const std::string seen = "A1A1A1A1-0000-4000-8000-000000000001.project";
    sim_->createFolder(kCdtRemoteRoot + seen);
    CdtClient& a = addClient();
    ASSERT_TRUE(pumpUntil([&] {
        for (const dropboxsim::SimRequest& request : sim_->requests()) {
            if (request.endpoint == "2/files/list_folder" && request.body.find(seen) != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    auto created = newTwoCameraProject(a, u"Kiln");
    ASSERT_NE(created, nullptr);
    const sys::uuid_t id = created->info_.id;
    std::vector<std::string> snapshots;
    for (const project::Device& device : created->devices) {
        snapshots.push_back(project::uuidText(device.id) + "_1.snap");
        std::ofstream(created->info_.projectDirectoryPathAbs + snapshots.back(), std::ios::binary)
            << std::string(2000, 'p');
    }
    created->info_.storageType = project::PST_Dropbox;
    ASSERT_TRUE(a.projects->saveProject(*created, 0));
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(id, project::uuidText(created->devices[0].id) + ".devdata") &&
               remoteHas(id, project::uuidText(created->devices[1].id) + ".devdata") &&
               remoteHas(id, snapshots[0]);
    }));
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    SyncFileStateRecord record;
    ASSERT_TRUE(pumpUntil([&] {
        return a.store().syncManager()->getFileSyncInfoByPath(folder, folder + snapshots[0], record) &&
               record.state == FSS_Synced;
    }));
    EXPECT_FALSE(a.store().syncManager()->getFileSyncInfoByPath(folder, folder + snapshots[1], record))
        << "never handed to the synchronisation";
    EXPECT_FALSE(remoteHas(id, snapshots[1]));
    EXPECT_TRUE(fs::exists(folder + snapshots[1]));
}

// The program ends without warning while the uploads of new snapshots wait in the sync manager's queue:
// the records never learn of them, and the verification at the next start leaves snapshots to the store.
// The store, finding its marker, hands them over again by its rule: the finished camera's snapshot goes up,
// the unfinished camera's stays here.
TEST_F(ConnectorDropboxTest, AfterAnUncleanEndTheSnapshotsTheRecordsNeverLearntOfGoUpByTheStoresRule) {
    CdtClient& a = addClient();
    auto created = newTwoCameraProject(a, u"Quarry");
    ASSERT_NE(created, nullptr);
    created->info_.storageType = project::PST_Dropbox;
    ASSERT_TRUE(a.projects->saveProject(*created, 0));
    const sys::uuid_t id = created->info_.id;
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    std::vector<std::string> snapshots;
    for (const project::Device& device : created->devices) {
        snapshots.push_back(project::uuidText(device.id) + "_2.snap");
    }
    a.projects->closeProject();
    created.reset();
    stop(a);

    // What the end left behind: the snapshots on disk, unknown to the records, and the store's marker.
    for (const std::string& snapshot : snapshots) {
        std::ofstream(folder + snapshot, std::ios::binary) << std::string(2500, 'q');
    }
    std::ofstream(a.root() + ConnectorDropbox::kMarkerFile).flush();
    testing_support::fendra::openStoreKeychain(a, sim_->issueAccessToken(), "rt.a");
    start(a);
    ASSERT_TRUE(a.store().uncleanStart());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return remoteHas(id, snapshots[0]) &&
                   remoteBytes(id, snapshots[0]) == std::vector<std::uint8_t>(2500, 'q');
        },
        std::chrono::seconds(120)));
    // Both were decided at the start, in one pass over the folder.
    SyncFileStateRecord record;
    EXPECT_FALSE(a.store().syncManager()->getFileSyncInfoByPath(folder, folder + snapshots[1], record));
    EXPECT_FALSE(remoteHas(id, snapshots[1]));
    EXPECT_TRUE(fs::exists(folder + snapshots[1]));
}

// A project found in Dropbox whose id is a local project's: not imported, error 14 with the local
// project's name, the downloaded copy removed; the local project and the Dropbox copy stay as they were.
TEST_F(ConnectorDropboxTest, ADropboxProjectThatIsAlsoALocalProjectIsNotImportedAndLeavesBothCopiesAlone) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Mill");
    const sys::uuid_t id = created->info_.id;
    const std::string folderName = project::uuidText(id) + ".project/";
    const std::string caproj = project::uuidText(id) + ".caproj";
    const std::string camera = project::uuidText(created->devices[0].id) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, caproj) && remoteHas(id, camera); }));
    const auto files = filesOf(a.root() + folderName);
    CdtClient& b = addClient(true, [&](CdtClient& client) {
        const std::string local = client.env.appData() + "projects/local/" + folderName;
        fs::create_directories(local);
        for (const auto& [name, bytes] : files) {
            std::ofstream(local + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    });
    ASSERT_NE(b.find(id), nullptr);
    ASSERT_EQ(b.find(id)->storageType, project::PST_FileSystem);
    ASSERT_TRUE(pumpUntil([&] { return b.errors->hasProjectErrorWithCode(id, 14); }));
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(b.root() + folderName); }));
    int reported = 0;
    for (const CloudErrorEntry& error : b.errors->getErrors()) {
        if (error.code == 14) {
            ++reported;
            EXPECT_STREQ(error.detail, "Mill");
        }
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(b.find(id)->storageType, project::PST_FileSystem);
    EXPECT_EQ(filesOf(b.find(id)->projectDirectoryPathAbs), files);
    EXPECT_TRUE(remoteHas(id, caproj));
    EXPECT_TRUE(remoteHas(id, camera));
}

// With 40 projects on the list, a project found in Dropbox is not imported: one error 8 names it, its
// downloaded copy is removed, and the Dropbox copy stays.
TEST_F(ConnectorDropboxTest, AtFortyProjectsAProjectFoundInDropboxIsNotImportedAndNamedInOneError) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Pond");
    const sys::uuid_t id = created->info_.id;
    const std::string caproj = project::uuidText(id) + ".caproj";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, caproj); }));
    CdtClient& b = addClient(false);
    for (int i = 0; i < 40; ++i) {
        auto local = b.projects->createProject(0);
        project::copyText(local->password, "secret");
        project::copyText(local->info_.label,
                          (u"Local " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))).c_str());
        local->keyFileOutdated = 1;
        ASSERT_TRUE(b.projects->saveProject(*local, 0));
    }
    ASSERT_EQ(b.projects->getProjectCount(), 40);
    signIn(b);
    ASSERT_TRUE(pumpUntil([&] { return b.errors->hasProjectErrorWithCode(id, 8); }));
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(b.root() + project::uuidText(id) + ".project/"); }));
    int reported = 0;
    for (const CloudErrorEntry& error : b.errors->getErrors()) {
        if (error.code == 8) {
            ++reported;
            EXPECT_STREQ(error.detail, "Pond");
        }
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(b.find(id), nullptr);
    EXPECT_EQ(b.projects->getProjectCount(), 40);
    EXPECT_TRUE(remoteHas(id, caproj));
}

// At start the store lists a project of its mirror by the same rule as one found in Dropbox later: only a
// project file read without fault, or one only of a newer version, gives a record to list. A file that
// cannot be read stays out of the list rather than showing a project no one can open or sync.
TEST_F(ConnectorDropboxTest, AtStartAProjectIsListedOnlyWhenOneFoundInDropboxWouldBe) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Kiln");
    const sys::uuid_t id = created->info_.id;
    const std::string folderName = project::uuidText(id) + ".project/";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    const std::string caproj = project::uuidText(id) + ".caproj";
    const auto files = filesOf(a.root() + folderName);
    ASSERT_EQ(files.count(caproj), 1u);
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool listed;
        std::int32_t loadStatus;
    } cases[] = {
        {"intact", [](Bytes&) {}, true, 0},
        {"newer version", [](Bytes& b) { b[4] = b[5] = 0xFF; }, true, 4},
        {"wrong tag", [](Bytes& b) { b[0] ^= 0xFF; }, false, 0},
        {"unknown scheme", [](Bytes& b) { b[6] = b[7] = 0x77; }, false, 0},
        {"header cut short", [](Bytes& b) { b.resize(6); }, false, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        CdtClient& b = addClient(true, [&](CdtClient& client) {
            const std::string mirror = client.root() + folderName;
            fs::create_directories(mirror);
            for (auto [name, bytes] : files) {
                if (name == caproj) {
                    entry.damage(bytes);
                }
                std::ofstream(mirror + name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
            }
        });
        ASSERT_EQ(b.projects->getProjectCount(), entry.listed ? 1 : 0);
        if (entry.listed) {
            ASSERT_NE(b.find(id), nullptr);
            EXPECT_EQ(b.find(id)->loadStatus, entry.loadStatus);
            EXPECT_EQ(b.find(id)->storageType, project::PST_Dropbox);
        }
    }
}

// Sync records lost on one client (deleted while the program was not running): code 4.
TEST_F(ConnectorDropboxTest, LostSyncRecordsAreReportedAndTheRowsActionFetchesTheProjectAfresh) {
    expectDamagedRecordsRepaired(4, [](const std::string& folder) {
        fs::remove(folder + "dropbox.sync");
        fs::remove(folder + "_dropbox.sync");
    });
}

// Sync records that no longer read (overwritten while the program was not running): code 6.
TEST_F(ConnectorDropboxTest, DamagedSyncRecordsAreReportedAndTheRowsActionFetchesTheProjectAfresh) {
    expectDamagedRecordsRepaired(6, [](const std::string& folder) {
        std::ofstream(folder + "dropbox.sync", std::ios::binary | std::ios::trunc) << "not sync records";
    });
}

// "Delete local version and download again" on a project deleted in Dropbox: nothing would come back,
// so the local copy stays whole and unsynchronised, the open project is told of the removal again, and
// the user's answer still moves it, every file included, to the local projects. Nothing goes up.
TEST_F(ConnectorDropboxTest, DownloadingAgainAProjectDeletedInDropboxKeepsItWholeAndReportsTheRemoval) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Cellar");
    const sys::uuid_t id = created->info_.id;
    const std::string caproj = project::uuidText(id) + ".caproj";
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    a.projects->closeProject();
    created.reset();
    std::vector<int> told;
    auto listener = std::make_shared<project::Project::ProjectRemoteActionListener>(
        [&told](project::EProjectRemoteAction action) { told.push_back(action); });
    auto opened = a.projects->openProject(*a.find(id), "secret", nullptr);
    ASSERT_NE(opened, nullptr);
    opened->projectRemoteActionListener = listener;

    sim_->removeEntry(kCdtRemoteRoot + project::uuidText(id) + ".project");
    ASSERT_TRUE(pumpUntil([&] { return told.size() == 1; }, std::chrono::seconds(120)));
    ASSERT_EQ(a.find(id)->syncStatus, CSS_NotSynced);
    const auto files = filesOf(folder);
    const int uploads = sim_->requestCount("2/files/upload");

    // The settings dialog's "download again", as it posts it.
    sys::uuid_t again = id;
    a.notifications->postNotification(NID_CloudProjectRemoveLocal, &again);
    EXPECT_EQ(filesOf(folder), files) << "nothing deleted for a project Dropbox no longer has";
    ASSERT_NE(a.find(id), nullptr);
    EXPECT_EQ(a.find(id)->syncStatus, CSS_NotSynced);
    EXPECT_EQ(a.find(id)->connector, &a.store());
    ASSERT_TRUE(pumpUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (std::vector<int>{1, 1}));
    // Its header bar built again: still shown unsynchronised, though none of its files is pending.
    CdtScreens screens(*a.notifications);
    a.notifications->postNotification(NID_CloudProjectOpened, const_cast<project::ProjectInfo*>(a.find(id)));
    ASSERT_EQ(screens.states.size(), 1u);
    EXPECT_EQ(screens.states[0].syncStatus, CSS_NotSynced);
    EXPECT_EQ(a.find(id)->syncStatus, CSS_NotSynced);

    opened->answerRemoteAction(2);
    a.projects->closeProject();
    opened.reset();
    ASSERT_TRUE(pumpUntil([&] { return a.find(id)->storageType == project::PST_FileSystem; },
                          std::chrono::seconds(120)));
    EXPECT_EQ(filesOf(a.find(id)->projectDirectoryPathAbs), files);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads);
    EXPECT_FALSE(remoteHas(id, caproj));
}

// The database alone deleted in Dropbox (by hand, the project folder and its other files staying there) is
// no deletion of the project: the project and its database stay, "download again" is refused while Dropbox
// lacks the database, and the database goes up again, after which both clients are synchronised and
// "download again" fetches the project whole. The same when the client was not running meanwhile: its
// next start sees the deletion in the folder's listing from its old cursor.
TEST_F(ConnectorDropboxTest, ADatabaseDeletedAloneInDropboxGoesUpAgainAndIsNeverLostLocally) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "deleted while the clients were not running" : "deleted while they ran");
        CdtClient& a = addClient();
        CdtClient& b = addClient();
        auto created = newDropboxProject(a, restart ? u"Crypt" : u"Vault");
        const sys::uuid_t id = created->info_.id;
        const std::string database = ConnectorDropbox::kDatabaseId + std::string(".db");
        const std::string folderA = a.root() + project::uuidText(id) + ".project/";
        const std::string folderB = b.root() + project::uuidText(id) + ".project/";
        ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
        ASSERT_TRUE(pumpUntil([&] {
            return b.find(id) != nullptr && filesOf(folderB) == filesOf(folderA) &&
                   b.find(id)->syncStatus == CSS_Synced;
        }));
        const auto files = filesOf(folderB);
        const std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(folderA + database);
        std::vector<int> told;
        auto listener = std::make_shared<project::Project::ProjectRemoteActionListener>(
            [&told](project::EProjectRemoteAction action) { told.push_back(action); });
        created->projectRemoteActionListener = listener;
        if (restart) {
            a.projects->closeProject();
            created.reset();
            stop(a);
            stop(b);
        }

        sim_->removeEntry(kCdtRemoteRoot + project::uuidText(id) + ".project/" + database);
        if (restart) {
            testing_support::fendra::openStoreKeychain(b, sim_->issueAccessToken(), "rt.b");
            start(b);
        }
        ASSERT_TRUE(pumpUntil([&] {
            SyncFileStateRecord record;
            return b.store().syncManager()->getFileSyncInfoByPath(folderB, folderB + database, record) &&
                   record.state == FSS_UploadPending;
        }));
        sys::uuid_t again = id;
        b.notifications->postNotification(NID_CloudProjectRemoveLocal, &again);
        EXPECT_EQ(filesOf(folderB), files) << "nothing deleted while Dropbox lacks the database";
        ASSERT_NE(b.find(id), nullptr);

        ASSERT_TRUE(pumpUntil([&] { return remoteHas(id, database) && remoteBytes(id, database) == bytes; },
                              std::chrono::seconds(120)));
        if (restart) {
            testing_support::fendra::openStoreKeychain(a, sim_->issueAccessToken(), "rt.a");
            start(a);
        }
        ASSERT_TRUE(
            pumpUntil([&] { return isUploaded(a, id) && isUploaded(b, id); }, std::chrono::seconds(120)));
        EXPECT_EQ(filesOf(folderA), files);
        EXPECT_EQ(filesOf(folderB), files);
        EXPECT_TRUE(told.empty()) << "the open project is not told of a removal";
        for (CdtClient* client : {&a, &b}) {
            for (const CloudErrorEntry& error : client->errors->getErrors()) {
                ADD_FAILURE() << "cloud error " << error.code << " " << error.path << " " << error.detail;
            }
        }

        // Dropbox has it whole again: "download again" fetches it afresh, database included.
        b.notifications->postNotification(NID_CloudProjectRemoveLocal, &again);
        ASSERT_TRUE(pumpUntil([&] {
            return b.find(id) != nullptr && fs::exists(folderB + "dropbox.sync") &&
                   filesOf(folderB) == files && b.find(id)->syncStatus == CSS_Synced;
        }));
        created.reset();
        stop(a);
        stop(b);
        clients_.clear();
    }
}

// "Delete local version and download again" on a project Dropbox still has: the local copy goes, and the
// project is fetched afresh, every file as it is in Dropbox.
TEST_F(ConnectorDropboxTest, DownloadingAgainAProjectDropboxStillHasFetchesItAfresh) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Loft");
    const sys::uuid_t id = created->info_.id;
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    a.projects->closeProject();
    created.reset();
    const auto files = filesOf(folder);
    const int downloads = sim_->requestCount("2/files/download");

    sys::uuid_t again = id;
    a.notifications->postNotification(NID_CloudProjectRemoveLocal, &again);
    ASSERT_TRUE(pumpUntil([&] {
        return a.find(id) != nullptr && fs::exists(folder + "dropbox.sync") && filesOf(folder) == files &&
               a.find(id)->syncStatus == CSS_Synced;
    }));
    EXPECT_GE(sim_->requestCount("2/files/download"), downloads + static_cast<int>(files.size()));
    EXPECT_EQ(a.find(id)->connector, &a.store());
    for (const CloudErrorEntry& error : a.errors->getErrors()) {
        ADD_FAILURE() << "cloud error " << error.code << " " << error.path << " " << error.detail;
    }
}

// The cloud settings ask for the file states of an uploaded project: the project file and the database
// are each reported synchronised. The header bar built for it asks for its state and hears it; one built
// for a project the store does not hold hears nothing.
TEST_F(ConnectorDropboxTest, TheProjectScreensRequestsAreAnsweredThroughTheNotifications) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Attic");
    const sys::uuid_t id = created->info_.id;
    ASSERT_TRUE(pumpUntil([&] { return isUploaded(a, id); }));
    CdtScreens screens(*a.notifications);

    project::ProjectInfo record = *a.find(id);
    a.notifications->postNotification(NID_CloudSyncRequested, &record);
    ASSERT_TRUE(pumpUntil([&] { return screens.synced.size() == 2; }));
    sys::uuid_t database{};
    sys::parseUUID(&database, ConnectorDropbox::kDatabaseId);
    EXPECT_EQ(screens.synced[0].fileType, 1);
    EXPECT_EQ(screens.synced[0].item, id);
    EXPECT_EQ(screens.synced[1].fileType, 5);
    EXPECT_EQ(screens.synced[1].item, database);

    a.notifications->postNotification(NID_CloudProjectOpened, &record);
    ASSERT_EQ(screens.states.size(), 1u);
    EXPECT_EQ(screens.states[0].id, id);
    EXPECT_EQ(screens.states[0].syncStatus, CSS_Synced);

    project::ProjectInfo stranger = record;
    stranger.id = sys::uuid_t{{7, 7}};
    a.notifications->postNotification(NID_CloudProjectOpened, &stranger);
    EXPECT_EQ(screens.states.size(), 1u);
}

// The project screens hear every change of a project's cloud state: switching the synchronisation on
// (synchronising), each synchronised upload that changes the counts, the project file and the database
// each once synchronised, switching it off (being removed) and the project's arrival in the local projects
// (refreshed, then its state).
TEST_F(ConnectorDropboxTest, TheProjectScreensHearEveryChangeOfAProjectsCloudState) {
    CdtClient& a = addClient();
    CdtScreens screens(*a.notifications);
    auto created = newDropboxProject(a, u"Gallery");
    const sys::uuid_t id = created->info_.id;
    ASSERT_FALSE(screens.statesOf(id).empty());
    EXPECT_EQ(screens.statesOf(id).front(), CSS_Syncing);
    sys::uuid_t database{};
    sys::parseUUID(&database, ConnectorDropbox::kDatabaseId);
    ASSERT_TRUE(pumpUntil([&] {
        return isUploaded(a, id) && screens.heardSynced(id, 1) && screens.heardSynced(database, 5) &&
               screens.statesOf(id).back() == CSS_Synced;
    }));
    for (const SyncFileName& name : screens.synced) {
        EXPECT_EQ(name.project, id);
    }

    screens.states.clear();
    ASSERT_TRUE(switchToLocal(a, *created));
    ASSERT_EQ(screens.statesOf(id), (std::vector<std::uint8_t>{CSS_Removing}));
    ASSERT_TRUE(pumpUntil([&] { return !screens.refreshed.empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(screens.refreshed.back().id, id);
    EXPECT_EQ(screens.refreshed.back().storageType, project::PST_FileSystem);
    EXPECT_EQ(screens.statesOf(id).back(), CSS_NotSynced);
    EXPECT_EQ(screens.states.back().storageType, project::PST_FileSystem);
}

// A global cloud error recomputes the state of every Dropbox project: a synchronised one shows the error,
// while one being deleted stays being removed and one kept after Dropbox lost it stays unsynchronised;
// the screens hear each.
TEST_F(ConnectorDropboxTest, AGlobalErrorRecomputesTheStatesButKeepsThoseBeingRemovedOrKeptUnsynchronised) {
    CdtClient& a = addClient();
    auto lost = newDropboxProject(a, u"Lost");
    auto leaving = newDropboxProject(a, u"Leaving");
    auto staying = newDropboxProject(a, u"Staying");
    const sys::uuid_t lostId = lost->info_.id;
    const sys::uuid_t leavingId = leaving->info_.id;
    const sys::uuid_t stayingId = staying->info_.id;
    a.projects->closeProject();
    lost.reset();
    leaving.reset();
    staying.reset();
    ASSERT_TRUE(pumpUntil(
        [&] { return isUploaded(a, lostId) && isUploaded(a, leavingId) && isUploaded(a, stayingId); }));
    sim_->removeEntry(kCdtRemoteRoot + project::uuidText(lostId) + ".project");
    ASSERT_TRUE(
        pumpUntil([&] { return a.find(lostId)->syncStatus == CSS_NotSynced; }, std::chrono::seconds(120)));
    // Paused, the removal from Dropbox waits: the project stays being removed.
    a.store().pauseSync();
    CdtScreens screens(*a.notifications);
    project::ProjectInfo doomed = *a.find(leavingId);
    EXPECT_FALSE(a.projects->deleteProject(doomed));
    ASSERT_EQ(screens.statesOf(leavingId), (std::vector<std::uint8_t>{CSS_Removing}));

    screens.states.clear();
    CloudErrorEntry global;
    global.code = 42;
    global.category = 5;
    a.errors->addError(global);
    EXPECT_EQ(screens.statesOf(stayingId), (std::vector<std::uint8_t>{CSS_Error}));
    EXPECT_EQ(screens.statesOf(leavingId), (std::vector<std::uint8_t>{CSS_Removing}));
    EXPECT_EQ(screens.statesOf(lostId), (std::vector<std::uint8_t>{CSS_NotSynced}));
    EXPECT_EQ(a.find(stayingId)->syncStatus, CSS_Error);
    EXPECT_EQ(a.find(leavingId)->syncStatus, CSS_Removing);
    EXPECT_EQ(a.find(lostId)->syncStatus, CSS_NotSynced);
}

// Dropbox refuses a camera's upload for want of write permission: code 35 for the project, whose
// synchronisation stops while the local change stays; the error row's "Retry" lists the folder again and
// the change goes up.
TEST_F(ConnectorDropboxTest, AnUploadWithoutWritePermissionStopsTheProjectUntilTheRowsRetry) {
    CdtClient& a = addClient();
    auto created = newDropboxProject(a, u"Silo");
    const sys::uuid_t id = created->info_.id;
    const std::string name = project::uuidText(created->devices[0].id) + ".devdata";
    const std::string local = a.root() + project::uuidText(id) + ".project/" + name;
    const std::string folder = a.root() + project::uuidText(id) + ".project/";
    // Every upload of the project is done before the next one meets the refusal.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& [file, bytes] : filesOf(folder)) {
            if (!remoteHas(id, file) || remoteBytes(id, file) != bytes) {
                return false;
            }
        }
        return a.find(id)->syncStatus == CSS_Synced;
    }));
    const std::vector<std::uint8_t> before = remoteBytes(id, name);
    dropboxsim::SimFault refused;
    refused.status = 409;
    refused.body = "{\"error_summary\": \"path/no_write_permission/\", \"error\": {\".tag\": \"path\", "
                   "\"reason\": {\".tag\": \"no_write_permission\"}, \"upload_session_id\": \"x\"}}";
    sim_->scriptFault("2/files/upload", refused);
    renameCamera(*created, created->devices[0].id, u"Renamed at the silo");
    ASSERT_TRUE(pumpUntil([&] { return a.errors->hasProjectErrorWithCode(id, 35); }));
    std::int32_t row = 0;
    while (a.errors->getError(row).code != 35) {
        ++row;
    }
    const CloudErrorEntry entry = a.errors->getError(row);
    EXPECT_EQ(entry.path, a.root() + project::uuidText(id) + ".project/" + name);
    EXPECT_EQ(a.find(id)->syncStatus, CSS_Error);
    EXPECT_EQ(remoteBytes(id, name), before);
    const std::vector<std::uint8_t> changed = testing_support::fendra::readFile(local);
    EXPECT_NE(changed, before) << "the local change stays";

    CloudErrorEvent retry;
    retry.kind = CEK_ActionRequested;
    retry.entry = &entry;
    a.errors->notifyListeners(retry);
    a.errors->removeErrorAt(row);
    ASSERT_TRUE(pumpUntil([&] { return remoteBytes(id, name) == changed; }));
    ASSERT_TRUE(
        pumpUntil([&] { return stateOfCamera(a, *created, created->devices[0].id).state == FSS_Synced; }));
    EXPECT_FALSE(a.errors->hasProjectErrorWithCode(id, 35));
    ASSERT_TRUE(pumpUntil([&] { return a.find(id)->syncStatus == CSS_Synced; }));
}

// A camera changed on both clients while the second client's project is open. The answers the screens
// give (the project model's resolutions) settle it: 6 marks the camera in error and leaves both versions,
// 5 keeps the conflict recorded, 7 takes the cloud version, 9 keeps the local one and sends it up.
// Every settled conflict ends with equal mirrors on both clients and no conflict error.
TEST_F(ConnectorDropboxTest, TheScreensAnswersToAConflictedCameraSettleIt) {
    CdtClient& a = addClient();
    CdtClient& b = addClient();
    auto created = newDropboxProject(a, u"Gatehouse");
    const sys::uuid_t id = created->info_.id;
    const sys::uuid_t camera = created->devices[0].id;
    const std::string name = project::uuidText(camera) + ".devdata";
    const std::string folderA = a.root() + project::uuidText(id) + ".project/";
    const std::string folderB = b.root() + project::uuidText(id) + ".project/";
    ASSERT_TRUE(pumpUntil([&] {
        return b.find(id) != nullptr && fs::exists(folderB + name) && filesOf(folderB) == filesOf(folderA);
    }));
    // Both clients have the project open, so that the store reports remote changes to it.
    auto onA = a.projects->openProject(*a.find(id), "secret", nullptr);
    auto onB = b.projects->openProject(*b.find(id), "secret", nullptr);
    ASSERT_NE(onA, nullptr);
    ASSERT_NE(onB, nullptr);
    // What a's open project is told about b's versions, answered as the model does for a camera that is
    // not open: the cloud version is taken.
    const auto takeOnA = [&] {
        if (const project::RemoteFileActionDesc* desc = pendingAction(*onA, camera, 1)) {
            const project::RemoteFileActionDesc copy = *desc;
            onA->remoteFileActions.clear();
            answer(copy, 7);
        }
        return false;
    };
    const auto settled = [&](const std::vector<std::uint8_t>& expected) {
        ASSERT_TRUE(pumpUntil([&] {
            takeOnA();
            return testing_support::fendra::readFile(folderB + name) == expected &&
                   testing_support::fendra::readFile(folderA + name) == expected &&
                   remoteBytes(id, name) == expected && stateOfCamera(b, *onB, camera).state == FSS_Synced &&
                   stateOfCamera(a, *onA, camera).state == FSS_Synced;
        }));
        EXPECT_FALSE(b.errors->hasItemErrorWithCode(id, camera, 15));
        EXPECT_FALSE(fs::exists(folderB + ".tmp/Downloads/" + name));
    };

    const auto answerOnB = [&](int resolution) {
        const project::RemoteFileActionDesc* desc = pendingAction(*onB, camera, project::FRA_FileReplaced);
        ASSERT_NE(desc, nullptr);
        answer(*desc, resolution);
    };
    raiseConflict(a, *onA, b, *onB, camera, u"Gate A", u"Gate B");
    const std::vector<std::uint8_t> cloud = remoteBytes(id, name);
    const std::vector<std::uint8_t> localOnB = testing_support::fendra::readFile(folderB + name);
    answerOnB(6);
    ASSERT_TRUE(pumpUntil([&] { return b.errors->hasItemErrorWithCode(id, camera, 15); }));
    EXPECT_EQ(b.find(id)->syncStatus, CSS_Error);
    EXPECT_EQ(stateOfCamera(b, *onB, camera).state, FSS_Conflict);
    answerOnB(5);
    ASSERT_TRUE(pumpUntil([&] { return stateOfCamera(b, *onB, camera).state == FSS_Conflict; }));
    EXPECT_EQ(testing_support::fendra::readFile(folderB + name), localOnB) << "both versions kept";
    EXPECT_EQ(testing_support::fendra::readFile(folderB + ".tmp/Downloads/" + name), cloud);
    EXPECT_EQ(remoteBytes(id, name), cloud);
    answerOnB(7);
    settled(cloud);

    // Resolution 10 (the cloud version, as the conflict dialog answers) is settled through the workspace's
    // screens in workspace_cloud_conflict.
    raiseConflict(a, *onA, b, *onB, camera, u"North A", u"North B");
    const std::vector<std::uint8_t> kept = testing_support::fendra::readFile(folderB + name);
    answerOnB(9);
    settled(kept);
    a.projects->closeProject();
    b.projects->closeProject();
}

} // namespace
