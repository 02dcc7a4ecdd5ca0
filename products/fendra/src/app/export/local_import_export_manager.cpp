#include "export/local_import_export_manager.h"

#include "export/html_report.h"
#include "export/text_report.h"
#include "helper/conversion_helpers.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "projects/imported_project_store.h"
#include "projects/projectIO/connectors/project_storage_connector.h"
#include "projects/projectIO/project_export.h"
#include "projects/projects_manager.h"
#include "sys/crypt.h"
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "sys/thread_checker.h"
#include "ui/date_format.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/callback_list.h"
#include "utils/string.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kLocalExportTemplateFile = "htmlReportTemplate.html";
// Appended to the target folder's name while a report folder is copied there.
constexpr const char* kLocalExportUnfinishedSuffix = ".unfinished";

// The project file reader's and writer's codes as job results.
std::int32_t localExportMapProjectCode(std::int32_t code) {
    switch (code) {
    case 0:
        return kLocalExportOk;
    case 1:
        return kLocalExportFileFailed;
    case 3:
        return kLocalExportDamaged;
    case 4:
        return kLocalExportUnsupported;
    case 5:
        return kLocalExportNoMemory;
    case 6:
        return kLocalExportWrongPassword;
    default:
        return kLocalExportOther;
    }
}

std::string localExportJoin(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + '/' + name;
}

std::string localExportParentFolder(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? std::string(".") : trimmed.substr(0, slash + 1);
}

bool localExportFileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// The bytes of the entries directly inside the folder (folders count 0); reading errors count 0.
std::int64_t localExportFolderBytes(io::IOManager& io, const std::string& folder) {
    if (folder.empty()) {
        return 0;
    }
    io::IOPathEnumerator* entries = io.createPathEnumerator(folder.c_str());
    if (entries == nullptr) {
        return 0;
    }
    std::int64_t total = 0;
    for (bool more = entries->next(); more; more = entries->next()) {
        io::DirectoryEntryInfo info;
        if (entries->getInfo(&info) && !info.isDirectory) {
            total += static_cast<std::int64_t>(info.size);
        }
    }
    io.destroyPathEnumerator(entries);
    return total;
}

// The first existing folder at or above the path, for the free-space question.
std::string localExportExistingFolder(io::IOManager& io, std::string path) {
    while (!path.empty() && !io.isDirectory(path.c_str())) {
        const std::string parent = localExportParentFolder(path);
        if (parent == path || parent == ".") {
            return {};
        }
        path = parent;
    }
    return path;
}

std::string localExportFoldedName(const project::Device& device) {
    std::u16string name(exporting::recordText(device.name));
    if (name.empty()) {
        name = exporting::reportString(ui::TextId::NoName);
    }
    char folded[256]{};
    utils::utf16CaseFoldToUtf8(name.c_str(), folded, sizeof folded);
    return folded;
}

// The file's SHA-1 (at 12) over everything from byte 32: a damaged file is told apart from a wrong password.
bool localExportDigestMatches(const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kDigestOffset = 12;
    constexpr std::size_t kBodyOffset = 32;
    if (bytes.size() < kBodyOffset) {
        return false;
    }
    std::uint8_t digest[sys::kSha1DigestSize]{};
    return sys::sha1(bytes.data() + kBodyOffset, bytes.size() - kBodyOffset, digest) &&
           std::memcmp(digest, bytes.data() + kDigestOffset, sizeof digest) == 0;
}

bool localExportValidAddress(std::uint32_t address) {
    return address != 0 && address != 0xffffffffu;
}

// Appends as much of the text as keeps the name within the limit.
void localExportAppendCut(std::u16string& name, std::u16string_view text) {
    const std::size_t room = name.size() < kLocalImportNameLimit ? kLocalImportNameLimit - name.size() : 0;
    name.append(text.substr(0, room));
}

template<std::size_t N>
void localExportSetText(char16_t (&field)[N], std::u16string_view text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, field);
    std::fill(field + length, field + N, u'\0');
}

// What the worker runs: a copy of the job taken under the mutex, so nothing of it is shared while it runs.
struct LocalExportTicket {
    std::int32_t kind = 0; // 1 import, 2 export
    LocalExportJob exportJob;
    LocalImportJob importJob;
    // The project file export: what it writes, taken on the main thread when the job starts; the worker
    // never reads the live project, which the main thread goes on changing.
    std::unique_ptr<const project::ProjectExportCopy> exportCopy;
    sys::uuid_t projectId{};
    std::u16string projectName;
    std::u16string projectLocation;
    std::string projectFolder;
    IProjectStorageConnector* connector = nullptr;
    project::ProjectInfo info;
    std::string projectKey;
    std::string password;
    std::vector<project::Device> devices;
};

// What the worker hands to the main thread for the second half of an import.
struct LocalImportHalf {
    std::vector<std::uint8_t> bytes;
    std::u16string location;
};

struct LocalExportCompletion {
    std::int32_t result = 0;
    std::int32_t kind = 0;
    sys::uuid_t projectId{};
};

class LocalImportExportManagerImpl final : public LocalImportExportManager {
public:
    LocalImportExportManagerImpl(utils::IHeap* heap, io::IOManager* io, sys::TaskQueueManaged* mainQueue)
        : heap_(heap), mainQueue_(mainQueue), io_(io) {
        if (const char16_t* pattern = ui::acquireLocalizedDatePattern(u"MM/dd/yyyy")) {
            patterns_.date = pattern;
            ui::releaseLocalizedDatePattern(pattern);
        }
        if (const char16_t* pattern = ui::acquireLocalizedDatePattern(u"HH:mm:ss")) {
            patterns_.time = pattern;
            ui::releaseLocalizedDatePattern(pattern);
        }
        worker_ = sys::createThread("db: local export", &LocalImportExportManagerImpl::workerEntry, this);
    }

    ~LocalImportExportManagerImpl() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        running_.exchange(false);
        wake_.signal();
        if (worker_ != nullptr) {
            sys::joinThread(worker_);
            sys::destroyThread(worker_);
        }
        if (mainQueue_ != nullptr) {
            mainQueue_->invalidateContext(this, nullptr);
        }
    }

    utils::IHeap* heap() const { return heap_; }

    std::int32_t startExportJob(project::Project& project, const LocalExportJob& job) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        LocalExportTicket ticket;
        ticket.kind = 2;
        ticket.exportJob = job;
        copyProject(project, ticket);
        // The space estimate, the target check and the device copy read the disk and the record on the main
        // thread, without the lock.
        const std::int64_t folderBytes = localExportFolderBytes(*io_, ticket.projectFolder);
        std::int64_t needed = kLocalExportProjectMargin;
        if (job.type >= LocalExportJob::ET_TextReport && job.type <= LocalExportJob::ET_HtmlAndTextReport) {
            needed = 2 * folderBytes + kLocalExportReportMargin;
        } else if (job.type == LocalExportJob::ET_Project) {
            needed = folderBytes + kLocalExportProjectMargin;
        }
        const std::string spaceFolder = localExportExistingFolder(*io_, ticket.projectFolder);
        const std::int64_t free = spaceFolder.empty() ? -1 : io_->freeDiskSpace(spaceFolder.c_str());
        if (free < 0) {
            return kLocalExportFileFailed;
        }
        if (free < needed) {
            return kLocalExportNoSpace;
        }
        if (!job.overwrite && localExportFileExists(localExportJoin(job.targetFolder, job.fileName))) {
            return kLocalExportTargetExists;
        }
        if (job.type == LocalExportJob::ET_Project) {
            ticket.exportCopy = std::make_unique<const project::ProjectExportCopy>(project);
        } else {
            ticket.devices = project.devices;
            std::sort(ticket.devices.begin(), ticket.devices.end(), &compareDevicesForReport);
        }
        const sys::uuid_t id = ticket.projectId;
        {
            sys::ScopedLock lock(mutex_);
            currentWorkFolder_ = ticket.exportJob.workFolder;
            pending_ = std::move(ticket);
            hasPending_ = true;
        }
        notify({kLocalImportExportStarted, 0, id});
        wake_.signal();
        return kLocalExportOk;
    }

    std::int32_t startImportJob(project::Project& project, const LocalImportJob& job) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        KV_CHECK(!job.pathToFile.empty());
        LocalExportTicket ticket;
        ticket.kind = 1;
        ticket.importJob = job;
        copyProject(project, ticket);
        ticket.password = project.password;
        if (ticket.projectFolder.empty() && io_ != nullptr) {
            if (const char* data = io_->getLocationPath(io::kLocationApplicationData)) {
                ticket.projectFolder = data;
            }
        }
        {
            sys::ScopedLock lock(mutex_);
            pending_ = std::move(ticket);
            hasPending_ = true;
            importProject_ = &project;
            importJob_ = job;
        }
        wake_.signal();
        return kLocalExportOk;
    }

    void discardExportFolder() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        std::string folder;
        {
            sys::ScopedLock lock(mutex_);
            folder = currentWorkFolder_;
            if (busy_.load() && folder == runningWorkFolder_) {
                // The worker deletes it when its job ends.
                discardAfterJob_ = true;
                return;
            }
        }
        deleteFolder(folder);
    }

    bool isBusy() const override { return busy_.load(); }

    bool addListener(LocalImportExportCallback callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return listeners_.add(callback, userData);
    }

    void removeListener(LocalImportExportCallback callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        listeners_.remove(callback, userData);
    }

private:
    static void workerEntry(void* self) { static_cast<LocalImportExportManagerImpl*>(self)->processExport(); }

    void copyProject(project::Project& project, LocalExportTicket& ticket) {
        ticket.info = project.info_;
        ticket.projectId = project.info_.id;
        ticket.projectName = exporting::recordText(project.info_.label);
        ticket.projectLocation = exporting::recordText(project.info_.location);
        ticket.projectFolder = project.info_.projectDirectoryPathAbs;
        ticket.connector = project.info_.connector;
        ticket.projectKey = project.auxiliary.projectKey;
    }

    void deleteFolder(const std::string& folder) {
        // A folder that cannot be deleted stays; the next job starts from a fresh copy or overwrites it.
        if (!folder.empty() && io_->isDirectory(folder.c_str())) {
            (void)io_->deleteDirectory(folder.c_str());
        }
    }

    void notify(const LocalImportExportEvent& event) { listeners_.dispatch(&event); }

    void processExport() {
        while (running_.load()) {
            wake_.wait();
            if (!running_.load()) {
                break;
            }
            for (;;) {
                LocalExportTicket ticket;
                {
                    sys::ScopedLock lock(mutex_);
                    if (!hasPending_) {
                        break;
                    }
                    ticket = std::move(pending_);
                    hasPending_ = false;
                    runningWorkFolder_ = ticket.kind == 2 ? ticket.exportJob.workFolder : std::string();
                    busy_.exchange(true);
                }
                std::int32_t result = runJob(ticket);
                bool discard = false;
                {
                    sys::ScopedLock lock(mutex_);
                    discard = discardAfterJob_;
                    discardAfterJob_ = false;
                    busy_.exchange(false);
                }
                if (discard) {
                    deleteFolder(ticket.exportJob.workFolder);
                }
                if (running_.load() && mainQueue_ != nullptr) {
                    const LocalExportCompletion completion{result, ticket.kind, ticket.projectId};
                    mainQueue_->dispatch(&LocalImportExportManagerImpl::onExportProcessed, this, &completion,
                                         sizeof completion, "LocalImportExportManagerImpl::processExport");
                }
            }
        }
    }

    std::int32_t runJob(LocalExportTicket& ticket) {
        if (ticket.kind == 1) {
            return runImportFileChecks(ticket);
        }
        KV_CHECK(ticket.kind == 2);
        const LocalExportJob& job = ticket.exportJob;
        std::int32_t result = kLocalExportOther;
        switch (job.type) {
        case LocalExportJob::ET_TextReport:
            result = runTextReportJob(ticket, job.fileName, true);
            break;
        case LocalExportJob::ET_HtmlReport:
            result = runHtmlReportJob(ticket, job.fileName);
            break;
        case LocalExportJob::ET_HtmlAndTextReport:
            result = runHtmlReportJob(ticket, job.secondFileName);
            if (result == kLocalExportOk) {
                result = runTextReportJob(ticket, job.fileName, false);
            }
            break;
        default:
            KV_CHECK_MSG(job.type == LocalExportJob::ET_Project,
                         "exportJob_.type == LocalExportJob::ET_Project");
            if (io_->createDirectory(job.targetFolder.c_str()) == io::IOR_Failed) {
                return kLocalExportFileFailed;
            }
            return runProjectExportJob(ticket);
        }
        if (result == kLocalExportOk && !job.targetFolder.empty() && !copyToTarget(job)) {
            result = kLocalExportFileFailed;
        }
        return result;
    }

    // The report folder is copied beside the target under an unfinished name and renamed into place once
    // whole, so that a copy cut short (the program ended) never stands under the target's name. An
    // existing target folder refuses the copy; an unfinished copy an earlier run left is replaced.
    bool copyToTarget(const LocalExportJob& job) {
        std::string target = job.targetFolder;
        while (target.size() > 1 && target.back() == '/') {
            target.pop_back();
        }
        if (io_->isDirectory(target.c_str())) {
            return false;
        }
        const std::string unfinished = target + kLocalExportUnfinishedSuffix;
        deleteFolder(unfinished);
        if (!io_->copyDirectory(job.workFolder.c_str(), unfinished.c_str())) {
            return false;
        }
        if (io_->moveFileAtPath(unfinished.c_str(), target.c_str())) {
            return true;
        }
        deleteFolder(unfinished);
        return false;
    }

    bool copySnapshots(const LocalExportTicket& ticket, const std::string& imagesFolder) {
        if (ticket.connector == nullptr || ticket.devices.empty()) {
            return true;
        }
        return ticket.connector->exportSnapshots(ticket.devices, ticket.info, imagesFolder,
                                                 ticket.projectKey.c_str()) == 0;
    }

    std::int32_t runTextReportJob(const LocalExportTicket& ticket, const std::string& fileName,
                                  bool copyImages) {
        const std::string& work = ticket.exportJob.workFolder;
        if (io_->createDirectory(work.c_str()) == io::IOR_Failed) {
            return kLocalExportOther;
        }
        const std::string images = localExportJoin(work, "images/");
        if (io_->createDirectory(images.c_str()) == io::IOR_Failed) {
            return kLocalExportFileFailed;
        }
        if (copyImages && !copySnapshots(ticket, images)) {
            return kLocalExportFileFailed;
        }
        const std::string report = localExportJoin(work, fileName);
        if (!exporting::writeTextReport(ticket.devices, images, report, patterns_)) {
            io_->deleteFileAtPath(report.c_str());
            return kLocalExportFileFailed;
        }
        return kLocalExportOk;
    }

    std::int32_t runHtmlReportJob(const LocalExportTicket& ticket, const std::string& fileName) {
        utils::InlineString<255> templates;
        if (!io_->pathInLocation(io::kLocationResources, "export/templates", templates)) {
            return kLocalExportNoInput;
        }
        const std::string& work = ticket.exportJob.workFolder;
        deleteFolder(work);
        if (!io_->copyDirectory(templates.c_str(), work.c_str())) {
            return kLocalExportFileFailed;
        }
        const std::string images = localExportJoin(work, "images/");
        if (io_->createDirectory(images.c_str()) == io::IOR_Failed || !copySnapshots(ticket, images)) {
            return kLocalExportFileFailed;
        }
        const std::string templatePath = localExportJoin(work, kLocalExportTemplateFile);
        const exporting::HtmlReportProject project{ticket.projectName, ticket.projectLocation};
        const std::string report = localExportJoin(work, fileName);
        if (!exporting::generateHtmlReport(project, ticket.devices, templatePath, images, report,
                                           ticket.exportJob.creationTime, patterns_)) {
            io_->deleteFileAtPath(report.c_str());
            return kLocalExportFileFailed;
        }
        if (report != templatePath) {
            io_->deleteFileAtPath(templatePath.c_str());
        }
        return kLocalExportOk;
    }

    std::int32_t runProjectExportJob(const LocalExportTicket& ticket) {
        const LocalExportJob& job = ticket.exportJob;
        if (io_->createDirectory(job.workFolder.c_str()) == io::IOR_Failed) {
            return kLocalExportOther;
        }
        const std::string work = localExportJoin(job.workFolder, job.fileName);
        std::FILE* file = std::fopen(work.c_str(), "w+b");
        if (file == nullptr) {
            return kLocalExportOther;
        }
        std::int32_t result = kLocalExportOk;
        {
            io::FileRWStream stream(file, false);
            result = localExportMapProjectCode(project::writeExportFile(
                *ticket.exportCopy, stream, heap_, static_cast<std::uint32_t>(job.creationTime)));
        }
        // A full disk may show only when the buffered rest is written.
        if (std::fflush(file) != 0 && result == kLocalExportOk) {
            result = kLocalExportFileFailed;
        }
        if (std::fclose(file) != 0 && result == kLocalExportOk) {
            result = kLocalExportFileFailed;
        }
        if (result == kLocalExportOk &&
            !io_->moveFileAtPath(work.c_str(), localExportJoin(job.targetFolder, job.fileName).c_str())) {
            result = kLocalExportFileFailed;
        }
        if (result != kLocalExportOk) {
            io_->deleteFileAtPath(work.c_str());
        }
        return result;
    }

    // The import's file half on the worker: the file opens, its header reads, the space is there and the
    // password opens it. The bytes go to the main thread, which reads them into the record.
    std::int32_t runImportFileChecks(LocalExportTicket& ticket) {
        std::FILE* file = std::fopen(ticket.importJob.pathToFile.c_str(), "rb");
        if (file == nullptr) {
            return kLocalExportNoInput;
        }
        LocalImportHalf half;
        bool readable = std::fseek(file, 0, SEEK_END) == 0;
        const long size = readable ? std::ftell(file) : -1;
        readable = size >= 0 && static_cast<std::uint64_t>(size) <= (1ull << 31);
        if (readable) {
            half.bytes.resize(static_cast<std::size_t>(size));
            std::rewind(file);
            readable = half.bytes.empty() ||
                       std::fread(half.bytes.data(), 1, half.bytes.size(), file) == half.bytes.size();
        }
        std::fclose(file);
        io::BufferRWStream stream(half.bytes.data(), half.bytes.size());
        project::ExportFileInfo info;
        if (!readable || project::readExportFileInfo(info, stream) != 0) {
            return kLocalExportBadHeader;
        }
        half.location = exporting::recordText(info.location);
        const std::string folder = localExportExistingFolder(*io_, ticket.projectFolder);
        const std::int64_t free = folder.empty() ? -1 : io_->freeDiskSpace(folder.c_str());
        if (free < 0) {
            return kLocalExportFileFailed;
        }
        if (free < size + kLocalExportProjectMargin) {
            return kLocalExportNoSpace;
        }
        if (!localExportDigestMatches(half.bytes)) {
            return kLocalExportDamaged;
        }
        const bool opens = project::checkExportPassword(stream, ticket.password.c_str(), nullptr);
        std::fill(ticket.password.begin(), ticket.password.end(), '\0');
        if (!opens) {
            return kLocalExportWrongPassword;
        }
        sys::ScopedLock lock(mutex_);
        importHalf_ = std::move(half);
        return kLocalExportOk;
    }

    // The import's second half on the main thread: the projects manager reads and stores the project.
    std::int32_t finishImport() {
        LocalImportHalf half;
        project::Project* record = nullptr;
        LocalImportJob job;
        {
            sys::ScopedLock lock(mutex_);
            half = std::move(importHalf_);
            importHalf_ = {};
            record = importProject_;
            job = importJob_;
        }
        ProjectsManager* projects = job.projects;
        if (record == nullptr || projects == nullptr) {
            return kLocalExportOther;
        }
        if (projects->getProjectCount() >= kLocalImportProjectLimit) {
            return kLocalExportProjectLimit;
        }
        ImportedProjectPlan plan;
        if (job.mode != 2) {
            record->info_.id = job.projectId;
            record->auxiliary.id = job.projectId;
            plan.replaced = projects->findProject(job.projectId);
        }
        plan.adjust = [&](project::Project& project) {
            localExportSetText(project.info_.location, half.location);
            if (job.mode == 2) {
                std::u16string name(exporting::recordText(project.info_.label));
                localExportAppendCut(name, u" [");
                localExportAppendCut(name, exporting::reportString(ui::TextId::Copy));
                localExportAppendCut(name, u"]");
                localExportSetText(project.info_.label, name);
            }
        };
        io::BufferRWStream stream(half.bytes.data(), half.bytes.size());
        const std::int32_t stored = storeImportedProject(*projects, *record, stream, heap_, plan);
        return stored == kImportedProjectNotSaved ? kLocalExportFileFailed
                                                  : localExportMapProjectCode(stored);
    }

    static void onExportProcessed(void* context, void* payload, std::uint64_t size) {
        auto* self = static_cast<LocalImportExportManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        if (self == nullptr || payload == nullptr || size < sizeof(LocalExportCompletion)) {
            return;
        }
        LocalExportCompletion completion;
        std::memcpy(&completion, payload, sizeof completion);
        self->finishJob(completion);
    }

    void finishJob(const LocalExportCompletion& completion) {
        std::int32_t result = completion.result;
        sys::uuid_t id = completion.projectId;
        if (completion.kind == 1) {
            if (result == kLocalExportOk) {
                result = finishImport();
            }
            sys::ScopedLock lock(mutex_);
            if (importProject_ != nullptr) {
                id = importProject_->info_.id;
            }
            importProject_ = nullptr;
            importHalf_ = {};
        }
        notify({kLocalImportExportFinished, result, id});
    }

    utils::IHeap* heap_;
    sys::TaskQueueManaged* mainQueue_;
    io::IOManager* io_;
    exporting::ReportTimePatterns patterns_;
    sys::Mutex mutex_{"LocalExportManager job mutex"};
    LocalExportTicket pending_;
    bool hasPending_ = false;
    std::string currentWorkFolder_;
    std::string runningWorkFolder_;
    bool discardAfterJob_ = false;
    project::Project* importProject_ = nullptr;
    LocalImportJob importJob_;
    LocalImportHalf importHalf_;
    sys::Thread* worker_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> busy_{false};
    sys::Event wake_;
    utils::CallbackList<LocalImportExportCallback, 16> listeners_;
    sys::ThreadChecker thread_; // the main thread: its operations and posted tasks
};

} // namespace

LocalImportExportManager* createLocalImportExportManager(utils::IHeap* heap, io::IOManager* ioManager,
                                                         sys::TaskQueueManaged* mainTaskQueue) {
    utils::IHeap* used = heap != nullptr ? heap : utils::defaultHeap();
    void* memory =
        used->allocate(sizeof(LocalImportExportManagerImpl), alignof(LocalImportExportManagerImpl));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) LocalImportExportManagerImpl(used, ioManager, mainTaskQueue);
}

void destroyLocalImportExportManager(LocalImportExportManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<LocalImportExportManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~LocalImportExportManagerImpl();
    heap->dealloc(impl);
}

bool compareDevicesForReport(const project::Device& a, const project::Device& b) {
    if (a.commissioningState == 1 && b.commissioningState == 0) {
        return true;
    }
    if (a.commissioningState == 0 && b.commissioningState == 1) {
        return false;
    }
    const int names = localExportFoldedName(a).compare(localExportFoldedName(b));
    if (names != 0) {
        return names < 0;
    }
    const std::u16string_view typeA = exporting::recordText(a.ctn);
    const std::u16string_view typeB = exporting::recordText(b.ctn);
    if (typeA != typeB) {
        return typeA < typeB;
    }
    const bool validA = localExportValidAddress(a.ipAddress);
    const bool validB = localExportValidAddress(b.ipAddress);
    if (validA && validB) {
        return ntohl(a.ipAddress) < ntohl(b.ipAddress);
    }
    return validA && !validB;
}

void fillCurrentLocalTime(LocalTimeRecord& out) {
    exporting::takeLocalTimeSnapshot(out);
}
