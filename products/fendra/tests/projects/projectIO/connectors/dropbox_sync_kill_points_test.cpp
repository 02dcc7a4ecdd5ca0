// Two sync clients and the fake Dropbox service in this process, one of them ended at every point where the
// sync makes something last: each write, copy, rename and removal of a file (its records, their backup, a
// downloaded copy, the import of a download), each transfer handed to the service and each answer of the
// service taken in. A run without an end counts the points; then a run per point ends the client there (from
// that point on nothing of it reaches the disk or the service, as after SIGKILL), starts it again on the same
// disk as after an unclean end and goes on to the end of the scenario. After every run: every edit is in
// Dropbox and on both computers, nothing is in conflict, and no client sent a file it never changed.

#include "cloud/dropbox_manager.h"
#include "io/io_manager.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"

#include "support/dropbox_fixture.h"
#include "support/forwarding_dropbox_manager.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

constexpr char kKillRemoteRoot[] = "/VarnethKelvara/ProjectData";
constexpr std::int32_t kKillListPageSize = 2;
// How long the service holds an upload that a deletion is to overtake.
constexpr std::int32_t kKillSlowUploadMs = 1000;

std::string killUuidText(const sys::uuid_t& id) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

sys::uuid_t killUuidOf(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    return id;
}

std::string killReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool killIsSyncedName(const std::string& name) {
    for (const char* extension : {".caproj", ".devdata", ".calproj", ".db", ".snap"}) {
        const std::string suffix = extension;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// Where a client ends: the n-th step it takes (0, never). From then on it takes none. A switch that does not
// count yet lets every step pass uncounted, until startCounting().
class KillSwitch {
public:
    KillSwitch(int killAt, bool counting) : killAt_(killAt), counting_(counting) {}

    // False when the client is dead (it died at this very step or before). KV_KILL_TRACE lists each counted
    // step by `what` it is (to find the point of a failing run).
    bool step(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dead_) {
            return false;
        }
        if (!counting_) {
            return true;
        }
        ++steps_;
        if (std::getenv("KV_KILL_TRACE") != nullptr) {
            std::fprintf(stderr, "kill point %d: %s\n", steps_, what.c_str());
        }
        dead_ = steps_ == killAt_;
        return !dead_;
    }
    bool dead() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dead_;
    }
    int steps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }
    void startCounting() {
        std::lock_guard<std::mutex> lock(mutex_);
        counting_ = true;
    }

private:
    mutable std::mutex mutex_;
    int killAt_;
    bool counting_;
    int steps_ = 0;
    bool dead_ = false;
};

// The client's disk: every change of a file is a step; a dead client changes nothing.
class KillableIO final : public io::IOManager {
public:
    KillableIO(io::IOManager& inner, KillSwitch& kill) : inner_(inner), kill_(kill) {}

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
        return kill_.step(std::string("delete ") + path) && inner_.deleteFileAtPath(path);
    }
    bool copyFileAtPath(const char* from, const char* to) override {
        return kill_.step(std::string("copy ") + to) && inner_.copyFileAtPath(from, to);
    }
    bool moveFileAtPath(const char* from, const char* to) override {
        return kill_.step(std::string("move to ") + to) && inner_.moveFileAtPath(from, to);
    }
    std::int32_t createDirectory(const char* path) override {
        return kill_.dead() ? io::IOR_Failed : inner_.createDirectory(path);
    }
    bool isDirectory(const char* path) override { return inner_.isDirectory(path); }
    bool removeDirectory(const char* path) override { return !kill_.dead() && inner_.removeDirectory(path); }
    // The tree goes as the disk sees it: an entry at a time, each one a step, the folders after what they
    // hold.
    bool deleteDirectory(const char* path) override {
        std::vector<fs::path> entries;
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(path, error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            entries.push_back(entry->path());
        }
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (!kill_.step("delete " + entry->string())) {
                return false;
            }
            fs::remove(*entry, error);
        }
        return kill_.step(std::string("delete folder ") + path) && inner_.deleteDirectory(path);
    }
    bool copyDirectory(const char* from, const char* to) override {
        return kill_.step(std::string("copy folder ") + to) && inner_.copyDirectory(from, to);
    }
    bool moveDirectory(const char* from, const char* to) override {
        return kill_.step(std::string("move folder to ") + to) && inner_.moveDirectory(from, to);
    }
    std::int64_t freeDiskSpace(const char* path) override { return inner_.freeDiskSpace(path); }

private:
    io::IOManager& inner_;
    KillSwitch& kill_;
};

// The client's way to the service: each transfer handed over and each answer taken in is a step; a dead
// client sends nothing more and hears nothing more. Uploads are noted by file name.
class KillableDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    KillableDropbox(DropboxManager* inner, KillSwitch& kill, std::vector<std::string>& uploads,
                    std::mutex& uploadsMutex)
        : ForwardingDropboxManager(inner), kill_(kill), uploadsMutex_(uploadsMutex), uploads_(uploads) {}

    void addUploadJob(const DropboxUploadJob& job) override {
        if (kill_.step("upload " + job.localPath)) {
            {
                std::lock_guard<std::mutex> lock(uploadsMutex_);
                uploads_.push_back(fs::path(job.localPath).filename().string());
            }
            inner_->addUploadJob(job);
        }
    }
    void addDownloadJob(const DropboxDownloadJob& job) override {
        if (kill_.step("download " + job.dropboxPath)) {
            inner_->addDownloadJob(job);
        }
    }
    void addDeleteJob(const DropboxPathJob& job) override {
        if (kill_.step("delete request " + job.path)) {
            inner_->addDeleteJob(job);
        }
    }
    std::int32_t addUnshareJob(const DropboxUnshareJob& job) override {
        return kill_.step("unshare " + job.path) ? inner_->addUnshareJob(job) : 0;
    }
    void addSyncJob(const DropboxSyncJob& job) override {
        if (!kill_.dead()) {
            inner_->addSyncJob(job);
        }
    }
    bool addListener(DropboxListener listener, void* context) override {
        listener_ = listener;
        context_ = context;
        return inner_->addListener(&KillableDropbox::relay, this);
    }
    void removeListener(DropboxListener, void*) override {
        inner_->removeListener(&KillableDropbox::relay, this);
    }

private:
    // Finished transfers, errors and new listing pages are the service's answers.
    static void relay(void* context, const DropboxEvent* event) {
        auto* self = static_cast<KillableDropbox*>(context);
        const bool answer = event->kind == EDE_FileUploaded || event->kind == EDE_FileDownloaded ||
                            event->kind == EDE_Error ||
                            (event->kind == EDE_StateChanged && event->state == EDS_ChangedDataAvailable);
        if (answer ? !self->kill_.step("answer of kind " + std::to_string(event->kind))
                   : self->kill_.dead()) {
            return;
        }
        DropboxEvent relayed = *event;
        relayed.manager = self;
        self->listener_(self->context_, &relayed);
    }

    KillSwitch& kill_;
    std::mutex& uploadsMutex_;
    std::vector<std::string>& uploads_;
    DropboxListener listener_ = nullptr;
    void* context_ = nullptr;
};

// One computer: its disk stays over restarts; each start is a new program on it.
struct KillClient {
    StorageEnvironment env;
    std::string root;
    std::unique_ptr<KillSwitch> kill;
    std::unique_ptr<KillableIO> io;
    DropboxManager* dropbox = nullptr;
    std::unique_ptr<KillableDropbox> killable;
    ProjectSyncManager* sync = nullptr;
    // What this computer's user saved (file names), what it sent, and what it was told.
    std::set<std::string> authored;
    std::mutex uploadsMutex;
    std::vector<std::string> uploads;
    std::vector<SyncNotification> notices;
    std::vector<SyncErrorNotification> errors;
    // Projects whose removal from Dropbox a start's verification reported (the notice of a program killed
    // right after recording the removal goes with it; the next start reports it from the records).
    std::set<std::string> removalsVerified;
    int starts = 0;

    std::string folderOf(const sys::uuid_t& project) const {
        return root + killUuidText(project) + ".project/";
    }
};

class DropboxSyncKillPointTest : public testing_support::DropboxFixture {
public:
    using Scenario = void (DropboxSyncKillPointTest::*)();

protected:
    void TearDown() override {
        endRun();
        DropboxFixture::TearDown();
    }

    // A fresh service and two fresh computers. The service lists a folder's files two a page, in an order
    // of the run's own, the project file last: a file's companion may come a page later.
    void beginRun(std::uint32_t listingSeed) {
        endRun();
        sim_->stop();
        dropboxsim::SimOptions options;
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        options.listingShuffleSeed = listingSeed;
        options.listedLastSuffix = ".caproj";
        // Kept-alive connections spare a TLS handshake per request; stop() closes them at once.
        options.keepAlive = true;
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
        sim_->setListPageSize(kKillListPageSize);
        for (auto& client : clients_) {
            client = std::make_unique<KillClient>();
            client->root = client->env.appData() + "projects/dropbox/";
            fs::create_directories(client->root);
        }
    }

    void endRun() {
        for (auto& client : clients_) {
            if (client) {
                stopProgram(*client);
            }
        }
    }

    void stopProgram(KillClient& client) {
        if (client.sync != nullptr) {
            client.sync->stopSync();
            destroyDropboxSyncManager(client.sync);
        }
        if (client.dropbox != nullptr) {
            destroyDropboxManager(client.dropbox);
        }
        client.sync = nullptr;
        client.dropbox = nullptr;
        client.killable.reset();
        client.io.reset();
    }

    // Starts the program on the computer's disk, as the cloud store does: each project folder is
    // registered; one with records is verified as after an unclean end (the snapshots and database its
    // records do not know are handed over again), one without has all its files handed over.
    void startProgram(KillClient& client, int killAt) {
        client.kill = std::make_unique<KillSwitch>(killAt, !killPointsFromMark_);
        client.io = std::make_unique<KillableIO>(client.env.io(), *client.kill);
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = mainQueue_;
        settings.listContinueDelayMs = 50;
        settings.retryFirstDelayMs = 100;
        settings.spoolDownloadBytes = spoolDownloadBytes_;
        client.dropbox = createDropboxManager(nullptr, timedQueue_, settings);
        client.killable = std::make_unique<KillableDropbox>(client.dropbox, *client.kill, client.uploads,
                                                            client.uploadsMutex);
        SyncConfiguration configuration;
        configuration.localRoot = client.root;
        configuration.flushPauseMs = 20;
        client.sync = createDropboxSyncManager(nullptr, client.killable.get(), mainQueue_, client.io.get(),
                                               configuration);
        client.sync->setAccessToken(sim_->issueAccessToken().c_str());
        if (std::getenv("KV_SYNC_TRACE") != nullptr) {
            client.sync->enableTrace();
        }
        KillClient* target = &client;
        client.sync->notificationListener = [target](ProjectSyncManager*, const SyncNotification& notice) {
            target->notices.push_back(notice);
            if (notice.kind == SNK_ProjectSyncInfo) {
                noteVerifiedRemoval(*target, notice);
            } else if (notice.kind == SNK_FileDownloaded) {
                importDownloaded(*target, notice);
            } else if (notice.kind == SNK_RemoteFileDeleted && notice.item != notice.project) {
                deleteAsRemote(*target, notice);
            } else if (notice.kind == SNK_RemoteFileDeleted) {
                removeDeletedProject(*target, notice.project);
            }
        };
        client.sync->errorListener = [target](ProjectSyncManager*, const SyncErrorNotification& error) {
            target->errors.push_back(error);
        };
        client.sync->ownershipListener = [](ProjectSyncManager*, const SyncOwnershipNotification&) {};
        const bool restarted = client.starts++ > 0;
        dropHalfRemovedMirrors(client);
        for (const auto& entry : fs::directory_iterator(client.root)) {
            const std::string name = entry.path().filename().string();
            const std::size_t dot = name.rfind(".project");
            sys::uuid_t project{};
            if (entry.is_directory() && name.ends_with(".project")) {
                sys::parseUUID(&project, name.substr(0, dot).c_str());
            }
            if (!sys::isValidUUID(project)) {
                continue;
            }
            const std::string folder = client.root + name + "/";
            client.sync->registerProjectFolder(folder, project);
            // A project the installer deleted is listed as being removed: its removal is handed over
            // again, nothing else.
            if (restarted && deletionRecorded_ && &client == clients_[0].get() &&
                uploadsAfterRestart_ == std::string::npos) {
                uploadsAfterRestart_ = uploadCount(client);
            }
            if (restarted && deletionRecorded_ && !fs::exists(folder + kProjectDeletionMarkerName)) {
                deletionFaults_ += "a start found the deleted project without its deletion marker; ";
            }
            if (fs::exists(folder + kProjectDeletionMarkerName)) {
                client.sync->queueSyncJob({folder, SJK_RemoveProjectFolder});
                continue;
            }
            const bool recorded = fs::exists(folder + kSyncFileName);
            if (recorded && restarted) {
                client.sync->queueSyncJob({folder, SJK_VerifyProjectSyncInfo});
            }
            for (const std::string& file : filesByUploadOrder(folder)) {
                SyncFileStateRecord record;
                const bool lost = file.ends_with(".snap") || file.ends_with(".db");
                if (!recorded ||
                    (lost && !client.sync->getFileSyncInfoByPath(folder, folder + file, record))) {
                    client.sync->queueSyncJob({folder + file, SJK_UploadFile});
                }
            }
        }
        client.sync->startSync();
    }

    static std::vector<std::string> filesByUploadOrder(const std::string& folder) {
        static const char* const kOrder[] = {".caproj", ".db", ".devdata", ".calproj", ".snap"};
        std::vector<std::pair<int, std::string>> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            for (int i = 0; i < 5; ++i) {
                if (entry.is_regular_file() && name.ends_with(kOrder[i])) {
                    files.emplace_back(i, name);
                }
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> names;
        for (auto& [order, name] : files) {
            names.push_back(std::move(name));
        }
        return names;
    }

    // The cloud store takes a project's summary as it comes; one that says the project left Dropbox is the
    // store's word of the removal, as its notice is.
    static void noteVerifiedRemoval(KillClient& client, const SyncNotification& notice) {
        RequestedProjectSyncInfo summary;
        if (client.sync->takeRequestedProjectSyncInfo(notice.project, summary) &&
            summary.summary == SSS_Removed) {
            client.removalsVerified.insert(killUuidText(notice.project));
            removeDeletedProject(client, notice.project);
        }
    }

    // The cloud store's answer to the removal from Dropbox of a project the installer deleted here (its
    // folder holds the deletion marker): its folder goes. A project removed elsewhere stays.
    static void removeDeletedProject(KillClient& client, const sys::uuid_t& project) {
        const std::string folder = client.folderOf(project);
        if (fs::exists(folder + kProjectDeletionMarkerName)) {
            removeMirror(client, folder);
        }
    }

    // As the cloud store drops a project's folder: its records go, then it is renamed within its parent (a
    // step) and deleted under that name.
    static void removeMirror(KillClient& client, const std::string& folder) {
        client.sync->stopProjectFolderSync(folder);
        client.sync->unregisterProjectFolder(folder);
        client.sync->deleteProjectSyncData(folder);
        const std::string renamed = folder.substr(0, folder.size() - 1);
        const std::string leftover = renamed + ConnectorDropbox::kRemovedMirrorSuffix;
        if (fs::is_directory(leftover)) {
            (void)client.io->deleteDirectory(leftover.c_str());
        }
        const bool moved =
            fs::is_directory(folder) && client.io->moveFileAtPath(renamed.c_str(), leftover.c_str());
        (void)client.io->deleteDirectory(moved ? leftover.c_str() : folder.c_str());
    }

    // As the cloud store's start: what removals the last program did not finish left goes first (a
    // renamed folder; a folder still marked deleted whose records are gone).
    static void dropHalfRemovedMirrors(KillClient& client) {
        std::vector<std::string> leftovers;
        std::vector<std::string> removed;
        for (const auto& entry : fs::directory_iterator(client.root)) {
            const std::string folder = entry.path().string() + "/";
            if (!entry.is_directory()) {
                continue;
            }
            if (entry.path().string().ends_with(ConnectorDropbox::kRemovedMirrorSuffix)) {
                leftovers.push_back(folder);
            } else if (fs::exists(folder + kProjectDeletionMarkerName) &&
                       !fs::exists(folder + kSyncFileName)) {
                removed.push_back(folder);
            }
        }
        for (const std::string& folder : leftovers) {
            (void)client.io->deleteDirectory(folder.c_str());
        }
        for (const std::string& folder : removed) {
            removeMirror(client, folder);
        }
    }

    // The cloud store's import: the downloaded copy replaces the project's file (a step of the client),
    // then the import is noted.
    static void importDownloaded(KillClient& client, const SyncNotification& notice) {
        const std::string folder = client.folderOf(notice.project);
        const std::string name = fileNameOf(notice);
        if (client.io->moveFileAtPath((folder + ".tmp/Downloads/" + name).c_str(), (folder + name).c_str())) {
            client.sync->queueSyncJob({folder + name, SJK_FileImported});
        }
    }

    // The cloud store's answer to a file deleted in Dropbox: the local copy goes too (a step of the client),
    // then the deletion is noted.
    static void deleteAsRemote(KillClient& client, const SyncNotification& notice) {
        const std::string path = client.folderOf(notice.project) + fileNameOf(notice);
        if (client.io->deleteFileAtPath(path.c_str())) {
            client.sync->queueSyncJob({path, SJK_FinishFileDeletion});
        }
    }

    static std::string fileNameOf(const SyncNotification& notice) {
        std::string name = killUuidText(notice.item);
        if (notice.fileType == SFT_Snapshot || notice.fileType == SFT_CalibrationProject) {
            name += "_" + std::to_string(notice.index);
        }
        static const char* const kExtensions[] = {"", "caproj", "devdata", "calproj", "db", "snap"};
        return name + "." + kExtensions[notice.fileType];
    }

public:
    // The user deletes a file of the project and the cloud store hands the deletion to the sync.
    void remove(int who, const sys::uuid_t& project, const std::string& name) {
        restartTheDead();
        KillClient& client = *clients_[who];
        const std::string path = client.folderOf(project) + name;
        fs::remove(path);
        expected_.erase(name);
        deleted_[name] = who;
        client.sync->queueSyncJob({path, SJK_StartFileDeletion});
    }

    // The user saves a file (whole, as the program does) and the cloud store hands it to the sync.
    void save(int who, const sys::uuid_t& project, const std::string& name, const std::string& content) {
        restartTheDead();
        KillClient& client = *clients_[who];
        const std::string folder = client.folderOf(project);
        fs::create_directories(folder);
        const std::string staging = folder + name + ".~save";
        std::ofstream(staging, std::ios::binary) << content;
        fs::rename(staging, folder + name);
        client.authored.insert(name);
        expected_[name] = content;
        if (client.sync != nullptr) {
            client.sync->registerProjectFolder(folder, project);
            client.sync->queueSyncJob({folder + name, SJK_UploadFile});
        }
    }

    // A dead program is started again on its disk, as after SIGKILL; true when one was.
    bool restartTheDead() {
        bool restarted = false;
        for (auto& client : clients_) {
            if (client->kill && client->kill->dead()) {
                stopProgram(*client);
                startProgram(*client, 0);
                restarted = true;
            }
        }
        return restarted;
    }

    std::map<std::string, std::string> mirrorOf(KillClient& client, const sys::uuid_t& project) {
        std::map<std::string, std::string> files;
        const std::string folder = client.folderOf(project);
        if (!fs::is_directory(folder)) {
            return files;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && killIsSyncedName(name)) {
                files[name] = killReadText(entry.path().string());
            }
        }
        return files;
    }

    // Every saved edit is in Dropbox and on both computers, whose records show each file synchronised.
    bool converged(const sys::uuid_t& project) {
        const std::string remote = std::string(kKillRemoteRoot) + "/" + killUuidText(project) + ".project/";
        // A deletion whose computer was killed before its records held it is undone: the file comes back
        // from Dropbox. Nothing is lost that way; it must then be back everywhere, whole.
        std::map<std::string, std::string> want = expected_;
        for (const auto& [name, deleter] : deleted_) {
            if (clients_[deleter]->starts > 1 && sim_->hasFile(remote + name)) {
                want[name] = sim_->fileContent(remote + name);
            }
        }
        for (const auto& [name, content] : want) {
            if (!sim_->hasFile(remote + name) || sim_->fileContent(remote + name) != content) {
                return false;
            }
        }
        for (const auto& [name, deleter] : deleted_) {
            if (want.count(name) == 0 && sim_->hasFile(remote + name)) {
                return false;
            }
        }
        for (auto& client : clients_) {
            if (client->sync == nullptr || mirrorOf(*client, project) != want) {
                return false;
            }
            for (const auto& [name, content] : want) {
                if (recordedState(*client, project, name) != FSS_Synced) {
                    return false;
                }
            }
        }
        return true;
    }

    // The state the records on the computer's disk hold for the file (-1: none). Read beside the program,
    // whose own look-ups write the records back and would count as its steps.
    static std::int32_t recordedState(KillClient& client, const sys::uuid_t& project,
                                      const std::string& name) {
        const std::string folder = client.folderOf(project);
        DropboxSyncFile records(&client.env.io(), folder + kSyncFileName);
        if (records.loadFromFile() != SFS_Ok) {
            return -1;
        }
        SyncLayout layout;
        layout.localRoot = client.root;
        const SyncFileName file = syncFileNameOfPath(layout, folder + name, false);
        const FileSyncInfo* info = records.findFileSyncInfo(file.item, file.fileType, file.index);
        return info != nullptr ? info->state : -1;
    }

    static std::string recordedBase(KillClient& client, const sys::uuid_t& project, const std::string& name) {
        const std::string folder = client.folderOf(project);
        DropboxSyncFile records(&client.env.io(), folder + kSyncFileName);
        if (records.loadFromFile() != SFS_Ok) {
            return "-";
        }
        SyncLayout layout;
        layout.localRoot = client.root;
        const SyncFileName file = syncFileNameOfPath(layout, folder + name, false);
        const FileSyncInfo* info = records.findFileSyncInfo(file.item, file.fileType, file.index);
        if (info == nullptr) {
            return "-";
        }
        return "rev " + info->revision + " hash " + std::string(info->contentHash).substr(0, 8) +
               " pending " + info->pendingRevision + "/" + std::string(info->pendingContentHash).substr(0, 8);
    }

    // What a run that did not converge left: per file, Dropbox's content and each computer's copy and state.
    std::string describe(const sys::uuid_t& project) {
        std::ostringstream out;
        const std::string remote = std::string(kKillRemoteRoot) + "/" + killUuidText(project) + ".project/";
        for (const auto& [name, content] : expected_) {
            out << "\n"
                << name << " expected '" << content.substr(0, 20) << "' dropbox '"
                << (sim_->hasFile(remote + name) ? sim_->fileContent(remote + name).substr(0, 20) : "(none)")
                << "'";
            for (int who = 0; who < 2; ++who) {
                KillClient& client = *clients_[who];
                const auto mirror = mirrorOf(client, project);
                const auto found = mirror.find(name);
                out << " | " << who << ": '"
                    << (found != mirror.end() ? found->second.substr(0, 20) : "(none)") << "' state "
                    << recordedState(client, project, name) << " " << recordedBase(client, project, name);
            }
        }
        for (const auto& [name, deleter] : deleted_) {
            out << "\n"
                << name << " deleted; dropbox " << (sim_->hasFile(remote + name) ? "has it" : "(none)");
            for (int who = 0; who < 2; ++who) {
                KillClient& client = *clients_[who];
                out << " | " << who << ": "
                    << (mirrorOf(client, project).count(name) != 0 ? "has it" : "(none)") << " state "
                    << recordedState(client, project, name) << " " << recordedBase(client, project, name);
            }
        }
        for (int who = 0; who < 2; ++who) {
            for (const SyncErrorNotification& error : clients_[who]->errors) {
                out << "\nclient " << who << " error " << error.code << " " << error.description;
            }
        }
        return out.str();
    }

    // Runs the programs until the project has converged, starting again any program that died.
    bool settle(const sys::uuid_t& project) {
        return pumpUntil(
            [&] {
                restartTheDead();
                return converged(project);
            },
            std::chrono::seconds(120));
    }

    struct RunResult {
        int steps[2] = {0, 0};
        std::string failure;
    };

    // One run of the scenario, client `victim` ended at its `killAt`-th step (0: never).
    RunResult run(Scenario scenario, int victim, int killAt) {
        beginRun(static_cast<std::uint32_t>(killAt) + 1);
        expected_.clear();
        deleted_.clear();
        deletionRecorded_ = false;
        uploadsAfterRestart_ = std::string::npos;
        deletionFaults_.clear();
        for (int who = 0; who < 2; ++who) {
            startProgram(*clients_[who], who == victim ? killAt : 0);
        }
        (this->*scenario)();
        RunResult result;
        for (int who = 0; who < 2; ++who) {
            // The steps of the first program of each computer (the one that could be ended).
            result.steps[who] = clients_[who]->starts == 1 ? clients_[who]->kill->steps() : -1;
        }
        std::ostringstream failure;
        failure << deletionFaults_;
        for (int who = 0; who < 2; ++who) {
            const KillClient& client = *clients_[who];
            for (const std::string& sent : client.uploads) {
                if (client.authored.count(sent) == 0) {
                    failure << "client " << who << " sent " << sent << ", which it never changed; ";
                }
            }
            for (const SyncErrorNotification& error : client.errors) {
                if (error.code == 15) {
                    failure << "client " << who << " reported a conflict; ";
                }
            }
            for (const SyncNotification& notice : client.notices) {
                if (notice.kind == SNK_LocalChangeInConflict) {
                    failure << "client " << who << " held a local change in conflict; ";
                }
            }
            const std::string spool = client.root + ".tmp/DownloadSpool/";
            if (fs::exists(spool) && !fs::is_empty(spool)) {
                failure << "client " << who << " left files in its download spool; ";
            }
        }
        result.failure = failure.str();
        return result;
    }

    // The counting run, then one run per step of the victim's first program.
    void runAtEveryPoint(Scenario scenario, int victim) {
        // KV_KILL_STEP=n runs the scenario once, ended at that step only (to look into one failure).
        if (const char* only = std::getenv("KV_KILL_STEP")) {
            const RunResult result = run(scenario, victim, std::atoi(only));
            EXPECT_TRUE(result.failure.empty()) << "killed at step " << only << ": " << result.failure;
            return;
        }
        const RunResult counted = run(scenario, victim, 0);
        ASSERT_TRUE(counted.failure.empty()) << "without a kill: " << counted.failure;
        const int points = counted.steps[victim];
        ASSERT_GT(points, 0);
        int runs = 1;
        for (int killAt = 1; killAt <= points; ++killAt) {
            SCOPED_TRACE("killed at step " + std::to_string(killAt) + " of " + std::to_string(points));
            const RunResult result = run(scenario, victim, killAt);
            ++runs;
            EXPECT_TRUE(result.failure.empty()) << "killed at step " << killAt << ": " << result.failure;
            if (HasFailure()) {
                break;
            }
        }
        std::printf("client %d: %d kill points, %d runs\n", victim, points, runs);
    }

    // Each phase ends once the project has converged.
    void settleOrFail(const sys::uuid_t& project) {
        ASSERT_TRUE(settle(project)) << "did not converge:" << describe(project);
    }

    static std::string nameOf(const sys::uuid_t& id, const char* suffix) { return killUuidText(id) + suffix; }

    // A new project whose camera's calibration reaches Dropbox before the camera's data: the other computer
    // takes its first listing of the new folder in between.
    void newProjectWithALateFile() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, "_1.calproj"), "calibration of A");
        const std::string calibration = nameOf(kCameraA, "_1.calproj");
        ASSERT_TRUE(pumpUntil(
            [&] {
                restartTheDead();
                return recordedState(*clients_[1], kProject, calibration) >= 0;
            },
            std::chrono::seconds(120)));
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        save(0, kProject, nameOf(kCameraA, "_1.snap"), std::string(3000, 's'));
        settleOrFail(kProject);
    }

    // Both computers edit their own camera at the same time, twice.
    void bothEditTheirOwnCamera() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        save(0, kProject, nameOf(kCameraB, ".devdata"), "camera B v1");
        settleOrFail(kProject);
        if (HasFatalFailure()) {
            return;
        }
        for (const char* version : {" v2", " v3"}) {
            save(0, kProject, nameOf(kCameraA, ".devdata"), std::string("camera A") + version);
            save(1, kProject, nameOf(kCameraB, ".devdata"), std::string("camera B") + version);
            settleOrFail(kProject);
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    // Both computers edit the project file in turn.
    void projectFileInTurn() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        settleOrFail(kProject);
        int who = 1;
        for (const char* version : {"project v2", "project v3", "project v4"}) {
            if (HasFatalFailure()) {
                return;
            }
            save(who, kProject, nameOf(kProject, ".caproj"), version);
            settleOrFail(kProject);
            who = 1 - who;
        }
    }

    // A snapshot deleted on one computer, while the other edits the camera's data.
    void fileDeletedOnOne() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        save(0, kProject, nameOf(kCameraA, "_1.snap"), std::string(2000, '1'));
        save(0, kProject, nameOf(kCameraA, "_2.snap"), std::string(2000, '2'));
        settleOrFail(kProject);
        if (HasFatalFailure()) {
            return;
        }
        remove(0, kProject, nameOf(kCameraA, "_2.snap"));
        settleOrFail(kProject);
        if (HasFatalFailure()) {
            return;
        }
        save(1, kProject, nameOf(kCameraA, ".devdata"), "camera A v2");
        settleOrFail(kProject);
    }

    // The project's folder renamed on the web site once both computers hold the project: Dropbox no longer
    // has a project under its name, and each computer keeps every file it had, told that the project left
    // Dropbox. Nothing comes back under the old name, and the renamed folder keeps the whole project.
    void folderRenamedOnTheServer() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        save(0, kProject, nameOf(kCameraA, "_1.snap"), std::string(2000, '1'));
        settleOrFail(kProject);
        if (HasFatalFailure()) {
            return;
        }
        const std::string old = std::string(kKillRemoteRoot) + "/" + killUuidText(kProject) + ".project";
        const std::string renamed = std::string(kKillRemoteRoot) + "/Renamed by hand";
        sim_->moveEntry(old, renamed);
        const auto heardRemoved = [&](KillClient& client) {
            return client.removalsVerified.count(killUuidText(kProject)) != 0 ||
                   std::any_of(client.notices.begin(), client.notices.end(), [](const SyncNotification& n) {
                       return n.kind == SNK_RemoteFileDeleted && n.item == n.project && n.project == kProject;
                   });
        };
        ASSERT_TRUE(pumpUntil(
            [&] {
                restartTheDead();
                return heardRemoved(*clients_[0]) && heardRemoved(*clients_[1]);
            },
            std::chrono::seconds(120)))
            << "the project's removal was not heard:" << describe(kProject);
        for (auto& client : clients_) {
            EXPECT_EQ(mirrorOf(*client, kProject), expected_) << "a computer lost files of the project";
        }
        for (const auto& [name, content] : expected_) {
            EXPECT_FALSE(sim_->hasFile(old + "/" + name)) << name << " came back under the old name";
            EXPECT_EQ(sim_->fileContent(renamed + "/" + name), content) << name;
        }
    }

    // The steps of a scenario that calls startKillPoints() are counted (and ended) from there on only: the
    // programs live through what comes before.
    void startKillPoints() {
        for (auto& client : clients_) {
            client->kill->startCounting();
        }
    }

    // The installer deletes the project on computer `who`, as the cloud store does: the deletion marker is
    // laid into its folder (a step), then the removal is handed to the sync (a step). False when the program
    // died at the marker: the deletion had not returned, and the project is an ordinary one still.
    bool deleteProject(int who, const sys::uuid_t& project) {
        restartTheDead();
        KillClient& client = *clients_[who];
        const std::string folder = client.folderOf(project);
        if (!client.kill->step("deletion marker")) {
            return false;
        }
        std::ofstream(folder + kProjectDeletionMarkerName, std::ios::binary).flush();
        deletionRecorded_ = true;
        if (client.kill->step("removal handed to the sync")) {
            client.sync->queueSyncJob({folder, SJK_RemoveProjectFolder});
        }
        return true;
    }

    // The upload the service held has been carried out by now (by the service's own clock: it came in at
    // its time and waits kKillSlowUploadMs); true when none was held.
    bool heldUploadCarriedOut() const {
        if (!uploadOnItsWay_) {
            return true;
        }
        for (const dropboxsim::SimRequest& request : sim_->requests()) {
            if (request.endpoint == "2/files/upload" && request.at >= slowUploadsFrom_) {
                return std::chrono::steady_clock::now() >
                       request.at + std::chrono::milliseconds(kKillSlowUploadMs);
            }
        }
        return true;
    }

    // No program started after the deletion was recorded handed over an upload, and no upload into the
    // project's folder reached the service after the folder's deletion. (An upload the first program
    // decided on while the marker was being written may still be handed over; it goes with the folder.)
    void expectNothingSentAfterTheDeletion(const sys::uuid_t& project) {
        {
            KillClient& deleter = *clients_[0];
            std::lock_guard<std::mutex> lock(deleter.uploadsMutex);
            for (std::size_t i = uploadsAfterRestart_; i < deleter.uploads.size(); ++i) {
                ADD_FAILURE() << deleter.uploads[i]
                              << " was handed over after a restart that followed the deletion";
            }
        }
        const std::string folder = killUuidText(project) + ".project";
        bool deleted = false;
        for (const dropboxsim::SimRequest& request : sim_->requests()) {
            if (request.endpoint == "2/files/delete_v2" &&
                request.body.find(folder + "\"") != std::string::npos) {
                deleted = true;
            } else if (deleted && request.endpoint.starts_with("2/files/upload") &&
                       request.apiArg.find(folder + "/") != std::string::npos) {
                ADD_FAILURE() << "an upload reached the service after the folder's deletion: "
                              << request.apiArg;
            }
        }
    }

    static std::size_t uploadCount(KillClient& client) {
        std::lock_guard<std::mutex> lock(client.uploadsMutex);
        return client.uploads.size();
    }

    // The deleted project is gone from Dropbox and from computer `who`, and the other computer was told it
    // left Dropbox.
    bool deletionFinished(int who, const sys::uuid_t& project) {
        const std::string remote = std::string(kKillRemoteRoot) + "/" + killUuidText(project) + ".project/";
        for (const auto& [name, content] : expected_) {
            if (sim_->hasFile(remote + name)) {
                return false;
            }
        }
        KillClient& other = *clients_[1 - who];
        const bool told =
            other.removalsVerified.count(killUuidText(project)) != 0 ||
            std::any_of(other.notices.begin(), other.notices.end(), [&](const SyncNotification& n) {
                return n.kind == SNK_RemoteFileDeleted && n.item == n.project && n.project == project;
            });
        const std::string folder = clients_[who]->folderOf(project);
        const std::string leftover =
            folder.substr(0, folder.size() - 1) + ConnectorDropbox::kRemovedMirrorSuffix;
        return told && !fs::exists(folder) && !fs::exists(leftover);
    }

    // What a deletion that did not finish left.
    std::string describeDeletion(int who, const sys::uuid_t& project) {
        std::ostringstream out;
        const std::string folder = clients_[who]->folderOf(project);
        out << describe(project) << "\nfolder on " << who << ": "
            << (fs::exists(folder) ? "still there" : "gone") << ", marker "
            << (fs::exists(folder + kProjectDeletionMarkerName) ? "there" : "none") << ", records "
            << (fs::exists(folder + kSyncFileName) ? "there" : "none") << "; other computer told: "
            << (clients_[1 - who]->removalsVerified.count(killUuidText(project)) != 0);
        return out.str();
    }

    // An own synchronised project deleted on computer 0 while a change of its camera waits to go up.
    // Killed at the marker, the project is whole here and in Dropbox; otherwise it is never an ordinary
    // project again, nothing of it goes up after the marker, it leaves Dropbox and this computer, and the
    // other computer keeps it whole, told that it left Dropbox.
    void ownProjectDeletedWithAChangeWaiting() {
        save(0, kProject, nameOf(kProject, ".caproj"), "project v1");
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v1");
        save(0, kProject, nameOf(kCameraA, "_1.snap"), std::string(2000, '1'));
        settleOrFail(kProject);
        if (HasFatalFailure()) {
            return;
        }
        const std::map<std::string, std::string> synced = expected_;
        startKillPoints();
        if (holdRemoval_) {
            // Dropbox out of reach (the store pauses the sync): the removal waits for the sync to start.
            clients_[0]->sync->stopSync();
        }
        if (uploadOnItsWay_) {
            // The service holds the camera's upload a while after reading it: the deletion overtakes it.
            dropboxsim::SimFault slow;
            slow.delayMs = kKillSlowUploadMs;
            slowUploadsFrom_ = std::chrono::steady_clock::now();
            sim_->scriptFault("2/files/upload", slow);
        }
        save(0, kProject, nameOf(kCameraA, ".devdata"), "camera A v2");
        if (uploadOnItsWay_) {
            const std::string camera = nameOf(kCameraA, ".devdata");
            const std::size_t before = uploadCount(*clients_[0]);
            ASSERT_TRUE(pumpUntil(
                [&] {
                    restartTheDead();
                    return uploadCount(*clients_[0]) > before;
                },
                std::chrono::seconds(120)));
        }
        if (!deleteProject(0, kProject)) {
            settleOrFail(kProject);
            return;
        }
        if (holdRemoval_) {
            restartTheDead();
            clients_[0]->sync->startSync();
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                restartTheDead();
                return heldUploadCarriedOut() && deletionFinished(0, kProject);
            },
            std::chrono::seconds(120)))
            << "the deletion did not finish:" << describeDeletion(0, kProject);
        expectNothingSentAfterTheDeletion(kProject);
        // The other computer holds every file of the project, each as it was saved.
        const std::map<std::string, std::string> kept = mirrorOf(*clients_[1], kProject);
        ASSERT_EQ(kept.size(), synced.size()) << "the other computer holds part of the project";
        for (const auto& [name, content] : kept) {
            EXPECT_TRUE(content == synced.at(name) || content == expected_.at(name)) << name;
        }
    }

    static inline const sys::uuid_t kProject = killUuidOf(0x71);
    static inline const sys::uuid_t kCameraA = killUuidOf(0x72);
    static inline const sys::uuid_t kCameraB = killUuidOf(0x73);

    std::unique_ptr<KillClient> clients_[2];
    // The spool threshold of the programs' Dropbox managers.
    std::int64_t spoolDownloadBytes_ = DropboxManagerSettings{}.spoolDownloadBytes;
    std::map<std::string, std::string> expected_;
    // Deleted files and the computer that deleted each.
    std::map<std::string, int> deleted_;
    // Set by scenarios before their run: kill points counted from startKillPoints() only; the removal of a
    // deleted project held until the sync starts again.
    bool killPointsFromMark_ = false;
    bool holdRemoval_ = false;
    bool uploadOnItsWay_ = false;
    std::chrono::steady_clock::time_point slowUploadsFrom_{};
    // The installer's deletion was recorded (the marker written); the deleter's uploads up to its first
    // start after that; what the starts after it found wrong.
    bool deletionRecorded_ = false;
    std::size_t uploadsAfterRestart_ = std::string::npos;
    std::string deletionFaults_;
};

// The computer that makes the project is ended at each of its steps, and so, in a run of its own, is the one
// that receives it.
TEST_F(DropboxSyncKillPointTest, ANewProjectWithALateCameraFileLosesNothingAtAnyKillOfTheMaker) {
    runAtEveryPoint(&DropboxSyncKillPointTest::newProjectWithALateFile, 0);
}

TEST_F(DropboxSyncKillPointTest, ANewProjectWithALateCameraFileLosesNothingAtAnyKillOfTheReceiver) {
    runAtEveryPoint(&DropboxSyncKillPointTest::newProjectWithALateFile, 1);
}

// The receiver with every download beyond a few bytes written to a spool file and moved into place.
TEST_F(DropboxSyncKillPointTest, ANewProjectWithALateCameraFileLosesNothingAtAnyKillOfASpoolingReceiver) {
    spoolDownloadBytes_ = 8;
    runAtEveryPoint(&DropboxSyncKillPointTest::newProjectWithALateFile, 1);
}

TEST_F(DropboxSyncKillPointTest, TwoComputersEditingTheirOwnCameraLoseNothingAtAnyKill) {
    runAtEveryPoint(&DropboxSyncKillPointTest::bothEditTheirOwnCamera, 1);
}

TEST_F(DropboxSyncKillPointTest, TwoComputersEditingTheProjectFileInTurnLoseNothingAtAnyKill) {
    runAtEveryPoint(&DropboxSyncKillPointTest::projectFileInTurn, 0);
}

TEST_F(DropboxSyncKillPointTest, AFileDeletedOnOneComputerIsGoneEverywhereAtAnyKill) {
    runAtEveryPoint(&DropboxSyncKillPointTest::fileDeletedOnOne, 0);
}

TEST_F(DropboxSyncKillPointTest, AFolderRenamedOnTheServerLeavesEveryFileOnBothComputersAtAnyKill) {
    runAtEveryPoint(&DropboxSyncKillPointTest::folderRenamedOnTheServer, 1);
}

// The deleter is ended at each step from the deletion on.
TEST_F(DropboxSyncKillPointTest, AProjectDeletedWithAChangeWaitingStaysDeletedAtAnyKill) {
    killPointsFromMark_ = true;
    runAtEveryPoint(&DropboxSyncKillPointTest::ownProjectDeletedWithAChangeWaiting, 0);
}

// The folder's deletion waits for the answer of an upload the service has read already, which would
// otherwise create the folder in Dropbox again with the camera's file alone.
TEST_F(DropboxSyncKillPointTest, AProjectDeletedWhileAnUploadOfItIsOnItsWayStaysDeleted) {
    killPointsFromMark_ = true;
    uploadOnItsWay_ = true;
    const RunResult result = run(&DropboxSyncKillPointTest::ownProjectDeletedWithAChangeWaiting, 0, 0);
    EXPECT_TRUE(result.failure.empty()) << result.failure;
}

// A kill while the service holds the upload: the program started again knows nothing of it, and it may land
// after that program's deletion, bringing the folder back with the camera's file alone. The deleter knows
// the project as one it deleted and removes the folder again instead of taking it in.
TEST_F(DropboxSyncKillPointTest, AProjectDeletedWhileAnUploadOfItIsOnItsWayStaysDeletedAtAnyKill) {
    killPointsFromMark_ = true;
    uploadOnItsWay_ = true;
    runAtEveryPoint(&DropboxSyncKillPointTest::ownProjectDeletedWithAChangeWaiting, 0);
}

TEST_F(DropboxSyncKillPointTest, AProjectDeletedWhileItsRemovalIsHeldStaysDeletedAtAnyKill) {
    killPointsFromMark_ = true;
    holdRemoval_ = true;
    runAtEveryPoint(&DropboxSyncKillPointTest::ownProjectDeletedWithAChangeWaiting, 0);
}

} // namespace
