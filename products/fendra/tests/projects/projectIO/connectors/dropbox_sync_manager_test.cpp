// The Dropbox sync manager against the fake Dropbox service: clients, each with a local mirror folder of its
// own, synchronise the same account's projects. The test plays the cloud store's role on the main thread:
// it writes project files, queues their uploads, and takes downloaded files into the project.

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_download_memory.h"
#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"

#include "support/dropbox_fixture.h"
#include "support/forwarding_dropbox_manager.h"
#include "support/project_test_support.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;

constexpr char kRemoteRoot[] = "/VarnethKelvara/ProjectData";

std::string uuidText(const sys::uuid_t& id) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

sys::uuid_t uuidOf(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    return id;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// One program instance: its Dropbox manager, sync manager and mirror folder, and what reached its
// listeners.
struct SyncClient {
    StorageEnvironment env;
    std::string root;
    DropboxManager* dropbox = nullptr;
    ProjectSyncManager* sync = nullptr;
    std::vector<SyncNotification> notices;
    std::vector<SyncErrorNotification> errors;
    std::vector<SyncOwnershipNotification> ownership;

    std::string folderOf(const sys::uuid_t& project) const { return root + uuidText(project) + ".project/"; }
    std::size_t count(std::int32_t kind) const {
        return static_cast<std::size_t>(std::count_if(
            notices.begin(), notices.end(), [&](const SyncNotification& n) { return n.kind == kind; }));
    }
    // The first notice of `kind`; there must be one.
    const SyncNotification& firstNotice(std::int32_t kind) const {
        return *std::find_if(notices.begin(), notices.end(),
                             [&](const SyncNotification& n) { return n.kind == kind; });
    }
    std::size_t errorCount(std::int32_t code) const {
        return static_cast<std::size_t>(std::count_if(
            errors.begin(), errors.end(), [&](const SyncErrorNotification& e) { return e.code == code; }));
    }
};

// The Dropbox manager with one look on the way: when an upload is handed over, its file is looked up in
// the records its folder holds on disk at that moment.
class RecordCheckingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    RecordCheckingDropbox(DropboxManager* inner, io::IOManager* io)
        : ForwardingDropboxManager(inner), io_(io) {}

    // Uploads handed over while the records on disk did not show them pending.
    std::vector<std::string> unrecordedUploads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return unrecorded_;
    }
    int uploads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return uploads_;
    }

    void addUploadJob(const DropboxUploadJob& job) override {
        const fs::path local(job.localPath);
        SyncLayout layout;
        layout.localRoot = local.parent_path().parent_path().string() + "/";
        const SyncFileName name = syncFileNameOfPath(layout, job.localPath, false);
        DropboxSyncFile records(io_, local.parent_path().string() + "/" + kSyncFileName);
        const FileSyncInfo* info = records.loadFromFile() == SFS_Ok
                                       ? records.findFileSyncInfo(name.item, name.fileType, name.index)
                                       : nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++uploads_;
            if (info == nullptr || info->state != FSS_UploadPending) {
                unrecorded_.push_back(local.filename().string());
            }
        }
        inner_->addUploadJob(job);
    }

private:
    io::IOManager* io_;
    mutable std::mutex mutex_;
    std::vector<std::string> unrecorded_;
    int uploads_ = 0;
};

// The Dropbox manager as seen by a program that ends while its listing runs ahead: the notice of the first
// page that lists a file is held back until the listing has moved on to the next page (the job's cursor
// is past the held page), then that page alone reaches the sync, and no later page does.
class PageHoldingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    explicit PageHoldingDropbox(DropboxManager* inner) : ForwardingDropboxManager(inner) {}

    bool released() const { return released_.load(); }

    bool addListener(DropboxListener listener, void* context) override {
        listener_ = listener;
        context_ = context;
        return inner_->addListener(&PageHoldingDropbox::relay, this);
    }
    void removeListener(DropboxListener, void*) override {
        inner_->removeListener(&PageHoldingDropbox::relay, this);
    }

private:
    static void relay(void* context, const DropboxEvent* event) {
        auto* self = static_cast<PageHoldingDropbox*>(context);
        DropboxEvent relayed = *event;
        relayed.manager = self;
        const bool page = event->kind == EDE_StateChanged && event->state == EDS_ChangedDataAvailable;
        if (page && !self->passPage()) {
            return;
        }
        self->listener_(self->context_, &relayed);
    }

    // Whether this page's notice goes on to the sync.
    bool passPage() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (released_.load()) {
            return false;
        }
        if (!holding_) {
            DropboxChangedData* first = inner_->acquireChangedData(context_);
            const bool listsFile =
                first != nullptr && std::any_of(first->entries.begin(), first->entries.end(),
                                                [](const DropboxMetadata& m) { return m.tag == DET_File; });
            if (listsFile) {
                jobId_ = first->jobId;
                heldCursor_ = first->cursor;
            }
            inner_->releaseChangedData(context_, nullptr);
            holding_ = listsFile;
            return !listsFile;
        }
        std::string cursor;
        if (DropboxSyncJob* job = inner_->acquireSyncJob(jobId_, context_)) {
            cursor = job->cursor;
            inner_->releaseSyncJob();
        }
        if (cursor == heldCursor_) {
            return false;
        }
        released_.store(true);
        return true;
    }

    std::mutex mutex_;
    std::atomic<bool> released_{false};
    bool holding_ = false;
    std::int64_t jobId_ = 0;
    std::string heldCursor_;
    DropboxListener listener_ = nullptr;
    void* context_ = nullptr;
};

// The Dropbox manager as a hostile or broken peer would make it, and a look at what the sync keeps: each
// download of a file named `tampered` is answered, once, with other bytes of its listed length under the
// listed revision and a content hash that agrees with those bytes; after every downloaded file reaches the
// sync, the event's share of the download memory must have been taken with its bytes.
class DownloadWatchingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    DownloadWatchingDropbox(DropboxManager* inner, dropboxsim::DropboxSim* sim)
        : ForwardingDropboxManager(inner), sim_(sim) {}

    void tamper(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        tampered_ = name;
    }
    bool tamperGiven() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tampered_.empty();
    }

    int sharesLeftBehind() const { return sharesLeftBehind_.load(); }
    int downloadsSeen() const { return downloadsSeen_.load(); }

    void addDownloadJob(const DropboxDownloadJob& job) override {
        const std::string name = fs::path(job.dropboxPath).filename().string();
        std::unique_lock<std::mutex> lock(mutex_);
        if (!tampered_.empty() && name == tampered_ && !job.listedRev.empty() && job.expectedSize > 0) {
            tampered_.clear();
            const std::string bytes(static_cast<std::size_t>(job.expectedSize), 'x');
            dropboxsim::SimFault hostile;
            hostile.status = 200;
            hostile.body = bytes;
            hostile.contentType = "application/octet-stream";
            hostile.headers = {
                {"Dropbox-API-Result", "{\".tag\": \"file\", \"name\": \"" + name + "\", \"path_lower\": \"" +
                                           job.dropboxPath + "\", \"path_display\": \"" + job.dropboxPath +
                                           "\", \"id\": \"id:tampered\", \"rev\": \"" + job.listedRev +
                                           "\", \"size\": " + std::to_string(bytes.size()) +
                                           ", \"content_hash\": \"" +
                                           dropboxsim::DropboxSim::contentHash(bytes) + "\"}"}};
            sim_->scriptFault("2/files/download", hostile);
        }
        lock.unlock();
        inner_->addDownloadJob(job);
    }

    bool addListener(DropboxListener listener, void* context) override {
        listener_ = listener;
        context_ = context;
        return inner_->addListener(&DownloadWatchingDropbox::relay, this);
    }
    void removeListener(DropboxListener, void*) override {
        inner_->removeListener(&DownloadWatchingDropbox::relay, this);
    }

private:
    static void relay(void* context, const DropboxEvent* event) {
        auto* self = static_cast<DownloadWatchingDropbox*>(context);
        DropboxEvent relayed = *event;
        relayed.manager = self;
        self->listener_(self->context_, &relayed);
        if (event->kind == EDE_FileDownloaded) {
            ++self->downloadsSeen_;
            if (event->share == nullptr || static_cast<bool>(*event->share)) {
                ++self->sharesLeftBehind_;
            }
        }
    }

    dropboxsim::DropboxSim* sim_;
    mutable std::mutex mutex_;
    std::string tampered_;
    std::atomic<int> sharesLeftBehind_{0};
    std::atomic<int> downloadsSeen_{0};
    DropboxListener listener_ = nullptr;
    void* context_ = nullptr;
};

// The Dropbox manager with one download held back: the finished download of the file named `held` reaches
// the sync only when the test lets it go, as a slow answer would.
class DownloadHoldingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    DownloadHoldingDropbox(DropboxManager* inner, std::string held)
        : ForwardingDropboxManager(inner), heldName_(std::move(held)) {}

    bool holding() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    // Main thread: hands the held download on to the sync.
    void release() {
        std::unique_lock<std::mutex> lock(mutex_);
        DropboxEvent event;
        event.kind = EDE_FileDownloaded;
        event.userPtr = context_;
        event.manager = this;
        event.payload = &metadata_;
        event.data = &data_;
        event.share = &share_;
        event.job = &job_;
        lock.unlock();
        listener_(context_, &event);
    }

    bool addListener(DropboxListener listener, void* context) override {
        listener_ = listener;
        context_ = context;
        return inner_->addListener(&DownloadHoldingDropbox::relay, this);
    }
    void removeListener(DropboxListener, void*) override {
        inner_->removeListener(&DownloadHoldingDropbox::relay, this);
    }

private:
    static void relay(void* context, const DropboxEvent* event) {
        auto* self = static_cast<DownloadHoldingDropbox*>(context);
        if (event->kind == EDE_FileDownloaded && self->hold(*event)) {
            return;
        }
        DropboxEvent relayed = *event;
        relayed.manager = self;
        self->listener_(self->context_, &relayed);
    }

    bool hold(const DropboxEvent& event) {
        const auto* metadata = static_cast<const DropboxMetadata*>(event.payload);
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_ || metadata == nullptr || fs::path(metadata->path).filename().string() != heldName_) {
            return false;
        }
        held_ = true;
        metadata_ = *metadata;
        if (event.data != nullptr) {
            data_.swap(*event.data);
        }
        if (event.share != nullptr) {
            share_ = std::move(*event.share);
        }
        if (event.job != nullptr) {
            job_ = *event.job;
        }
        return true;
    }

    std::string heldName_;
    mutable std::mutex mutex_;
    bool held_ = false;
    DropboxMetadata metadata_;
    std::vector<std::uint8_t> data_;
    DropboxMemoryShare share_;
    DropboxDownloadJob job_;
    DropboxListener listener_ = nullptr;
    void* context_ = nullptr;
};

// The Dropbox manager whose listing-page notices are lost while the test says so, as one raised while the
// sync had no listener is: the pages stay in the Dropbox manager without a notice of their own.
class PageNoticeLosingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    explicit PageNoticeLosingDropbox(DropboxManager* inner) : ForwardingDropboxManager(inner) {}

    void loseNotices(bool lose) { losing_.store(lose); }
    int lost() const { return lost_.load(); }

    bool addListener(DropboxListener listener, void* context) override {
        listener_ = listener;
        context_ = context;
        return inner_->addListener(&PageNoticeLosingDropbox::relay, this);
    }
    void removeListener(DropboxListener, void*) override {
        inner_->removeListener(&PageNoticeLosingDropbox::relay, this);
    }

private:
    static void relay(void* context, const DropboxEvent* event) {
        auto* self = static_cast<PageNoticeLosingDropbox*>(context);
        if (event->kind == EDE_StateChanged && event->state == EDS_ChangedDataAvailable &&
            self->losing_.load()) {
            ++self->lost_;
            return;
        }
        DropboxEvent relayed = *event;
        relayed.manager = self;
        self->listener_(self->context_, &relayed);
    }

    std::atomic<bool> losing_{false};
    std::atomic<int> lost_{0};
    DropboxListener listener_ = nullptr;
    void* context_ = nullptr;
};

// The Dropbox manager's upload queue held back: uploads the sync hands over wait here, as uploads queued
// behind others do, until the test lets them go on; taking a folder's uploads back takes the waiting ones.
class UploadHoldingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    explicit UploadHoldingDropbox(DropboxManager* inner) : ForwardingDropboxManager(inner) {}

    std::size_t held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    // From now on every upload goes straight on, the waiting ones first.
    void release() {
        std::vector<DropboxUploadJob> jobs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
            jobs.swap(held_);
        }
        for (const DropboxUploadJob& job : jobs) {
            inner_->addUploadJob(job);
        }
    }

    void addUploadJob(const DropboxUploadJob& job) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (holding_) {
                held_.push_back(job);
                return;
            }
        }
        inner_->addUploadJob(job);
    }
    void cancelUploads(void* user, const char* prefix) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::erase_if(held_, [&](const DropboxUploadJob& job) {
                return job.userPtr == user && (prefix == nullptr || job.dropboxPath.rfind(prefix, 0) == 0);
            });
        }
        inner_->cancelUploads(user, prefix);
    }
    void cancelAllJobs(void* user) override {
        cancelUploads(user, nullptr);
        inner_->cancelAllJobs(user);
    }

private:
    mutable std::mutex mutex_;
    bool holding_ = true;
    std::vector<DropboxUploadJob> held_;
};

// The Dropbox manager with a gate on the way of uploads: once told, the next upload handed over holds the
// thread that hands it (the sync's worker, inside its flush) until the test lets it go. The uploads that
// go on from then are noted by file name.
class UploadGateDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    explicit UploadGateDropbox(DropboxManager* inner) : ForwardingDropboxManager(inner) {}

    void holdNext() {
        std::lock_guard<std::mutex> lock(mutex_);
        holdNext_ = true;
        handed_.clear();
    }
    // The held upload goes on; with `holdNext`, the one after it is held in its turn.
    void letGo(bool holdNext = false) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
            holdNext_ = holdNext;
        }
        wake_.notify_all();
    }
    // How often an upload was held so far, and the file name of the latest one.
    int holds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return holds_;
    }
    std::string heldName() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heldName_;
    }
    bool handedOver(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(handed_.begin(), handed_.end(), name) != handed_.end();
    }

    void addUploadJob(const DropboxUploadJob& job) override {
        const std::string name = fs::path(job.dropboxPath).filename().string();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (holdNext_) {
                holdNext_ = false;
                letGo_ = false;
                heldName_ = name;
                ++holds_;
                wake_.wait(lock, [&] { return letGo_; });
            }
            handed_.push_back(name);
        }
        inner_->addUploadJob(job);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool holdNext_ = false;
    bool letGo_ = false;
    int holds_ = 0;
    std::string heldName_;
    std::vector<std::string> handed_;
};

// The Dropbox manager with its deletions stuck (a busy queue, a rate limit): each one handed over is counted
// and dropped, so that a folder being deleted stays in Dropbox. The uploads handed over are noted by file
// name.
class DeleteHoldingDropbox final : public testing_support::fendra::ForwardingDropboxManager {
public:
    explicit DeleteHoldingDropbox(DropboxManager* inner) : ForwardingDropboxManager(inner) {}

    int deletions() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return deletions_;
    }
    bool handedOver(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(handed_.begin(), handed_.end(), name) != handed_.end();
    }
    // The uploads handed over so far are forgotten.
    void forgetUploads() {
        std::lock_guard<std::mutex> lock(mutex_);
        handed_.clear();
    }

    void addDeleteJob(const DropboxPathJob&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++deletions_;
    }
    void addUploadJob(const DropboxUploadJob& job) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handed_.push_back(fs::path(job.dropboxPath).filename().string());
        }
        inner_->addUploadJob(job);
    }

private:
    mutable std::mutex mutex_;
    int deletions_ = 0;
    std::vector<std::string> handed_;
};

class DropboxSyncManagerTest : public testing_support::DropboxFixture {
protected:
    void TearDown() override {
        for (auto& client : clients_) {
            stopClient(*client);
        }
        clients_.clear();
        DropboxFixture::TearDown();
    }

    SyncClient& addClient() {
        clients_.push_back(std::make_unique<SyncClient>());
        SyncClient& client = *clients_.back();
        client.root = client.env.appData() + "projects/dropbox/";
        fs::create_directories(client.root);
        startClient(client);
        return client;
    }

    void startClient(SyncClient& client) {
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = mainQueue_;
        settings.downloadMemory = downloadMemory_;
        settings.spoolDownloadBytes = spoolDownloadBytes_;
        client.dropbox = createDropboxManager(nullptr, timedQueue_, settings);
        SyncConfiguration configuration;
        configuration.localRoot = client.root;
        configuration.fullDropboxRetryMs = fullDropboxRetryMs_;
        configuration.newProjectsPerListing = newProjectsPerListing_;
        DropboxManager* dropbox = client.dropbox;
        if (watchDownloads_) {
            watching_ = std::make_unique<DownloadWatchingDropbox>(client.dropbox, sim_.get());
            dropbox = watching_.get();
        } else if (checkRecords_) {
            checking_ = std::make_unique<RecordCheckingDropbox>(client.dropbox, &client.env.io());
            dropbox = checking_.get();
        } else if (!holdDownloadOf_.empty()) {
            downloadHolding_ = std::make_unique<DownloadHoldingDropbox>(client.dropbox, holdDownloadOf_);
            dropbox = downloadHolding_.get();
        } else if (holdPages_) {
            holding_ = std::make_unique<PageHoldingDropbox>(client.dropbox);
            dropbox = holding_.get();
        } else if (losePageNotices_) {
            noticeLosing_ = std::make_unique<PageNoticeLosingDropbox>(client.dropbox);
            dropbox = noticeLosing_.get();
        } else if (holdUploads_) {
            uploadHolding_ = std::make_unique<UploadHoldingDropbox>(client.dropbox);
            dropbox = uploadHolding_.get();
        } else if (gateUploads_) {
            uploadGate_ = std::make_unique<UploadGateDropbox>(client.dropbox);
            dropbox = uploadGate_.get();
        } else if (holdDeletes_) {
            deleteHolding_ = std::make_unique<DeleteHoldingDropbox>(client.dropbox);
            dropbox = deleteHolding_.get();
        }
        client.sync = createDropboxSyncManager(nullptr, dropbox, mainQueue_, &client.env.io(), configuration);
        client.sync->setAccessToken(sim_->issueAccessToken().c_str());
        SyncClient* target = &client;
        client.sync->notificationListener = [this, target](ProjectSyncManager*,
                                                           const SyncNotification& notice) {
            target->notices.push_back(notice);
            if (notice.kind == SNK_FileDownloaded && importDownloads_) {
                importDownloaded(*target, notice);
            }
        };
        client.sync->errorListener = [target](ProjectSyncManager*, const SyncErrorNotification& error) {
            target->errors.push_back(error);
        };
        client.sync->ownershipListener = [target](ProjectSyncManager*,
                                                  const SyncOwnershipNotification& record) {
            target->ownership.push_back(record);
        };
    }

    // The next three requests to the endpoint meet a rate limit, a server error and a dropped connection.
    void scriptTransferFaults(const std::string& endpoint) {
        dropboxsim::SimFault rateLimit;
        rateLimit.status = 429;
        rateLimit.body =
            "{\"error_summary\": \"too_many_requests/\", \"error\": {\".tag\": \"too_many_requests\"}}";
        rateLimit.headers = {{"Retry-After", "1"}};
        sim_->scriptFault(endpoint, rateLimit);
        dropboxsim::SimFault serverError;
        serverError.status = 500;
        serverError.body = "internal";
        serverError.contentType = "text/plain";
        sim_->scriptFault(endpoint, serverError);
        dropboxsim::SimFault drop;
        drop.dropConnection = true;
        sim_->scriptFault(endpoint, drop);
    }

    // The program ends: the sync manager first, then the Dropbox manager.
    void stopClient(SyncClient& client) {
        if (client.sync != nullptr) {
            client.sync->stopSync();
            destroyDropboxSyncManager(client.sync);
        }
        if (client.dropbox != nullptr) {
            destroyDropboxManager(client.dropbox);
        }
        client.sync = nullptr;
        client.dropbox = nullptr;
    }

    // What the cloud store does: the downloaded copy replaces the project's file, then the import is noted.
    void importDownloaded(SyncClient& client, const SyncNotification& notice) {
        const std::string folder = client.folderOf(notice.project);
        std::string name = uuidText(notice.item);
        if (notice.fileType == SFT_Snapshot || notice.fileType == SFT_CalibrationProject) {
            name += "_" + std::to_string(notice.index);
        }
        static const char* const kExtensions[] = {"", "caproj", "devdata", "calproj", "db", "snap"};
        name += std::string(".") + kExtensions[notice.fileType];
        fs::rename(folder + ".tmp/Downloads/" + name, folder + name);
        client.sync->queueSyncJob({folder + name, SJK_FileImported});
        if (importTwice_) {
            client.sync->queueSyncJob({folder + name, SJK_FileImported});
        }
    }

    // A project of one camera with a snapshot, written by the cloud store into the client's mirror.
    void writeProject(SyncClient& client, const sys::uuid_t& project, const sys::uuid_t& camera) {
        const std::string folder = client.folderOf(project);
        writeText(folder + uuidText(project) + ".caproj", "project " + uuidText(project));
        writeText(folder + uuidText(camera) + ".devdata", "camera one");
        writeText(folder + uuidText(camera) + "_1.snap", std::string(3000, 's'));
        client.sync->registerProjectFolder(folder, project);
    }

    // A client whose project of one camera with a snapshot is written and synchronised.
    SyncClient& addClientWithSyncedProject(const sys::uuid_t& project, const sys::uuid_t& camera) {
        SyncClient& client = addClient();
        writeProject(client, project, camera);
        client.sync->startSync();
        EXPECT_TRUE(pumpUntil(
            [&] { return stateOf(client, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
        return client;
    }

    // The project's files on disk, without the sync's own state.
    static std::map<std::string, std::string> mirrorOf(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.find("dropbox.sync") == std::string::npos) {
                files[name] = readText(entry.path().string());
            }
        }
        return files;
    }

    bool remoteHas(const sys::uuid_t& project, const std::string& name, const std::string& content) {
        const std::string path = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + name;
        return sim_->hasFile(path) && sim_->fileContent(path) == content;
    }

    // The project folder's own listing has been taken: its records on disk hold the folder's cursor. (Its
    // longpoll alone does not say so; the listed batch may still wait for the worker.)
    static bool folderListed(SyncClient& client, const sys::uuid_t& project) {
        DropboxSyncFile records(&client.env.io(), client.folderOf(project) + kSyncFileName);
        return records.loadFromFile() == SFS_Ok && !records.getCursor().empty();
    }

    SyncFileStateRecord stateOf(SyncClient& client, const sys::uuid_t& project, const std::string& name) {
        SyncFileStateRecord record;
        record.state = -1;
        client.sync->getFileSyncInfoByPath(client.folderOf(project), client.folderOf(project) + name, record);
        return record;
    }

    // Client b, watched, takes in a's synchronised camera file; then a changes it, and the listed revision
    // reaches b with other bytes of its length, which b refuses as a malformed answer.
    void changeWithOtherBytesThanListed(SyncClient& a, SyncClient& b, const sys::uuid_t& project,
                                        const std::string& dataName) {
        b.sync->startSync();
        ASSERT_TRUE(pumpUntil([&] {
            return fs::exists(b.folderOf(project) + dataName) &&
                   stateOf(b, project, dataName).state == FSS_Synced;
        }));
        watching_->tamper(dataName);
        const std::int32_t malformed = cloudErrorCodeForDropboxError(DBE_MalformedAnswer);
        writeText(a.folderOf(project) + dataName, "camera one, changed");
        a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
        ASSERT_TRUE(pumpUntil([&] { return b.errorCount(malformed) == 1; }));
        EXPECT_TRUE(watching_->tamperGiven());
    }

    std::vector<std::unique_ptr<SyncClient>> clients_;
    bool importDownloads_ = true;
    // Each import is noted twice, as when the same download is taken in twice.
    bool importTwice_ = false;
    std::uint32_t fullDropboxRetryMs_ = SyncConfiguration().fullDropboxRetryMs;
    // The next client started hands its uploads over through checking_.
    bool checkRecords_ = false;
    std::unique_ptr<RecordCheckingDropbox> checking_;
    // The next client started hands its listing pages over through holding_.
    bool holdPages_ = false;
    std::unique_ptr<PageHoldingDropbox> holding_;
    // The next client started holds back the finished download of the file of this name.
    std::string holdDownloadOf_;
    std::unique_ptr<DownloadHoldingDropbox> downloadHolding_;
    // The next client started hears of its listing pages through noticeLosing_.
    bool losePageNotices_ = false;
    std::unique_ptr<PageNoticeLosingDropbox> noticeLosing_;
    // The next client started hands its uploads over through uploadHolding_.
    bool holdUploads_ = false;
    std::unique_ptr<UploadHoldingDropbox> uploadHolding_;
    // A client whose uploads go through uploadGate_, with two projects of one camera each written and synced
    // (their snapshots confirmed). A wait that fails is reported; the caller stops on HasFailure().
    SyncClient& addGatedClientWithTwoSyncedProjects(const sys::uuid_t& first, const sys::uuid_t& firstCamera,
                                                    const sys::uuid_t& second,
                                                    const sys::uuid_t& secondCamera) {
        gateUploads_ = true;
        SyncClient& client = addClient();
        gateUploads_ = false;
        writeProject(client, first, firstCamera);
        writeProject(client, second, secondCamera);
        client.sync->startSync();
        for (const auto& synced : {std::pair{first, firstCamera}, std::pair{second, secondCamera}}) {
            EXPECT_TRUE(pumpUntil([&] {
                return stateOf(client, synced.first, uuidText(synced.second) + "_1.snap").state == FSS_Synced;
            })) << uuidText(synced.first);
        }
        return client;
    }

    // The next client started hands its uploads over through uploadGate_.
    bool gateUploads_ = false;
    std::unique_ptr<UploadGateDropbox> uploadGate_;
    // The next client started hands its deletions and uploads over through deleteHolding_.
    bool holdDeletes_ = false;
    std::unique_ptr<DeleteHoldingDropbox> deleteHolding_;
    // The next client started hands its downloads and their events over through watching_.
    bool watchDownloads_ = false;
    std::unique_ptr<DownloadWatchingDropbox> watching_;
    // The budget of the download bodies of the clients started from now on (null: their own).
    std::shared_ptr<DropboxDownloadMemory> downloadMemory_;
    // The spool threshold of the Dropbox managers of the clients started from now on.
    std::int64_t spoolDownloadBytes_ = DropboxManagerSettings{}.spoolDownloadBytes;
    std::int32_t newProjectsPerListing_ = SyncConfiguration().newProjectsPerListing;
};

// A project written on one client goes up whole (the snapshot after its camera's data) and comes down
// whole on the other, through the downloads folder and the import; both mirrors end equal and synced.
TEST_F(DropboxSyncManagerTest, AProjectWrittenOnOneClientArrivesWholeOnTheOther) {
    const sys::uuid_t project = uuidOf(0x11);
    const sys::uuid_t camera = uuidOf(0x22);
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    const std::string snapName = uuidText(camera) + "_1.snap";
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, uuidText(project) + ".caproj", "project " + uuidText(project)) &&
               remoteHas(project, uuidText(camera) + ".devdata", "camera one") &&
               remoteHas(project, snapName, std::string(3000, 's'));
    }));
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, snapName).state == FSS_Synced; }));
    EXPECT_EQ(stateOf(a, project, uuidText(camera) + ".devdata").state, FSS_Synced);
    EXPECT_GE(a.count(SNK_UploadStarted), 3u);

    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project)) &&
               mirrorOf(b.folderOf(project)) == mirrorOf(a.folderOf(project)) &&
               stateOf(b, project, snapName).state == FSS_Synced;
    }));
    EXPECT_EQ(b.count(SNK_FileDownloaded), 3u);
    // Code 20 of the project-data folder that exists already is the one notice expected.
    for (const SyncClient* client : {&a, &b}) {
        EXPECT_EQ(client->errors.size(), client->errorCount(20));
    }
    // Nothing is left in the downloads folder once the files are imported.
    EXPECT_TRUE(fs::is_empty(b.folderOf(project) + ".tmp/Downloads/"));
}

// A project of many cameras comes down on a second client in one go: downloads finish on the Dropbox threads
// while the sync worker is still taking the earlier ones, and every file arrives whole and is imported.
TEST_F(DropboxSyncManagerTest, ManyDownloadsFinishingWhileTheWorkerTakesThemAllArrive) {
    const sys::uuid_t project = uuidOf(0x31);
    constexpr int kCameras = 16;
    SyncClient& a = addClient();
    const std::string folder = a.folderOf(project);
    writeText(folder + uuidText(project) + ".caproj", "project " + uuidText(project));
    std::vector<std::string> snapshots;
    for (int i = 0; i < kCameras; ++i) {
        const sys::uuid_t camera = uuidOf(static_cast<std::uint8_t>(0x40 + i));
        writeText(folder + uuidText(camera) + ".devdata", "camera " + std::to_string(i));
        snapshots.push_back(uuidText(camera) + "_1.snap");
        writeText(folder + snapshots.back(), std::string(2000 + 10 * i, 's'));
    }
    a.sync->registerProjectFolder(folder, project);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& name : snapshots) {
            if (stateOf(a, project, name).state != FSS_Synced) {
                return false;
            }
        }
        return true;
    }));

    // The receiver's budget has room for one download of unknown size and a few listed files: the bodies its
    // worker has not taken yet count against it, and every one arrives all the same.
    constexpr std::int64_t kBudget = 80 * 1024;
    downloadMemory_ = std::make_shared<DropboxDownloadMemory>(kBudget);
    watchDownloads_ = true;
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project)) && mirrorOf(b.folderOf(project)) == mirrorOf(folder) &&
               stateOf(b, project, snapshots.back()).state == FSS_Synced;
    }));
    EXPECT_EQ(b.count(SNK_FileDownloaded), static_cast<std::size_t>(1 + 2 * kCameras));
    EXPECT_TRUE(fs::is_empty(b.folderOf(project) + ".tmp/Downloads/"));
    EXPECT_GE(watching_->downloadsSeen(), 1 + 2 * kCameras);
    EXPECT_EQ(watching_->sharesLeftBehind(), 0) << "the sync keeps each body's share with its bytes";
    EXPECT_LE(downloadMemory_->peakHeldBytes(), kBudget);
    EXPECT_EQ(downloadMemory_->heldBytes(), 0);
}

// A camera changed on both clients: the first upload wins, the second is refused as a conflict, the record
// turns to conflict and the Dropbox version lands in the downloads folder beside the local one, reported as
// code 15. The local change is kept, and a further local write starts no upload.
TEST_F(DropboxSyncManagerTest, AFileChangedOnBothSidesEndsInConflictWithBothVersionsKept) {
    const sys::uuid_t project = uuidOf(0x31);
    const sys::uuid_t camera = uuidOf(0x32);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project) + dataName) &&
               stateOf(b, project, dataName).state == FSS_Synced &&
               stateOf(a, project, dataName).state == FSS_Synced;
    }));

    writeText(a.folderOf(project) + dataName, "changed on a");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(project, dataName, "changed on a"); }));
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_Synced; }));
    // b has not yet taken a's version in: its upload is based on the older revision.
    importDownloads_ = false;
    writeText(b.folderOf(project) + dataName, "changed on b");
    b.sync->queueSyncJob({b.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return b.errorCount(15) == 1; }));
    EXPECT_EQ(stateOf(b, project, dataName).state, FSS_Conflict);
    EXPECT_EQ(readText(b.folderOf(project) + dataName), "changed on b");
    EXPECT_EQ(readText(b.folderOf(project) + ".tmp/Downloads/" + dataName), "changed on a");
    EXPECT_EQ(sim_->fileContent(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + dataName),
              "changed on a");
    const SyncErrorNotification conflict = *std::find_if(
        b.errors.begin(), b.errors.end(), [](const SyncErrorNotification& e) { return e.code == 15; });
    EXPECT_EQ(conflict.category, 2);
    EXPECT_TRUE(conflict.item == camera);
    EXPECT_EQ(conflict.fileType, SFT_DeviceData);

    const int uploads = sim_->requestCount("2/files/upload");
    writeText(b.folderOf(project) + dataName, "changed on b again");
    b.sync->queueSyncJob({b.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return b.count(SNK_LocalChangeInConflict) == 1; }));
    EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads);
}

// A camera's file changed on one client; the other's download of the change meets a peer that answers with
// another length than the listing gave (fewer bytes, under a result that agrees with them). The download is
// refused as a malformed answer with its reason, and the local copy stays as it was.
TEST_F(DropboxSyncManagerTest, ADownloadOfAnotherLengthThanListedIsRefusedAndTheLocalCopyStays) {
    const sys::uuid_t project = uuidOf(0x35);
    const sys::uuid_t camera = uuidOf(0x36);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project) + dataName) &&
               stateOf(b, project, dataName).state == FSS_Synced;
    }));

    dropboxsim::SimFault hostile;
    hostile.status = 200;
    hostile.body = "cut";
    hostile.contentType = "application/octet-stream";
    const std::string remote = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + dataName;
    std::string lower = remote;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    hostile.headers = {
        {"Dropbox-API-Result",
         "{\".tag\": \"file\", \"name\": \"" + dataName + "\", \"path_lower\": \"" + lower +
             "\", \"path_display\": \"" + remote +
             "\", \"id\": \"id:cut\", \"rev\": \"0000c0ffee\", \"size\": 3, \"content_hash\": \"" +
             dropboxsim::DropboxSim::contentHash("cut") + "\"}"}};
    sim_->scriptFault("2/files/download", hostile);
    const int downloads = sim_->requestCount("2/files/download");
    const std::int32_t malformed = cloudErrorCodeForDropboxError(DBE_MalformedAnswer);
    writeText(a.folderOf(project) + dataName, "camera one, changed");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return b.errorCount(malformed) == 1; }));
    EXPECT_EQ(sim_->requestCount("2/files/download"), downloads + 1);
    EXPECT_EQ(readText(b.folderOf(project) + dataName), "camera one");
    EXPECT_FALSE(fs::exists(b.folderOf(project) + ".tmp/Downloads/" + dataName));
    EXPECT_EQ(b.count(SNK_FileDownloaded), 3u) << "only the first three files";
    const SyncErrorNotification refused =
        *std::find_if(b.errors.begin(), b.errors.end(),
                      [&](const SyncErrorNotification& e) { return e.code == malformed; });
    EXPECT_TRUE(refused.item == camera);
    EXPECT_NE(std::string(refused.description).find("where its listing gave 19"), std::string::npos)
        << refused.description;
}

// A peer that answers the listed revision with other bytes of the listed length, under a content hash that
// agrees with those bytes (a hostile or broken service): the listing's hash for that revision refuses them,
// and the local copy stays.
TEST_F(DropboxSyncManagerTest, ADownloadOfTheListedRevisionWithOtherContentIsRefused) {
    const sys::uuid_t project = uuidOf(0x37);
    const sys::uuid_t camera = uuidOf(0x38);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    watchDownloads_ = true;
    SyncClient& b = addClient();
    ASSERT_NO_FATAL_FAILURE(changeWithOtherBytesThanListed(a, b, project, dataName));
    EXPECT_EQ(readText(b.folderOf(project) + dataName), "camera one");
    EXPECT_FALSE(fs::exists(b.folderOf(project) + ".tmp/Downloads/" + dataName));
    EXPECT_EQ(b.count(SNK_FileDownloaded), 3u) << "only the first three files";
}

// Where the clients' spooled download bodies arrive (below the mirror's temporary folder).
std::string spoolFolderOf(const SyncClient& client) {
    return client.root + ".tmp/DownloadSpool/";
}

bool spoolFolderEmptyOf(const SyncClient& client) {
    return !fs::exists(spoolFolderOf(client)) || fs::is_empty(spoolFolderOf(client));
}

// Bodies beyond the spool threshold come down into a spool file through a small buffer and are renamed
// into place: the other client's mirror ends byte for byte equal, the budget never held more than a
// buffer per body, and no spool file stays.
TEST_F(DropboxSyncManagerTest, ALargeFileComesDownThroughItsSpoolFileByteForByte) {
    const sys::uuid_t project = uuidOf(0x41);
    const sys::uuid_t camera = uuidOf(0x42);
    const std::string snapName = uuidText(camera) + "_1.snap";
    std::string large(std::size_t{3} << 20, 0);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    writeText(a.folderOf(project) + snapName, large);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, snapName).state == FSS_Synced; }));

    spoolDownloadBytes_ = 1024;
    downloadMemory_ = std::make_shared<DropboxDownloadMemory>(std::int64_t{64} << 20);
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project) + snapName) &&
               stateOf(b, project, snapName).state == FSS_Synced;
    }));
    EXPECT_TRUE(readText(b.folderOf(project) + snapName) == large);
    EXPECT_EQ(mirrorOf(b.folderOf(project)), mirrorOf(a.folderOf(project)));
    // Other files above the threshold come down beside it: at most a buffer in each download slot.
    EXPECT_LE(downloadMemory_->peakHeldBytes(), 4 * 64 * 1024) << "a buffer per body, not the body";
    EXPECT_TRUE(pumpUntil([&] { return spoolFolderEmptyOf(b); }));
    EXPECT_EQ(downloadMemory_->heldBytes(), 0);
}

// The listed revision answered with other bytes of its length, spooled: refused as held bytes are, the
// local copy stays, and its spool file goes.
TEST_F(DropboxSyncManagerTest, ASpooledDownloadWithOtherContentThanListedIsRefusedAndItsFileRemoved) {
    const sys::uuid_t project = uuidOf(0x43);
    const sys::uuid_t camera = uuidOf(0x44);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    watchDownloads_ = true;
    // "camera one, changed" is longer than the threshold: its body goes to a spool file.
    spoolDownloadBytes_ = 16;
    SyncClient& b = addClient();
    ASSERT_NO_FATAL_FAILURE(changeWithOtherBytesThanListed(a, b, project, dataName));
    EXPECT_EQ(readText(b.folderOf(project) + dataName), "camera one");
    EXPECT_FALSE(fs::exists(b.folderOf(project) + ".tmp/Downloads/" + dataName));
    EXPECT_TRUE(pumpUntil([&] { return spoolFolderEmptyOf(b); }));
}

// A spool file that a killed run left goes at the next start; what else the folder holds stays.
TEST_F(DropboxSyncManagerTest, ASpoolFileLeftByAKilledRunIsRemovedAtTheNextStart) {
    SyncClient& a = addClient();
    stopClient(a);
    writeText(spoolFolderOf(a) + "download-k1ll3d", "half a body");
    writeText(spoolFolderOf(a) + "unrelated.txt", "kept");
    startClient(a);
    EXPECT_FALSE(fs::exists(spoolFolderOf(a) + "download-k1ll3d"));
    EXPECT_TRUE(fs::exists(spoolFolderOf(a) + "unrelated.txt"));
}

// A download taken into the project twice (the same version arriving twice, or listed again while it was
// being taken in) keeps the version it agreed on: the receiver's next edit goes up on it, with no conflict.
TEST_F(DropboxSyncManagerTest, ADownloadTakenInTwiceKeepsItsRevisionSoTheNextEditIsNoConflict) {
    const sys::uuid_t project = uuidOf(0x33);
    const sys::uuid_t camera = uuidOf(0x34);
    const std::string projectName = uuidText(project) + ".caproj";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return stateOf(b, project, projectName).state == FSS_Synced; }));
    importTwice_ = true;
    writeText(a.folderOf(project) + projectName, "project changed on a");
    a.sync->queueSyncJob({a.folderOf(project) + projectName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + projectName) == "project changed on a" &&
               stateOf(b, project, projectName).state == FSS_Synced && b.count(SNK_FileImported) >= 1;
    }));
    const SyncFileStateRecord taken = stateOf(b, project, projectName);
    EXPECT_EQ(taken.revision, stateOf(a, project, projectName).revision);
    EXPECT_STREQ(taken.contentHash, stateOf(a, project, projectName).contentHash);

    writeText(b.folderOf(project) + projectName, "project changed on b");
    b.sync->queueSyncJob({b.folderOf(project) + projectName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, projectName, "project changed on b") &&
               stateOf(b, project, projectName).state == FSS_Synced;
    })) << "record "
        << stateOf(b, project, projectName).state << ", conflicts " << b.errorCount(15);
    EXPECT_EQ(b.errorCount(15), 0u);
}

// Two files change while the second client is not running. At its start their listing comes in two
// pages; it takes the first only, after the second has arrived, and ends. Its records keep the cursor of
// the page they took: the next start lists the second page again and its file comes down too.
TEST_F(DropboxSyncManagerTest, AListingPageNotTakenBeforeTheProgramEndedIsListedAgainAtTheNextStart) {
    const sys::uuid_t project = uuidOf(0x39);
    const sys::uuid_t camera = uuidOf(0x3a);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string snapName = uuidText(camera) + "_1.snap";
    const std::string snapshot(3000, 't');
    SyncClient& a = addClientWithSyncedProject(project, camera);
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return stateOf(b, project, snapName).state == FSS_Synced && folderListed(b, project); }));
    stopClient(b);
    writeText(a.folderOf(project) + dataName, "camera changed");
    writeText(a.folderOf(project) + snapName, snapshot);
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    a.sync->queueSyncJob({a.folderOf(project) + snapName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, dataName, "camera changed") && remoteHas(project, snapName, snapshot);
    }));

    sim_->setListPageSize(1);
    holdPages_ = true;
    startClient(b);
    holdPages_ = false;
    b.sync->registerProjectFolder(b.folderOf(project), project);
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return holding_->released() && (readText(b.folderOf(project) + dataName) == "camera changed" ||
                                        readText(b.folderOf(project) + snapName) == snapshot);
    }));
    stopClient(b);

    startClient(b);
    b.sync->registerProjectFolder(b.folderOf(project), project);
    b.sync->startSync();
    EXPECT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + dataName) == "camera changed" &&
               readText(b.folderOf(project) + snapName) == snapshot &&
               stateOf(b, project, dataName).state == FSS_Synced &&
               stateOf(b, project, snapName).state == FSS_Synced;
    })) << "records "
        << stateOf(b, project, dataName).state << " " << stateOf(b, project, snapName).state;
}

// A download whose answer comes late, after a newer version of the same file was downloaded and taken in:
// the late, older copy replaces nothing and stops nothing. The version Dropbox holds is asked for once
// more, and the folder goes on synchronising.
TEST_F(DropboxSyncManagerTest, ALateDownloadOfAnOlderVersionReplacesNothingAndTheFolderSyncsOn) {
    const sys::uuid_t project = uuidOf(0x3b);
    const sys::uuid_t camera = uuidOf(0x3c);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil(
        [&] { return stateOf(b, project, dataName).state == FSS_Synced && folderListed(b, project); }));
    const auto change = [&](const std::string& content) {
        writeText(a.folderOf(project) + dataName, content);
        a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
        return pumpUntil([&] { return remoteHas(project, dataName, content); });
    };
    const int downloads = sim_->requestCount("2/files/download");
    dropboxsim::SimFault late;
    late.holdAnswerMs = 6000;
    sim_->scriptFault("2/files/download", late);
    ASSERT_TRUE(change("older"));
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/download") > downloads; }));
    ASSERT_TRUE(change("newer"));
    ASSERT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + dataName) == "newer" &&
               stateOf(b, project, dataName).state == FSS_Synced;
    })) << "b holds '"
        << readText(b.folderOf(project) + dataName) << "', record " << stateOf(b, project, dataName).state
        << ", downloads asked " << sim_->requestCount("2/files/download") - downloads << ", errors "
        << b.errors.size() << (b.errors.empty() ? 0 : b.errors.back().code);
    // The held answer arrives: the current version is asked for again, or the folder's sync stopped.
    ASSERT_TRUE(pumpUntil(
        [&] { return sim_->requestCount("2/files/download") >= downloads + 3 || b.errorCount(6) != 0; }));
    EXPECT_EQ(b.errorCount(6), 0u);
    ASSERT_TRUE(change("newest"));
    EXPECT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + dataName) == "newest" &&
               stateOf(b, project, dataName).state == FSS_Synced &&
               stateOf(b, project, dataName).revision == stateOf(a, project, dataName).revision;
    }));
    EXPECT_EQ(b.errorCount(15), 0u);
}

// A download asked for before its file's deletion was finished lands after it (a start fetching a file
// whose deletion comes in meanwhile): it is dropped, the file stays deleted, and the folder goes on
// synchronising.
TEST_F(DropboxSyncManagerTest, ADownloadLandingAfterItsFilesDeletionFinishedIsDroppedAndTheFolderSyncsOn) {
    const sys::uuid_t project = uuidOf(0x3d);
    const sys::uuid_t camera = uuidOf(0x3e);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string snapName = uuidText(camera) + "_1.snap";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    holdDownloadOf_ = snapName;
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return downloadHolding_->holding() && folderListed(b, project); }));
    fs::remove(a.folderOf(project) + snapName);
    a.sync->queueSyncJob({a.folderOf(project) + snapName, SJK_StartFileDeletion});
    ASSERT_TRUE(pumpUntil([&] { return stateOf(b, project, snapName).state == -1; }))
        << "b's record of the snapshot stayed in state " << stateOf(b, project, snapName).state;
    downloadHolding_->release();
    writeText(a.folderOf(project) + dataName, "camera changed");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + dataName) == "camera changed" || b.errorCount(6) != 0;
    }));
    EXPECT_EQ(b.errorCount(6), 0u) << "the late download stopped the folder's synchronisation";
    EXPECT_FALSE(fs::exists(b.folderOf(project) + snapName));
    EXPECT_TRUE(pumpUntil([&] { return stateOf(b, project, dataName).state == FSS_Synced; }));
}

// An upload reaches Dropbox but its answer is lost, and the program ends; the camera changes again before
// the next start. Dropbox's copy is recognised by its content hash as this client's own: its revision is
// taken and the newer change goes up on top of it, with no conflict.
TEST_F(DropboxSyncManagerTest, AnUploadWhoseAnswerWasLostIsTakenAsTheClientsOwnAndNotAsAConflict) {
    const sys::uuid_t project = uuidOf(0x35);
    const sys::uuid_t camera = uuidOf(0x36);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    dropboxsim::SimFault lost;
    lost.dropAnswer = true;
    sim_->scriptFault("2/files/upload", lost);
    writeText(a.folderOf(project) + dataName, "changed once");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(project, dataName, "changed once"); }));
    stopClient(a);
    writeText(a.folderOf(project) + dataName, "changed twice");

    startClient(a);
    a.sync->registerProjectFolder(a.folderOf(project), project);
    a.sync->startSync();
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, dataName, "changed twice") &&
               stateOf(a, project, dataName).state == FSS_Synced;
    })) << "record "
        << stateOf(a, project, dataName).state << ", conflicts " << a.errorCount(15);
    EXPECT_EQ(a.errorCount(15), 0u);
    EXPECT_FALSE(fs::exists(a.folderOf(project) + ".tmp/Downloads/" + dataName));
}

// The client's own upload is listed before its answer comes back (the service holds the answer): the
// listed version is the one this client holds, so nothing is downloaded, and the answer settles the record.
TEST_F(DropboxSyncManagerTest, AClientsOwnUploadListedBeforeItsAnswerIsNotDownloaded) {
    const sys::uuid_t project = uuidOf(0x37);
    const sys::uuid_t camera = uuidOf(0x38);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    const int downloads = sim_->requestCount("2/files/download");
    const int listings = sim_->requestCount("2/files/list_folder/continue");
    dropboxsim::SimFault held;
    held.holdAnswerMs = 3000;
    sim_->scriptFault("2/files/upload", held);
    writeText(a.folderOf(project) + dataName, "changed here");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, dataName, "changed here") &&
               sim_->requestCount("2/files/list_folder/continue") > listings;
    }));
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_Synced; }));
    EXPECT_EQ(sim_->requestCount("2/files/download"), downloads);
    EXPECT_EQ(a.errorCount(15), 0u);
}

// A download that cannot be written (the disk is full; here the downloads folder is blocked) is reported as
// code 7, changes no local file and keeps the record pending, so the next start fetches it again.
TEST_F(DropboxSyncManagerTest, ADownloadThatCannotBeWrittenLosesNothingAndIsFetchedAgainAtTheNextStart) {
    const sys::uuid_t project = uuidOf(0x91);
    const sys::uuid_t camera = uuidOf(0x92);
    const std::string dataName = uuidText(camera) + ".devdata";
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    SyncClient& b = addClient();
    b.sync->startSync();
    // The whole project is down first: a snapshot still on its way would meet the blocked folder as well.
    ASSERT_TRUE(pumpUntil([&] {
        return stateOf(b, project, uuidText(project) + ".caproj").state == FSS_Synced &&
               stateOf(b, project, dataName).state == FSS_Synced &&
               stateOf(b, project, uuidText(camera) + "_1.snap").state == FSS_Synced;
    }));

    const std::string downloads = b.folderOf(project) + ".tmp/Downloads";
    fs::remove_all(downloads);
    writeText(downloads, "not a folder");
    writeText(a.folderOf(project) + dataName, "camera two");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return b.errorCount(7) >= 1; }));
    ASSERT_EQ(b.errorCount(7), 1u);
    const SyncErrorNotification failed = *std::find_if(
        b.errors.begin(), b.errors.end(), [](const SyncErrorNotification& e) { return e.code == 7; });
    EXPECT_EQ(failed.category, 1);
    EXPECT_TRUE(failed.item == camera);
    EXPECT_EQ(failed.fileType, SFT_DeviceData);
    EXPECT_EQ(readText(b.folderOf(project) + dataName), "camera one");
    EXPECT_EQ(stateOf(b, project, dataName).state, FSS_DownloadPending);

    stopClient(b);
    fs::remove(downloads);
    startClient(b);
    b.sync->registerProjectFolder(b.folderOf(project), project);
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return readText(b.folderOf(project) + dataName) == "camera two" &&
               stateOf(b, project, dataName).state == FSS_Synced;
    }));
}

// Sync records lost while the program was not running, and a camera changed meanwhile that was never
// uploaded: the next start lists the project with no record of what was synchronised. The unchanged files
// are taken as they are in Dropbox; the changed camera is not replaced but ends in conflict, its local
// version kept and the Dropbox version beside it in the downloads folder, reported as code 15.
TEST_F(DropboxSyncManagerTest, AChangeNotUploadedSurvivesLostSyncRecordsAsAConflict) {
    const sys::uuid_t project = uuidOf(0x45);
    const sys::uuid_t camera = uuidOf(0x46);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string snapName = uuidText(camera) + "_1.snap";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_Synced; }));
    stopClient(a);
    writeText(a.folderOf(project) + dataName, "changed while offline");
    fs::remove(a.folderOf(project) + kSyncFileName);
    fs::remove(a.folderOf(project) + kSyncFileBackupName);

    startClient(a);
    a.sync->registerProjectFolder(a.folderOf(project), project);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return stateOf(a, project, uuidText(project) + ".caproj").state == FSS_Synced &&
               stateOf(a, project, snapName).state == FSS_Synced &&
               (a.errorCount(15) >= 1 || stateOf(a, project, dataName).state == FSS_Synced);
    }));
    EXPECT_EQ(readText(a.folderOf(project) + dataName), "changed while offline");
    EXPECT_EQ(stateOf(a, project, dataName).state, FSS_Conflict);
    ASSERT_EQ(a.errorCount(15), 1u);
    EXPECT_EQ(readText(a.folderOf(project) + ".tmp/Downloads/" + dataName), "camera one");
    EXPECT_TRUE(remoteHas(project, dataName, "camera one"));
    EXPECT_EQ(readText(a.folderOf(project) + snapName), std::string(3000, 's'));
}

// Records created by the very pass that starts the uploads have no backup to return to: each upload reaches
// the Dropbox manager only once they show it pending on disk, so that a program killed in that pass never
// leaves a file in Dropbox behind empty records.
TEST_F(DropboxSyncManagerTest, AnUploadIsHandedToDropboxOnlyOnceItsRecordIsOnDisk) {
    const sys::uuid_t project = uuidOf(0x45);
    const sys::uuid_t camera = uuidOf(0x46);
    checkRecords_ = true;
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    ASSERT_TRUE(
        pumpUntil([&] { return stateOf(a, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
    EXPECT_TRUE(remoteHas(project, uuidText(camera) + ".devdata", "camera one"));
    EXPECT_EQ(checking_->uploads(), 3);
    EXPECT_EQ(checking_->unrecordedUploads(), std::vector<std::string>());
}

// Faults on the way: a rate limit, a server error and a dropped connection are waited out and retried by
// the Dropbox manager, none reported. The program ends with that work outstanding, and the next start
// resumes it from the records.
TEST_F(DropboxSyncManagerTest, UploadsThatFailOrAreCutByTheProgramsEndAreResumedAtTheNextStart) {
    const sys::uuid_t project = uuidOf(0x41);
    const sys::uuid_t camera = uuidOf(0x42);
    const std::string dataName = uuidText(camera) + ".devdata";
    scriptTransferFaults("2/files/upload");
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/upload") >= 3; }));
    const std::int32_t lostConnection = cloudErrorCodeForDropboxError(DBE_NoConnection);
    EXPECT_EQ(a.errorCount(lostConnection), 0u);
    // The program ends; nothing of the local project is lost and its records still say what is pending.
    stopClient(a);
    EXPECT_EQ(readText(a.folderOf(project) + dataName), "camera one");
    EXPECT_FALSE(fs::exists(a.folderOf(project) + kSyncFileBackupName));

    startClient(a);
    a.sync->registerProjectFolder(a.folderOf(project), project);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, uuidText(project) + ".caproj", "project " + uuidText(project)) &&
               remoteHas(project, dataName, "camera one") &&
               remoteHas(project, uuidText(camera) + "_1.snap", std::string(3000, 's'));
    }));
    ASSERT_TRUE(
        pumpUntil([&] { return stateOf(a, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
}

// Faults on the way down to a second client: a longpoll that asks to back off, a rate limit, a server
// error and a dropped connection on downloads, all waited out and retried; the client ends meanwhile.
// After its restart the second client's mirror equals the first's, whose own files never changed.
TEST_F(DropboxSyncManagerTest, DownloadsThroughSlowListingsAndFailuresEndInEqualMirrorsOnBothClients) {
    const sys::uuid_t project = uuidOf(0xC1);
    const sys::uuid_t camera = uuidOf(0xC2);
    const std::string snapName = uuidText(camera) + "_1.snap";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    const auto written = mirrorOf(a.folderOf(project));

    dropboxsim::SimFault slow;
    slow.longpollBackoff = 2;
    sim_->scriptFault("2/files/list_folder/longpoll", slow);
    scriptTransferFaults("2/files/download");
    SyncClient& b = addClient();
    b.sync->startSync();
    const std::int32_t lostConnection = cloudErrorCodeForDropboxError(DBE_NoConnection);
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/download") >= 3; }));

    stopClient(b);
    startClient(b);
    if (fs::exists(b.folderOf(project))) {
        b.sync->registerProjectFolder(b.folderOf(project), project);
    }
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return fs::exists(b.folderOf(project)) && mirrorOf(b.folderOf(project)) == written &&
               stateOf(b, project, snapName).state == FSS_Synced;
    }));
    EXPECT_EQ(mirrorOf(a.folderOf(project)), written);
    EXPECT_EQ(b.errorCount(lostConnection), 0u) << "a dropped connection is not reported";
}

// A project folder deleted in Dropbox: the listing that shows its files deleted removes nothing locally
// and reports no single file; only after the counted passes and a fresh listing that fails as well is the
// project reported as removed, for the cloud store to ask the user. Every local file is still there.
TEST_F(DropboxSyncManagerTest, AProjectDeletedRemotelyIsReportedOnlyWhenAFreshListingConfirmsIt) {
    const sys::uuid_t project = uuidOf(0x81);
    const sys::uuid_t camera = uuidOf(0x82);
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    const auto before = mirrorOf(a.folderOf(project));
    a.sync->startSync();
    const std::string snapName = uuidText(camera) + "_1.snap";
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, snapName).state == FSS_Synced; }));
    // The project folder's own listing runs (its first listing has been taken).
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder/longpoll") >= 2; }));
    const int listings = sim_->requestCount("2/files/list_folder");

    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
    const SyncNotification removed = a.firstNotice(SNK_RemoteFileDeleted);
    EXPECT_EQ(removed.fileType, SFT_Project);
    EXPECT_TRUE(removed.item == project);
    EXPECT_TRUE(removed.project == project);
    // The confirmation was a listing of its own.
    EXPECT_GT(sim_->requestCount("2/files/list_folder"), listings);
    EXPECT_EQ(mirrorOf(a.folderOf(project)), before);
}

// A project folder removed in Dropbox before its own listing was ever taken: the project data folder's
// listing is held while the project goes up and is removed, so that listing shows the folder only as
// deleted. That alone starts the folder's listing, and the fresh listing confirms the removal.
TEST_F(DropboxSyncManagerTest, AProjectRemovedBeforeTheDataFolderListingShowedItIsReportedRemoved) {
    const sys::uuid_t project = uuidOf(0x8D);
    const sys::uuid_t camera = uuidOf(0x8E);
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    const auto before = mirrorOf(a.folderOf(project));
    // The first change listing after the folder appears is that of the project data folder.
    dropboxsim::SimFault held;
    held.delayMs = 8000;
    sim_->scriptFault("2/files/list_folder/continue", held);
    a.sync->startSync();
    const std::string snapName = uuidText(camera) + "_1.snap";
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, snapName).state == FSS_Synced; }));

    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
    const SyncNotification removed = a.firstNotice(SNK_RemoteFileDeleted);
    EXPECT_EQ(removed.fileType, SFT_Project);
    EXPECT_TRUE(removed.item == project);
    EXPECT_EQ(mirrorOf(a.folderOf(project)), before);
}

// A project folder deleted in Dropbox while the client was not running: at the next start its folder is
// not listed, and a listing from the folder's start (not from its old cursor, which would only go on
// showing changes) confirms after the counted passes that it is gone. Nothing local is deleted.
TEST_F(DropboxSyncManagerTest, AProjectDeletedInDropboxWhileTheClientWasNotRunningIsReportedAfterItsStart) {
    const sys::uuid_t project = uuidOf(0x85);
    const sys::uuid_t camera = uuidOf(0x86);
    SyncClient& a = addClientWithSyncedProject(project, camera);
    const auto before = mirrorOf(a.folderOf(project));
    // The client had listed the folder before it ended.
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    stopClient(a);

    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    startClient(a);
    a.sync->registerProjectFolder(a.folderOf(project), project);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
    const SyncNotification removed = a.firstNotice(SNK_RemoteFileDeleted);
    EXPECT_EQ(removed.fileType, SFT_Project);
    EXPECT_TRUE(removed.item == project);
    EXPECT_EQ(mirrorOf(a.folderOf(project)), before);
}

// The same when the program ended before the folder's own listing was taken (its records hold no cursor
// yet, though Dropbox had confirmed its files): the next start does not take it for a project never
// synchronised, which would leave it unlisted, but lists it and reports it removed. Nothing is uploaded and
// nothing local deleted.
TEST_F(DropboxSyncManagerTest, AProjectRemovedBeforeItsFolderWasListedHereIsReportedAfterTheNextStart) {
    const sys::uuid_t project = uuidOf(0x8A);
    const sys::uuid_t camera = uuidOf(0x8B);
    SyncClient& a = addClientWithSyncedProject(project, camera);
    const auto before = mirrorOf(a.folderOf(project));
    stopClient(a);
    {
        DropboxSyncFile records(&a.env.io(), a.folderOf(project) + kSyncFileName);
        ASSERT_EQ(records.loadFromFile(), SFS_Ok);
        records.setCursor("");
        ASSERT_TRUE(records.saveToFile());
    }

    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    const int uploads = sim_->requestCount("2/files/upload");
    startClient(a);
    a.sync->registerProjectFolder(a.folderOf(project), project);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
    EXPECT_EQ(mirrorOf(a.folderOf(project)), before);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads);
}

// A project folder deleted in Dropbox and written there again (another client's changed camera) while the
// deletion is being checked: the fresh listing finds the folder, the changed camera arrives, nothing is
// reported removed or lost, and the next local change goes up again.
TEST_F(DropboxSyncManagerTest, AProjectFolderThatReappearsDuringTheDeletionCheckIsKeptAndSyncedOn) {
    const sys::uuid_t project = uuidOf(0x83);
    const sys::uuid_t camera = uuidOf(0x84);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string snapName = uuidText(camera) + "_1.snap";
    const std::string remoteFolder = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project";
    SyncClient& a = addClientWithSyncedProject(project, camera);
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder/longpoll") >= 2; }));
    const int continues = sim_->requestCount("2/files/list_folder/continue");

    sim_->removeEntry(remoteFolder);
    // Both listings (the project-data folder's and the project folder's) have seen the deletion.
    ASSERT_TRUE(
        pumpUntil([&] { return sim_->requestCount("2/files/list_folder/continue") >= continues + 2; }));
    sim_->putFile(remoteFolder + "/" + uuidText(project) + ".caproj", "project " + uuidText(project));
    sim_->putFile(remoteFolder + "/" + dataName, "camera changed");
    ASSERT_TRUE(pumpUntil([&] {
        return readText(a.folderOf(project) + dataName) == "camera changed" &&
               stateOf(a, project, dataName).state == FSS_Synced;
    }));
    // Past the counted passes and their confirmation, which would have reported the project removed.
    EXPECT_FALSE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 0u);
    EXPECT_EQ(readText(a.folderOf(project) + snapName), std::string(3000, 's'));

    writeText(a.folderOf(project) + dataName, "changed here");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(project, dataName, "changed here"); }));
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_Synced; }));
    EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 0u);
}

// A project reported removed from Dropbox stays out of it until its user decides, also across a restart:
// a camera changed here and a camera never synchronised are not uploaded (either would create the folder in
// Dropbox again), the records still say the project was removed, and nothing local is deleted. The user's
// decision (deleting the project, or switching its synchronisation off) is then answered at once, since
// nothing is left to remove in Dropbox.
TEST_F(DropboxSyncManagerTest, AProjectReportedRemovedUploadsNothingAfterARestartUntilItsUserDecides) {
    for (const auto& [decision, seed] :
         {std::pair{SJK_RemoveProjectFolder, 0xC0}, {SJK_MarkProjectRemoved, 0xC4}}) {
        SCOPED_TRACE(decision);
        const sys::uuid_t project = uuidOf(static_cast<std::uint8_t>(seed));
        const sys::uuid_t camera = uuidOf(static_cast<std::uint8_t>(seed + 1));
        const sys::uuid_t added = uuidOf(static_cast<std::uint8_t>(seed + 2));
        const std::string dataName = uuidText(camera) + ".devdata";
        const std::string addedName = uuidText(added) + ".devdata";
        SyncClient& a = addClientWithSyncedProject(project, camera);
        ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
        sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
        ASSERT_TRUE(
            pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
        const int uploads = sim_->requestCount("2/files/upload");
        writeText(a.folderOf(project) + dataName, "changed after the removal");
        a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
        writeText(a.folderOf(project) + addedName, "camera never synchronised");
        ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_UploadPending; }));
        const auto before = mirrorOf(a.folderOf(project));
        stopClient(a);

        const int listings = sim_->requestCount("2/files/list_folder");
        a.notices.clear();
        startClient(a);
        a.sync->registerProjectFolder(a.folderOf(project), project);
        a.sync->startSync();
        a.sync->queueSyncJob({a.folderOf(project) + addedName, SJK_UploadFile});
        a.sync->queueSyncJob({a.folderOf(project), SJK_RequestProjectSyncInfo});
        // The project-data folder, the project folder's fresh listing and its confirmation after the
        // counted passes.
        ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder") >= listings + 3; },
                              std::chrono::seconds(120)));
        RequestedProjectSyncInfo summary;
        ASSERT_TRUE(pumpUntil([&] { return a.sync->takeRequestedProjectSyncInfo(project, summary); }));
        EXPECT_EQ(summary.summary, SSS_Removed) << "the records keep the removal";
        EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 0u) << "reported once, through the records";

        a.sync->queueSyncJob({a.folderOf(project), decision});
        ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }));
        const SyncNotification answer = *std::find_if(a.notices.begin(), a.notices.end(), [](const auto& n) {
            return n.kind == SNK_RemoteFileDeleted;
        });
        EXPECT_EQ(answer.item, project);
        EXPECT_EQ(answer.removal, decision == SJK_MarkProjectRemoved ? 1 : 0);
        EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads);
        EXPECT_FALSE(
            sim_->hasFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + dataName));
        EXPECT_EQ(mirrorOf(a.folderOf(project)), before) << "the connector deletes, not the sync";
        stopClient(a);
    }
}

// The other client puts the removed project back with a newer version of this client's camera, and the
// folder's first listing here comes in pages of one entry, the camera's on the last: the camera is not
// taken for lost with the old folder, so this client does not upload its older copy over the other's (no
// conflict); it takes the newer one, and both mirrors end equal.
TEST_F(DropboxSyncManagerTest, AFileOnALaterPageOfARecreatedFoldersListingIsNotUploadedAgain) {
    const sys::uuid_t project = uuidOf(0x8A);
    const sys::uuid_t camera = uuidOf(0x8B);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string dataPath = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + dataName;
    SyncClient& a = addClientWithSyncedProject(project, camera);
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
    a.sync->stopSync();

    SyncClient& b = addClient();
    writeProject(b, project, camera);
    writeText(b.folderOf(project) + dataName, "camera two");
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return stateOf(b, project, dataName).state == FSS_Synced &&
               stateOf(b, project, uuidText(camera) + "_1.snap").state == FSS_Synced;
    }));
    // The camera's entry becomes the folder's latest change, so the last page lists it.
    sim_->putFile(dataPath, "camera two");
    const auto uploadsOfCamera = [&] {
        const std::vector<dropboxsim::SimRequest> requests = sim_->requests();
        return std::count_if(requests.begin(), requests.end(), [&](const dropboxsim::SimRequest& r) {
            return r.endpoint == "2/files/upload" && r.apiArg.find(dataName) != std::string::npos;
        });
    };
    // This client's first upload and the other client's.
    ASSERT_EQ(uploadsOfCamera(), 2);
    const int pages = sim_->requestCount("2/files/list_folder/continue");
    sim_->setListPageSize(1);
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return readText(a.folderOf(project) + dataName) == "camera two" &&
                   stateOf(a, project, dataName).state == FSS_Synced &&
                   mirrorOf(a.folderOf(project)) == mirrorOf(b.folderOf(project));
        },
        std::chrono::seconds(120)))
        << "camera on a: " << stateOf(a, project, dataName).state;
    EXPECT_GE(sim_->requestCount("2/files/list_folder/continue"), pages + 2) << "the listing came in pages";
    EXPECT_EQ(uploadsOfCamera(), 2) << "nothing uploaded twice";
    EXPECT_EQ(a.count(SNK_LocalChangeInConflict), 0u);
    EXPECT_EQ(b.count(SNK_LocalChangeInConflict), 0u);
    EXPECT_EQ(sim_->fileContent(dataPath), "camera two");
    EXPECT_EQ(stateOf(a, project, uuidText(project) + ".caproj").state, FSS_Synced);
    EXPECT_EQ(stateOf(a, project, uuidText(camera) + "_1.snap").state, FSS_Synced);
}

// A project folder created again in Dropbox by another client's upload after this client's counted passes
// had reported the project removed: the folder is listed afresh, the other client's files arrive, nothing
// of this client's copy is lost (in Dropbox the other client's folder is not deleted again, and this
// client's own camera goes up into it again), and the removal is not reported a second time.
TEST_F(DropboxSyncManagerTest, AProjectFolderCreatedAgainByAnotherClientAfterItsRemovalIsSynchronisedAgain) {
    const sys::uuid_t project = uuidOf(0x87);
    const sys::uuid_t camera = uuidOf(0x88);
    const sys::uuid_t other = uuidOf(0x89);
    SyncClient& a = addClientWithSyncedProject(project, camera);
    const auto before = mirrorOf(a.folderOf(project));
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    sim_->removeEntry(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project");
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));

    // The other client holds the project with another camera and puts it into Dropbox again.
    SyncClient& b = addClient();
    writeProject(b, project, other);
    b.sync->startSync();
    const std::string otherData = uuidText(other) + ".devdata";
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(project, otherData, "camera one"); }));
    ASSERT_TRUE(pumpUntil(
        [&] {
            return readText(a.folderOf(project) + otherData) == "camera one" &&
                   readText(a.folderOf(project) + uuidText(other) + "_1.snap") == std::string(3000, 's');
        },
        std::chrono::seconds(120)));
    for (const auto& [name, content] : before) {
        EXPECT_EQ(readText(a.folderOf(project) + name), content) << name;
    }
    EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 1u) << "the removal is reported once";
    // This client's camera, lost in Dropbox with the removed folder, goes up again and reaches the other
    // client: both mirrors end equal.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return remoteHas(project, uuidText(camera) + ".devdata", "camera one") &&
                   remoteHas(project, uuidText(camera) + "_1.snap", std::string(3000, 's')) &&
                   mirrorOf(a.folderOf(project)) == mirrorOf(b.folderOf(project));
        },
        std::chrono::seconds(120)));
    // The project is in Dropbox again, and neither client deleted anything there.
    EXPECT_EQ(stateOf(a, project, uuidText(project) + ".caproj").state, FSS_Synced);
    EXPECT_EQ(stateOf(a, project, uuidText(camera) + "_1.snap").state, FSS_Synced);
    EXPECT_EQ(sim_->requestCount("2/files/delete_v2"), 0);
    EXPECT_TRUE(remoteHas(project, otherData, "camera one"));
}

// A camera changed here while its upload waits in the Dropbox manager's queue, and meanwhile the project
// folder is deleted or renamed in Dropbox: once a listing shows the folder gone, the waiting upload is
// taken back instead of creating the old folder again with that camera alone. The project is reported
// removed (the cloud store asks its user), every local file keeps its content, the camera's change waits
// in the records, and Dropbox holds nothing under the old name.
TEST_F(DropboxSyncManagerTest, AnUploadWaitingWhenItsFolderLeavesDropboxDoesNotBringBackAPartialFolder) {
    const struct {
        const char* name;
        std::uint8_t seed;
        bool renamed;
    } cases[] = {{"deleted", 0xD0, false}, {"renamed", 0xD4, true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const sys::uuid_t project = uuidOf(entry.seed);
        const sys::uuid_t camera = uuidOf(static_cast<std::uint8_t>(entry.seed + 1));
        const std::string dataName = uuidText(camera) + ".devdata";
        const std::string remoteFolder = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project";
        holdUploads_ = true;
        SyncClient& a = addClient();
        holdUploads_ = false;
        UploadHoldingDropbox& queue = *uploadHolding_;
        queue.release();
        writeProject(a, project, camera);
        a.sync->startSync();
        ASSERT_TRUE(
            pumpUntil([&] { return stateOf(a, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
        ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));

        queue.hold();
        writeText(a.folderOf(project) + dataName, "changed here");
        a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
        ASSERT_TRUE(pumpUntil([&] { return queue.held() == 1; }));
        const auto edited = mirrorOf(a.folderOf(project));

        if (entry.renamed) {
            sim_->moveEntry(remoteFolder, std::string(kRemoteRoot) + "/Renamed by the user " + entry.name);
        } else {
            sim_->removeEntry(remoteFolder);
        }
        ASSERT_TRUE(
            pumpUntil([&] { return a.count(SNK_RemoteFileDeleted) == 1; }, std::chrono::seconds(120)));
        EXPECT_EQ(queue.held(), 0u) << "the waiting upload was taken back";
        queue.release();
        EXPECT_TRUE(a.firstNotice(SNK_RemoteFileDeleted).item == project);
        EXPECT_EQ(mirrorOf(a.folderOf(project)), edited);
        EXPECT_EQ(stateOf(a, project, dataName).state, FSS_UploadPending);
        EXPECT_FALSE(sim_->hasFile(remoteFolder + "/" + dataName));
        EXPECT_FALSE(sim_->hasFile(remoteFolder + "/" + uuidText(project) + ".caproj"));
        stopClient(a);
    }
}

// The project folder deleted or renamed in Dropbox, and an upload that was already on its way lands after
// it (here another client's camera change): Dropbox now holds the old folder with that camera alone and no
// project file, which no client could open. The fresh listing that checks the folder finds it without the
// project file this client had agreed on, and the whole project goes back under its old name: every file
// there again, the newer camera taken in here, nothing lost on either side.
TEST_F(DropboxSyncManagerTest, AFolderCreatedAgainByALateUploadAloneGetsTheWholeProjectBack) {
    const struct {
        const char* name;
        std::uint8_t seed;
        bool renamed;
    } cases[] = {{"deleted", 0xD8, false}, {"renamed", 0xDC, true}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const sys::uuid_t project = uuidOf(entry.seed);
        const sys::uuid_t camera = uuidOf(static_cast<std::uint8_t>(entry.seed + 1));
        const std::string dataName = uuidText(camera) + ".devdata";
        const std::string snapName = uuidText(camera) + "_1.snap";
        const std::string caprojName = uuidText(project) + ".caproj";
        const std::string remoteFolder = std::string(kRemoteRoot) + "/" + uuidText(project) + ".project";
        SyncClient& a = addClientWithSyncedProject(project, camera);
        ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
        const auto before = mirrorOf(a.folderOf(project));

        if (entry.renamed) {
            sim_->moveEntry(remoteFolder, std::string(kRemoteRoot) + "/Renamed by the user " + entry.name);
        } else {
            sim_->removeEntry(remoteFolder);
        }
        sim_->putFile(remoteFolder + "/" + dataName, "camera changed elsewhere");
        ASSERT_TRUE(pumpUntil(
            [&] {
                return remoteHas(project, caprojName, before.at(caprojName)) &&
                       remoteHas(project, snapName, before.at(snapName)) &&
                       readText(a.folderOf(project) + dataName) == "camera changed elsewhere" &&
                       stateOf(a, project, caprojName).state == FSS_Synced &&
                       stateOf(a, project, snapName).state == FSS_Synced &&
                       stateOf(a, project, dataName).state == FSS_Synced;
            },
            std::chrono::seconds(120)));
        EXPECT_TRUE(remoteHas(project, dataName, "camera changed elsewhere"));
        EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 0u) << "the project stayed in Dropbox";
        EXPECT_EQ(a.count(SNK_LocalChangeInConflict), 0u);
        stopClient(a);
    }
}

// A client whose disk is full (here: files of this process may grow no larger than 4 KiB) cannot write a
// larger snapshot that arrives: code 7, its old snapshot and records stay whole; once there is room, the
// next start completes the mirror, equal to the other client's.
TEST_F(DropboxSyncManagerTest, AClientWithAFullDiskLosesNothingAndCompletesItsMirrorOnceThereIsRoom) {
    const sys::uuid_t project = uuidOf(0xB1);
    const sys::uuid_t camera = uuidOf(0xB2);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string snapName = uuidText(camera) + "_1.snap";
    SyncClient& a = addClient();
    writeProject(a, project, camera);
    a.sync->startSync();
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return stateOf(b, project, snapName).state == FSS_Synced; }));
    stopClient(b);

    writeText(a.folderOf(project) + snapName, std::string(6000, 't'));
    writeText(a.folderOf(project) + dataName, "camera two");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    a.sync->queueSyncJob({a.folderOf(project) + snapName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, snapName, std::string(6000, 't')) &&
               remoteHas(project, dataName, "camera two");
    }));
    rlimit room{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &room), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{4096, room.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    startClient(b);
    b.sync->registerProjectFolder(b.folderOf(project), project);
    b.sync->startSync();
    const bool reported = pumpUntil([&] { return b.errorCount(7) >= 1; });
    stopClient(b);
    (void)setrlimit(RLIMIT_FSIZE, &room);
    std::signal(SIGXFSZ, previousSignal);
    ASSERT_TRUE(reported) << "the full disk was not reported";
    EXPECT_EQ(readText(b.folderOf(project) + snapName), std::string(3000, 's'));

    startClient(b);
    b.sync->registerProjectFolder(b.folderOf(project), project);
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return mirrorOf(b.folderOf(project)) == mirrorOf(a.folderOf(project)) &&
               stateOf(b, project, snapName).state == FSS_Synced &&
               stateOf(b, project, dataName).state == FSS_Synced;
    }));
}

// Hostile listings: folders whose names are not project folders (a traversal, a plain name, a project
// folder in another spelling) are neither mirrored nor allowed to create anything outside the root.
// An upload refused because the Dropbox account is full ("insufficient_space", code 16) stays pending in the
// records and goes up by itself once the account has room again, without a restart.
TEST_F(DropboxSyncManagerTest, AnUploadRefusedByAFullDropboxGoesUpByItselfOnceThereIsRoom) {
    fullDropboxRetryMs_ = 300;
    const sys::uuid_t project = uuidOf(0x83);
    const sys::uuid_t camera = uuidOf(0x84);
    SyncClient& a = addClientWithSyncedProject(project, camera);
    const std::string name = uuidText(camera) + ".devdata";
    sim_->setQuotaBytes(1);
    writeText(a.folderOf(project) + name, "camera edited while full");
    a.sync->queueSyncJob({a.folderOf(project) + name, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return a.errorCount(16) >= 1; }));
    EXPECT_EQ(stateOf(a, project, name).state, FSS_UploadPending);
    EXPECT_FALSE(remoteHas(project, name, "camera edited while full"));
    sim_->setQuotaBytes(0);
    ASSERT_TRUE(pumpUntil([&] {
        return remoteHas(project, name, "camera edited while full") &&
               stateOf(a, project, name).state == FSS_Synced;
    }));
}

TEST_F(DropboxSyncManagerTest, ListedFoldersThatAreNotProjectFoldersAreNotMirrored) {
    sim_->createFolder(std::string(kRemoteRoot) + "/..");
    sim_->createFolder(std::string(kRemoteRoot) + "/notes");
    sim_->createFolder(std::string(kRemoteRoot) + "/00000000-0000-0000-0000-000000000000.project");
    const sys::uuid_t project = uuidOf(0x51);
    sim_->putFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + uuidText(project) +
                      ".caproj",
                  "remote project");
    sim_->putFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/..(1).devdata", "odd");
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(b.folderOf(project) + uuidText(project) + ".caproj"); }));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(b.root)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".shared_projects", uuidText(project) + ".project"}));
    EXPECT_EQ(mirrorOf(b.folderOf(project)).size(), 1u);
    EXPECT_FALSE(fs::exists(b.env.appData() + "projects/notes"));
}

// A listing of the project data folder with more new project folders than one listing may create: the
// first ones get their local folder, the rest is left out without a folder, and the overlong listing is
// reported once as a malformed answer.
TEST_F(DropboxSyncManagerTest, AListingOfMoreNewProjectsThanItMayCreateCreatesOnlyThoseAndIsReported) {
    constexpr int kAllowed = 3;
    newProjectsPerListing_ = kAllowed;
    for (int i = 0; i <= kAllowed; ++i) {
        const sys::uuid_t project = uuidOf(static_cast<std::uint8_t>(0x70 + i));
        sim_->putFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + uuidText(project) +
                          ".caproj",
                      "remote project " + std::to_string(i));
    }
    SyncClient& b = addClient();
    b.sync->startSync();
    const auto projectFolders = [&] {
        int folders = 0;
        for (const auto& entry : fs::directory_iterator(b.root)) {
            folders += entry.path().extension() == ".project" ? 1 : 0;
        }
        return folders;
    };
    const std::int32_t malformed = cloudErrorCodeForDropboxError(DBE_MalformedAnswer);
    int mirrored = 0;
    ASSERT_TRUE(pumpUntil([&] {
        mirrored = 0;
        for (int i = 0; i <= kAllowed; ++i) {
            const sys::uuid_t project = uuidOf(static_cast<std::uint8_t>(0x70 + i));
            mirrored += fs::exists(b.folderOf(project) + uuidText(project) + ".caproj") ? 1 : 0;
        }
        return mirrored == kAllowed && b.errorCount(malformed) == 1;
    })) << mirrored
        << " projects mirrored";
    EXPECT_EQ(projectFolders(), kAllowed) << "no folder for the projects left out";
    EXPECT_EQ(b.errorCount(malformed), 1u);
}

// Requests of states: a project without an id gives code 6 and an empty notice; a project's states are
// computed once per request and taken once.
TEST_F(DropboxSyncManagerTest, RequestedStatesAreTakenOnceAndAProjectWithoutIdIsRefused) {
    const sys::uuid_t project = uuidOf(0x61);
    const sys::uuid_t camera = uuidOf(0x62);
    SyncClient& a = addClient();
    const std::string folder = a.folderOf(project);
    fs::create_directories(folder);
    {
        // Records without a project id.
        DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
        ASSERT_TRUE(records.saveToFile());
    }
    a.sync->queueSyncJob({folder, SJK_RequestProjectSyncInfo});
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_ProjectSyncInfo) == 1 && a.errorCount(6) == 1; }));
    EXPECT_FALSE(sys::isValidUUID(a.notices.back().project));
    RequestedProjectSyncInfo info;
    EXPECT_FALSE(a.sync->takeRequestedProjectSyncInfo(project, info));
    // The records are rewritten only after the flush has written them back.
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(folder + kSyncFileBackupName); }));

    {
        DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
        records.setProjectUuid(project);
        records.getOrCreateFileSyncInfo(project, SFT_Project, 0)->state = FSS_Synced;
        records.getOrCreateFileSyncInfo(camera, SFT_DeviceData, 0)->state = FSS_Synced;
        records.getOrCreateFileSyncInfo(camera, SFT_Snapshot, 1)->state = FSS_UploadPending;
        ASSERT_TRUE(records.saveToFile());
    }
    for (int i = 0; i < 3; ++i) {
        a.sync->queueSyncJob({folder, SJK_RequestFileSyncInfos});
    }
    a.sync->queueSyncJob({folder, SJK_RequestProjectFileStates});
    ASSERT_TRUE(
        pumpUntil([&] { return a.count(SNK_FileSyncInfos) == 3 && a.count(SNK_ProjectFileStates) == 1; }));
    RequestedFileSyncInfos files;
    ASSERT_TRUE(a.sync->takeRequestedFileSyncInfos(project, files));
    ASSERT_EQ(files.cameras.size(), 1u);
    EXPECT_EQ(files.states[0], SSS_Pending);
    EXPECT_FALSE(a.sync->takeRequestedFileSyncInfos(project, files));
    RequestedProjectFileStates states;
    ASSERT_TRUE(a.sync->takeRequestedProjectFileStates(project, states));
    EXPECT_EQ(states.projectFileState, SSS_Synced);
    EXPECT_EQ(states.databaseFileState, SSS_Pending);
    // The flush ends by writing the records and dropping their backup.
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(folder + kSyncFileBackupName); }));
}

// Verifying a project's states: a camera file the records do not know is uploaded, a snapshot the records
// do not know is not (it follows its camera), and a recorded file whose content changed locally turns
// pending.
TEST_F(DropboxSyncManagerTest, VerifyingAProjectUploadsUnknownCameraFilesButNotUnknownSnapshots) {
    const sys::uuid_t project = uuidOf(0xA1);
    const sys::uuid_t camera = uuidOf(0xA2);
    SyncClient& a = addClient();
    const std::string folder = a.folderOf(project);
    writeText(folder + uuidText(project) + ".caproj", "project");
    writeText(folder + uuidText(camera) + ".devdata", "unknown camera");
    writeText(folder + uuidText(camera) + "_3.snap", "unknown snapshot");
    {
        DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
        records.setProjectUuid(project);
        FileSyncInfo* info = records.getOrCreateFileSyncInfo(project, SFT_Project, 0);
        info->state = FSS_Synced;
        setSyncText(info->contentHash, "hash of another content");
        ASSERT_TRUE(records.saveToFile());
    }
    a.sync->startSync();
    a.sync->queueSyncJob({folder, SJK_VerifyProjectSyncInfo});
    ASSERT_TRUE(
        pumpUntil([&] { return remoteHas(project, uuidText(camera) + ".devdata", "unknown camera"); }));
    ASSERT_TRUE(pumpUntil([&] { return a.count(SNK_ProjectSyncInfo) == 1; }));
    RequestedProjectSyncInfo info;
    ASSERT_TRUE(a.sync->takeRequestedProjectSyncInfo(project, info));
    EXPECT_EQ(info.summary, SSS_Pending);
    EXPECT_EQ(stateOf(a, project, uuidText(project) + ".caproj").state, FSS_UploadPending);
    EXPECT_EQ(stateOf(a, project, uuidText(camera) + "_3.snap").state, -1);
    EXPECT_FALSE(sim_->hasFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" +
                               uuidText(camera) + "_3.snap"));
}

// More notices than the budget holds while the main thread is busy: the rest are dropped, the next drain
// stops the synchronisation and tells the owner that results were lost, and that notice starts it afresh
// (the project-data folder is asked for again) with nothing else to come from the worker.
TEST_F(DropboxSyncManagerTest, NoticesBeyondTheBudgetStopTheSyncWhichStartsAgainByItself) {
    const sys::uuid_t project = uuidOf(0xB1);
    SyncClient& a = addClient();
    const std::string folder = a.folderOf(project);
    fs::create_directories(folder);
    {
        DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
        records.setProjectUuid(project);
        ASSERT_TRUE(records.saveToFile());
    }
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/list_folder") >= 1; }));
    const int creations = sim_->requestCount("2/files/create_folder_v2");
    constexpr int kRequests = 2000;
    for (int i = 0; i < kRequests; ++i) {
        a.sync->queueSyncJob({folder, SJK_RequestProjectFileStates});
    }
    // The main thread does not run meanwhile: the worker carries out every request first. Jobs run in
    // order, so once the last one (of another kind) has its result, all have.
    a.sync->queueSyncJob({folder, SJK_RequestProjectSyncInfo});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    RequestedProjectSyncInfo last;
    while (!a.sync->takeRequestedProjectSyncInfo(project, last) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (fs::exists(folder + kSyncFileBackupName) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/create_folder_v2") > creations; }));
    EXPECT_TRUE(a.sync->isSyncStarted());
    EXPECT_EQ(a.count(SNK_ResultsLost), 1u);
    // Every result queued before the drain was thrown away with those the budget refused.
    EXPECT_EQ(a.count(SNK_ProjectFileStates), 0u);
}

// Pages of the project folder's listing wait in the Dropbox manager without their notices when the result
// budget runs out, and the recovery's stop cancels their listing: after the restart they are skipped, and
// the pages of the new listings are all taken, so the change they list comes down all the same.
TEST_F(DropboxSyncManagerTest, PagesLeftFromBeforeARecoveryRestartHoldBackNoListingAfterIt) {
    const sys::uuid_t project = uuidOf(0xB5);
    const sys::uuid_t camera = uuidOf(0xB6);
    SyncClient& a = addClientWithSyncedProject(project, camera);
    losePageNotices_ = true;
    SyncClient& b = addClient();
    b.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] {
        return folderListed(b, project) && mirrorOf(b.folderOf(project)) == mirrorOf(a.folderOf(project));
    }));
    const std::string cameraFile = uuidText(camera) + ".devdata";
    noticeLosing_->loseNotices(true);
    writeText(a.folderOf(project) + cameraFile, "camera changed on a");
    a.sync->queueSyncJob({a.folderOf(project) + cameraFile, SJK_UploadFile});
    // The page that lists the change and the empty one after it.
    ASSERT_TRUE(pumpUntil([&] { return noticeLosing_->lost() >= 2; }));
    noticeLosing_->loseNotices(false);
    // The main thread does not run meanwhile: the worker carries out every request first, and the results
    // beyond the budget are refused. Jobs run in order, so once the last one has its result, all have.
    for (int i = 0; i < 2000; ++i) {
        b.sync->queueSyncJob({b.folderOf(project), SJK_RequestProjectFileStates});
    }
    b.sync->queueSyncJob({b.folderOf(project), SJK_RequestProjectSyncInfo});
    RequestedProjectSyncInfo last;
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return b.sync->takeRequestedProjectSyncInfo(project, last); }, std::chrono::seconds(60)));
    EXPECT_TRUE(pumpUntil([&] {
        return b.count(SNK_ResultsLost) == 1 && b.sync->isSyncStarted() &&
               mirrorOf(b.folderOf(project)) == mirrorOf(a.folderOf(project)) &&
               stateOf(b, project, cameraFile).state == FSS_Synced;
    })) << "b's copy of the camera: "
        << readText(b.folderOf(project) + cameraFile);
}

// The main thread stops a project's sync (its project deleted, moved out of Dropbox or no longer shared
// with this account) while the worker's flush is on its way through that project's uploads: the worker is
// held at one of them, and the project's next file in the same flush must not go up after the stop. The
// other project's upload, queued after the stop, shows when the flush is over.
TEST_F(DropboxSyncManagerTest, AFlushUnderWayUploadsNothingMoreForAProjectWhoseSyncStopped) {
    const sys::uuid_t stopped = uuidOf(0x81);
    const sys::uuid_t stoppedCamera = uuidOf(0x82);
    const sys::uuid_t other = uuidOf(0x83);
    const sys::uuid_t otherCamera = uuidOf(0x84);
    SyncClient& a = addGatedClientWithTwoSyncedProjects(stopped, stoppedCamera, other, otherCamera);
    ASSERT_FALSE(HasFailure());
    UploadGateDropbox& gate = *uploadGate_;
    const std::string folder = a.folderOf(stopped);
    const std::string projectName = uuidText(stopped) + ".caproj";
    const std::string dataName = uuidText(stoppedCamera) + ".devdata";
    const std::string snapName = uuidText(stoppedCamera) + "_1.snap";
    const std::string otherData = uuidText(otherCamera) + ".devdata";

    // The flush of the project file is held, so that the two uploads queued meanwhile share the next one,
    // which is held at its first.
    gate.holdNext();
    writeText(folder + projectName, "project, changed");
    a.sync->queueSyncJob({folder + projectName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return gate.holds() == 1; }));
    writeText(folder + dataName, "camera, changed");
    writeText(folder + snapName, std::string(3000, 'c'));
    a.sync->queueSyncJob({folder + dataName, SJK_UploadFile});
    a.sync->queueSyncJob({folder + snapName, SJK_UploadFile});
    gate.letGo(true);
    ASSERT_TRUE(pumpUntil([&] { return gate.holds() == 2; }));
    ASSERT_EQ(gate.heldName(), dataName);

    a.sync->stopProjectFolderSync(folder);
    a.sync->unregisterProjectFolder(folder);
    writeText(a.folderOf(other) + otherData, "other camera, changed");
    a.sync->queueSyncJob({a.folderOf(other) + otherData, SJK_UploadFile});
    gate.letGo();
    ASSERT_TRUE(pumpUntil([&] { return remoteHas(other, otherData, "other camera, changed"); }));
    EXPECT_FALSE(gate.handedOver(snapName)) << "a file of the stopped project was sent after the stop";
    EXPECT_FALSE(remoteHas(stopped, snapName, std::string(3000, 'c')));
    EXPECT_EQ(stateOf(a, stopped, snapName).state, FSS_UploadPending);
}

// The installer deletes a synchronised project of their own while a change of it waits in the Dropbox
// manager's upload queue: the waiting upload is taken back before the folder's deletion is sent, since it
// would create the folder again there, and the removal is reported back with nothing of the project left in
// Dropbox and nothing of it sent after the deletion.
TEST_F(DropboxSyncManagerTest, DeletingAProjectTakesBackItsUploadWaitingInTheDropboxQueue) {
    const sys::uuid_t project = uuidOf(0x91);
    const sys::uuid_t camera = uuidOf(0x92);
    const std::string dataName = uuidText(camera) + ".devdata";
    holdUploads_ = true;
    SyncClient& a = addClient();
    holdUploads_ = false;
    UploadHoldingDropbox& queue = *uploadHolding_;
    queue.release();
    writeProject(a, project, camera);
    a.sync->startSync();
    ASSERT_TRUE(
        pumpUntil([&] { return stateOf(a, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));

    queue.hold();
    writeText(a.folderOf(project) + dataName, "changed here");
    a.sync->queueSyncJob({a.folderOf(project) + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return queue.held() == 1; }));
    const int uploads = sim_->requestCount("2/files/upload");

    a.sync->queueSyncJob({a.folderOf(project), SJK_RemoveProjectFolder});
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/files/delete_v2") == 1; }));
    EXPECT_EQ(queue.held(), 0u) << "the waiting upload was not taken back before the deletion";
    queue.release();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.count(SNK_RemoteFileDeleted) == 1 || remoteHas(project, dataName, "changed here"); },
        std::chrono::seconds(120)));
    EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 1u);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), uploads);
    for (const std::string& name : {uuidText(project) + ".caproj", dataName, uuidText(camera) + "_1.snap"}) {
        EXPECT_FALSE(sim_->hasFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + name))
            << name;
    }
}

// An upload of the project queued behind its deletion in the same flush goes nowhere: it would create the
// deleted folder again. (The flush before is held on another project's upload so that both jobs share the
// next one.)
TEST_F(DropboxSyncManagerTest, AnUploadQueuedBehindItsProjectsDeletionIsNotSent) {
    const sys::uuid_t project = uuidOf(0x93);
    const sys::uuid_t camera = uuidOf(0x94);
    const sys::uuid_t other = uuidOf(0x95);
    const sys::uuid_t otherCamera = uuidOf(0x96);
    SyncClient& a = addGatedClientWithTwoSyncedProjects(project, camera, other, otherCamera);
    ASSERT_FALSE(HasFailure());
    UploadGateDropbox& gate = *uploadGate_;
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    const std::string folder = a.folderOf(project);
    const std::string dataName = uuidText(camera) + ".devdata";
    const std::string otherData = uuidText(otherCamera) + ".devdata";

    gate.holdNext();
    writeText(a.folderOf(other) + otherData, "other camera, changed");
    a.sync->queueSyncJob({a.folderOf(other) + otherData, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return gate.holds() == 1; }));
    a.sync->queueSyncJob({folder, SJK_RemoveProjectFolder});
    writeText(folder + dataName, "changed here");
    a.sync->queueSyncJob({folder + dataName, SJK_UploadFile});
    gate.letGo();
    ASSERT_TRUE(pumpUntil(
        [&] { return a.count(SNK_RemoteFileDeleted) == 1 || remoteHas(project, dataName, "changed here"); },
        std::chrono::seconds(120)));
    EXPECT_FALSE(gate.handedOver(dataName)) << "an upload queued behind the deletion was sent";
    EXPECT_EQ(a.count(SNK_RemoteFileDeleted), 1u);
    EXPECT_FALSE(sim_->hasFile(std::string(kRemoteRoot) + "/" + uuidText(project) + ".project/" + dataName));
    EXPECT_TRUE(remoteHas(other, otherData, "other camera, changed"));
}

// The installer deleted the project (the store laid its deletion marker into the folder), and the deletion
// is stuck in the Dropbox manager's queue when the synchronisation stops and starts again, with a change of a
// camera waiting in the records: the resumption sends nothing of the project, since an upload would create
// its folder in Dropbox again, and asks for the deletion once more. So does a later upload of the project.
TEST_F(DropboxSyncManagerTest, AResumptionBeforeAProjectsDeletionIsConfirmedSendsNothingAndAsksForItAgain) {
    const sys::uuid_t project = uuidOf(0x97);
    const sys::uuid_t camera = uuidOf(0x98);
    const std::string dataName = uuidText(camera) + ".devdata";
    holdDeletes_ = true;
    SyncClient& a = addClient();
    holdDeletes_ = false;
    DeleteHoldingDropbox& dropbox = *deleteHolding_;
    writeProject(a, project, camera);
    a.sync->startSync();
    ASSERT_TRUE(
        pumpUntil([&] { return stateOf(a, project, uuidText(camera) + "_1.snap").state == FSS_Synced; }));
    ASSERT_TRUE(pumpUntil([&] { return folderListed(a, project); }));
    const std::string folder = a.folderOf(project);

    dropbox.forgetUploads();
    writeText(folder + kProjectDeletionMarkerName, "");
    a.sync->queueSyncJob({folder, SJK_RemoveProjectFolder});
    ASSERT_TRUE(pumpUntil([&] { return dropbox.deletions() == 1; }));
    a.sync->stopSync();
    writeText(folder + dataName, "changed while stopped");
    a.sync->queueSyncJob({folder + dataName, SJK_UploadFile});
    ASSERT_TRUE(pumpUntil([&] { return stateOf(a, project, dataName).state == FSS_UploadPending; }));
    a.sync->startSync();
    ASSERT_TRUE(pumpUntil([&] { return dropbox.deletions() == 2 || dropbox.handedOver(dataName); }));
    EXPECT_FALSE(dropbox.handedOver(dataName)) << "the resumption sent an upload of the deleted project";
    EXPECT_EQ(dropbox.deletions(), 2) << "the resumption did not ask for the deletion again";

    writeText(folder + dataName, "changed after the resumption");
    a.sync->queueSyncJob({folder + dataName, SJK_UploadFile});
    a.sync->queueSyncJob({folder, SJK_RequestProjectSyncInfo});
    RequestedProjectSyncInfo summary;
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return a.sync->takeRequestedProjectSyncInfo(project, summary); }, std::chrono::seconds(60)));
    EXPECT_FALSE(dropbox.handedOver(dataName)) << "a later upload of the deleted project was sent";
    EXPECT_EQ(stateOf(a, project, dataName).state, FSS_UploadPending);
    EXPECT_TRUE(remoteHas(project, dataName, "camera one")) << "Dropbox keeps the last version sent";
}

// The folder registry: the first UUID of a name stays, shared folders are kept apart; queued jobs are
// carried out before the manager goes.
TEST_F(DropboxSyncManagerTest, DestroyingTheManagerWaitsForQueuedJobs) {
    SyncClient& a = addClient();
    const sys::uuid_t project = uuidOf(0x71);
    const std::string folder = a.folderOf(project);
    fs::create_directories(folder);
    {
        DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
        records.setProjectUuid(project);
        ASSERT_TRUE(records.saveToFile());
    }
    const std::string dataPath = folder + uuidText(uuidOf(0x72)) + ".devdata";
    writeText(dataPath, "x");
    // Not started: the upload only marks the record.
    for (int i = 0; i < 50; ++i) {
        a.sync->queueSyncJob({dataPath, SJK_UploadFile});
    }
    destroyDropboxSyncManager(a.sync);
    a.sync = nullptr;
    DropboxSyncFile records(&a.env.io(), folder + kSyncFileName);
    ASSERT_EQ(records.loadFromFile(), SFS_Ok);
    const FileSyncInfo* info = records.findFileSyncInfo(uuidOf(0x72), SFT_DeviceData, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->state, FSS_UploadPending);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 0);
}

} // namespace
