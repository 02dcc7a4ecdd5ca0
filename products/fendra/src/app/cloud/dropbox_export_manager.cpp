#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_export_manager.h"
#include "cloud/cloud_export_sync_file.h"
#include "cloud/dropbox_manager.h"
#include "io/io_manager.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"
#include "utils/memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr char kExportSyncFileName[] = "export.sync";
// Folders below the exported one are followed this deep at most (a link that loops ends here).
constexpr int kExportMaxFolderDepth = 32;

// The folder that holds `folder` (both end with '/'); empty when there is none.
std::string exportParentFolder(const std::string& folder) {
    const std::size_t end = folder.size() > 1 && folder.back() == '/' ? folder.size() - 1 : folder.size();
    const std::size_t slash = folder.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string exportLastComponent(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A name taken from "export.sync" goes into a local and a Dropbox path: it must be one plain name.
bool exportIsPlainName(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr;
}

// A folder that deleteExport may remove: one plain name below the export root.
bool exportIsDeletableFolder(const std::string& dropboxFolder) {
    const std::string prefix = std::string(kCloudExportRoot) + "/";
    if (dropboxFolder.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string rest = dropboxFolder.substr(prefix.size());
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    return exportIsPlainName(rest.c_str());
}

// Copies of a failed upload's report, small enough to post.
struct DropboxExportFailure {
    char description[512];
    char path[1024];
    std::int32_t errorKind;
    std::int32_t jobType;
    void* userPtr;
    std::uint64_t userData;
};

class DropboxExportManager final : public CloudExportManager {
public:
    DropboxExportManager(utils::IHeap* heap, DropboxManager* dropbox, io::IOManager* ioManager,
                         sys::TaskQueueManaged* queue)
        : heap_(heap), dropbox_(dropbox), io_(ioManager), queue_(queue) {
        batchJobs_.reserve(16);
        dropbox_->addListener(&DropboxExportManager::onDropboxEvent, this);
    }

    ~DropboxExportManager() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        dropbox_->removeListener(&DropboxExportManager::onDropboxEvent, this);
        queue_->invalidateContext(this, nullptr);
    }

    utils::IHeap* heap() const { return heap_; }

    bool startExport(const CloudExportBatchJob& batch) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (!batchJobs_.empty() || countFiles(batch.localFolder, 0) > kExportMaxFiles) {
            return false;
        }
        std::optional<CloudExportSyncFile> file = openExportSyncFile(exportParentFolder(batch.localFolder));
        if (!file) {
            return false;
        }
        ++generation_;
        batchJobs_.push_back(batch);
        file->exportUUID = batch.exportUUID;
        std::snprintf(file->dropboxFolderName, sizeof file->dropboxFolderName, "%s",
                      exportLastComponent(batch.dropboxFolder).c_str());
        std::snprintf(file->sourceFolderName, sizeof file->sourceFolderName, "%s",
                      exportLastComponent(batch.localFolder).c_str());
        file->reportChoice = batch.reportChoice;
        setExportName(file->tabSeparatedFileName, kExportReportNameLength, batch.tabSeparatedFileName);
        setExportName(file->htmlFileName, kExportReportNameLength, batch.htmlFileName);
        file->fileStates.clear();
        record_ = std::move(*file);
        walkFolder(batch.localFolder, batch.dropboxFolder, 0,
                   [&](const std::string& local, const std::string& remote) {
                       const auto fileIndex = static_cast<std::uint32_t>(record_.fileStates.size());
                       record_.fileStates.push_back(CEF_UploadRequested);
                       // Recorded before it is queued: after a crash the file is requested again.
                       (void)record_.saveToFile(io_);
                       startFileUpload(local, remote, fileIndex);
                   });
        updateCounts();
        (void)record_.saveToFile(io_);
        if (record_.fileStates.empty()) {
            finishExport();
        }
        return true;
    }

    bool resumeExport(const CloudExportBatchJob& batch) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (batchJobs_.size() > 1 ||
            (batchJobs_.size() == 1 && !(batchJobs_[0].exportUUID == batch.exportUUID))) {
            return false;
        }
        std::optional<CloudExportSyncFile> file = openExportSyncFile(exportParentFolder(batch.localFolder));
        if (!file) {
            return false;
        }
        if (batchJobs_.empty()) {
            ++generation_;
            batchJobs_.push_back(batch);
            record_ = std::move(*file);
        } else {
            batchJobs_[0].ownerTag = batch.ownerTag;
        }
        std::uint32_t fileIndex = 0;
        walkFolder(batch.localFolder, batch.dropboxFolder, 0,
                   [&](const std::string& local, const std::string& remote) {
                       if (fileIndex < record_.fileStates.size() &&
                           record_.fileStates[fileIndex] == CEF_UploadRequested) {
                           startFileUpload(local, remote, fileIndex);
                       }
                       ++fileIndex;
                   });
        updateCounts();
        (void)record_.saveToFile(io_);
        return true;
    }

    void cancelExportUploads() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (batchJobs_.size() == 1) {
            dropbox_->cancelUploads(this, nullptr);
        }
    }

    void deleteExport(const CloudExportBatchJob& batch) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (batchJobs_.size() > 1) {
            return;
        }
        dropbox_->cancelUploads(this, nullptr);
        std::string folder = batch.dropboxFolder;
        if (!folder.empty() && folder.back() == '/') {
            folder.pop_back();
        }
        // Only an export's own folder is ever deleted, whatever a damaged batch names.
        if (exportIsDeletableFolder(folder)) {
            DropboxPathJob job;
            job.path = folder;
            job.userPtr = batch.ownerTag != 0 ? reinterpret_cast<void*>(batch.ownerTag) : this;
            dropbox_->addDeleteJob(job);
        }
        io_->deleteFileAtPath((exportParentFolder(batch.localFolder) + kExportSyncFileName).c_str());
        forgetBatch(batch.exportUUID);
    }

    bool findUnfinishedExport(const sys::uuid_t&, const std::string& folder,
                              CloudExportBatchJob& out) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        const std::string path = folder + kExportSyncFileName;
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (probe == nullptr) {
            return false;
        }
        std::fclose(probe);
        std::optional<CloudExportSyncFile> file = openExportSyncFile(folder);
        if (!file) {
            io_->deleteFileAtPath(path.c_str());
            return false;
        }
        if (!exportIsPlainName(file->sourceFolderName) || !exportIsPlainName(file->dropboxFolderName)) {
            return false;
        }
        const auto uploaded = std::count(file->fileStates.begin(), file->fileStates.end(), CEF_Uploaded);
        out.pendingCount = static_cast<std::int32_t>(file->fileStates.size() - uploaded);
        out.uploadedCount = static_cast<std::int32_t>(uploaded);
        out.localFolder = folder + file->sourceFolderName + "/";
        out.dropboxFolder = std::string(kCloudExportRoot) + "/" + file->dropboxFolderName + "/";
        out.reportChoice = file->reportChoice;
        out.tabSeparatedFileName = file->tabSeparatedFileName;
        out.htmlFileName = file->htmlFileName;
        (void)file->saveToFile(io_);
        return true;
    }

    bool addListener(CloudExportListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return listeners_.add(callback, userData);
    }

    void removeListener(CloudExportListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        listeners_.remove(callback, userData);
    }

private:
    // userData: the batch's generation in the high word (results of an earlier batch are ignored), the
    // batch index (always 0) and the file index in the low word.
    std::uint64_t userDataFor(std::uint32_t fileIndex) const {
        return static_cast<std::uint64_t>(generation_) << 32 | fileIndex;
    }

    bool isCurrent(std::uint64_t userData) const {
        return !batchJobs_.empty() && (userData >> 32) == generation_ && ((userData >> 16) & 0xFFFF) == 0;
    }

    std::optional<CloudExportSyncFile> openExportSyncFile(const std::string& folder) {
        if (folder.empty()) {
            return std::nullopt;
        }
        (void)io_->createDirectory(folder.c_str());
        CloudExportSyncFile file;
        file.path = folder + kExportSyncFileName;
        SyncFileLoadResult result = file.loadFromFile();
        if (result == SFS_Failed) {
            CloudExportSyncFile empty;
            empty.path = file.path;
            if (!empty.saveToFile(io_)) {
                return std::nullopt;
            }
            file = std::move(empty);
            result = file.loadFromFile();
        }
        if (result != SFS_Ok) {
            return std::nullopt;
        }
        return file;
    }

    template<class Visit>
    void walkFolder(const std::string& local, const std::string& remote, int depth, Visit&& visit) {
        if (depth > kExportMaxFolderDepth) {
            return;
        }
        io::IOPathEnumerator* entries = io_->createPathEnumerator(local.c_str());
        if (entries == nullptr) {
            return;
        }
        for (bool more = entries->next(); more; more = entries->next()) {
            const std::string name = entries->name();
            if (name == "." || name == "..") {
                continue;
            }
            io::DirectoryEntryInfo info;
            if (!entries->getInfo(&info)) {
                continue;
            }
            if (info.isDirectory) {
                walkFolder(local + name + "/", remote + name + "/", depth + 1, visit);
            } else if (name != "Thumbs.db" && name != kExportSyncFileName) {
                visit(local + name, remote + name);
            }
        }
        io_->destroyPathEnumerator(entries);
    }

    std::uint64_t countFiles(const std::string& folder, int depth) {
        std::uint64_t count = 0;
        walkFolder(folder, std::string(), depth, [&](const std::string&, const std::string&) { ++count; });
        return count;
    }

    void startFileUpload(const std::string& local, const std::string& remote, std::uint32_t fileIndex) {
        DropboxUploadJob job;
        job.localPath = local;
        job.dropboxPath = remote;
        job.mode = 0;
        job.autorename = 1;
        job.priority = 1;
        job.userPtr = this;
        job.userData = userDataFor(fileIndex);
        dropbox_->addUploadJob(job);
    }

    void updateCounts() {
        if (batchJobs_.empty()) {
            return;
        }
        const auto uploaded = std::count(record_.fileStates.begin(), record_.fileStates.end(), CEF_Uploaded);
        batchJobs_[0].uploadedCount = static_cast<std::int32_t>(uploaded);
        batchJobs_[0].pendingCount = static_cast<std::int32_t>(record_.fileStates.size() - uploaded);
    }

    // The state is kept here and written after every change; a write that fails (a full disk) is made
    // again with the next change, and the batch goes on.
    void setFileState(std::uint64_t userData, std::uint8_t state) {
        const std::size_t fileIndex = userData & 0xFFFF;
        if (fileIndex < record_.fileStates.size()) {
            record_.fileStates[fileIndex] = state;
        }
        updateCounts();
        (void)record_.saveToFile(io_);
    }

    void finishExport() {
        io_->deleteFileAtPath(record_.path.c_str());
        forgetBatch(batchJobs_[0].exportUUID);
    }

    void forgetBatch(const sys::uuid_t& exportUUID) {
        batchJobs_.erase(
            std::remove_if(batchJobs_.begin(), batchJobs_.end(),
                           [&](const CloudExportBatchJob& job) { return job.exportUUID == exportUUID; }),
            batchJobs_.end());
        if (batchJobs_.empty()) {
            record_ = CloudExportSyncFile{};
            ++generation_;
        }
    }

    void notify(std::int32_t kind, const void* payload) {
        CloudExportEvent event;
        event.kind = kind;
        event.payload = payload;
        listeners_.dispatch(&event);
    }

    void onUploadFinished(std::uint64_t userData) {
        if (!isCurrent(userData)) {
            return;
        }
        setFileState(userData, CEF_Uploaded);
        const CloudExportBatchJob batch = batchJobs_[0];
        notify(CEE_FileUploaded, &batch);
        if (!batchJobs_.empty() && batchJobs_[0].exportUUID == batch.exportUUID &&
            batchJobs_[0].pendingCount == 0) {
            finishExport();
        }
    }

    void onUploadFailed(const DropboxExportFailure& failure) {
        if (!isCurrent(failure.userData)) {
            return;
        }
        CloudErrorEntry entry;
        entry.path = failure.path;
        std::snprintf(entry.detail, sizeof entry.detail, "%s", failure.description);
        entry.code = cloudErrorCodeForDropboxError(failure.errorKind);
        entry.category = cloudErrorCategoryForJob(failure.jobType);
        entry.projUUID = batchJobs_[0].exportUUID;
        entry.owner = reinterpret_cast<std::uint64_t>(failure.userPtr);
        setFileState(failure.userData, CEF_UploadFailed);
        notify(CEE_UploadFailed, &entry);
    }

    static void uploadedTask(void* context, void* payload, std::uint64_t) {
        KV_ASSERT_OWNER_THREAD(static_cast<DropboxExportManager*>(context)->thread_);
        std::uint64_t userData = 0;
        std::memcpy(&userData, payload, sizeof userData);
        static_cast<DropboxExportManager*>(context)->onUploadFinished(userData);
    }

    static void failedTask(void* context, void* payload, std::uint64_t) {
        KV_ASSERT_OWNER_THREAD(static_cast<DropboxExportManager*>(context)->thread_);
        DropboxExportFailure failure;
        std::memcpy(&failure, payload, sizeof failure);
        static_cast<DropboxExportManager*>(context)->onUploadFailed(failure);
    }

    // On the Dropbox manager's threads: only copies are posted.
    static void onDropboxEvent(void* context, const DropboxEvent* event) {
        auto* self = static_cast<DropboxExportManager*>(context);
        if (event->userPtr != self) {
            return;
        }
        if (event->kind == EDE_FileUploaded) {
            self->queue_->dispatch(&DropboxExportManager::uploadedTask, self, &event->userData,
                                   sizeof event->userData, "DropboxExportManager::onDropboxEvent");
        } else if (event->kind == EDE_Error && event->payload != nullptr) {
            const auto* error = static_cast<const DropboxErrorDesc*>(event->payload);
            DropboxExportFailure failure{};
            std::snprintf(failure.description, sizeof failure.description, "%s", error->errorDescription);
            std::snprintf(failure.path, sizeof failure.path, "%s", error->path.c_str());
            failure.errorKind = error->errorKind;
            failure.jobType = error->jobType;
            failure.userPtr = error->userPtr;
            failure.userData = error->userData;
            self->queue_->dispatch(&DropboxExportManager::failedTask, self, &failure, sizeof failure,
                                   "DropboxExportManager::onDropboxEvent");
        }
    }

    utils::IHeap* heap_;
    DropboxManager* dropbox_;
    io::IOManager* io_;
    sys::TaskQueueManaged* queue_;
    std::vector<CloudExportBatchJob> batchJobs_;
    // The "export.sync" of the batch in batchJobs_.
    CloudExportSyncFile record_;
    std::uint32_t generation_ = 0;
    utils::CallbackList<CloudExportListener, 16> listeners_;
    sys::ThreadChecker thread_; // the main thread: its operations and posted tasks
};

} // namespace

CloudExportManager* createDropboxExportManager(utils::IHeap* heap, DropboxManager* dropboxManager,
                                               io::IOManager* ioManager, sys::TaskQueueManaged* taskQueue) {
    sys::TaskQueueManaged* queue = taskQueue != nullptr ? taskQueue : sys::mainTaskQueue();
    if (dropboxManager == nullptr || ioManager == nullptr || queue == nullptr) {
        return nullptr;
    }
    utils::IHeap* used = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = used->allocate(sizeof(DropboxExportManager), alignof(DropboxExportManager));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DropboxExportManager(used, dropboxManager, ioManager, queue);
}

void destroyDropboxExportManager(CloudExportManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<DropboxExportManager*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~DropboxExportManager();
    heap->dealloc(impl);
}
