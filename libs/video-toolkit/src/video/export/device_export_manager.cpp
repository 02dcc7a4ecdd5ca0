// The device export manager: device-driven jobs per root device, the owned local export manager, batches of
// local exports with their export folders, and the one notification path to the listeners.
#include "video/export/device_export_manager.h"
#include "sys/thread_checker.h"

#include "sys/clock.h"
#include "video/export/html5_playlist_generator.h"

#include "io/archiver.h"
#include "io/io_manager.h"
#include "sys/app_state.h"
#include "sys/log.h"
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "utils/assert.h"
#include "utils/byte_order.h"
#include "utils/callback_list.h"
#include "utils/four_cc.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/stream_types.h"

#include <voqplus/client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace video {

class DeviceExportManagerImpl;

namespace deviceexport {

constexpr uint32_t kBackupRequest = 0x0AF40C31;
constexpr uint32_t kBackupStatus = 0x0AF80C30;
constexpr uint32_t kBackupStop = 0x0B580831;
constexpr size_t kStatusEntrySize = 192;
constexpr size_t kMaxFileNames = 10;
constexpr size_t kMaxJobs = 64;
constexpr size_t kMaxStoppedKeys = 64;
constexpr uint32_t kNoKey = 0xFFFFFFFF;
constexpr const char* kNotifyTaskName = "video::DeviceExportManagerImpl::notifyExportStatus";

// Export times on the player page: "dd.MM.yyyy - HH:mm:ss".
void formatPageTime(void*, uint32_t seconds, char16_t* out, uint32_t capacity) {
    sys::DateTime t{};
    char text[64] = {};
    if (sys::time64ToDateTime(uint64_t(seconds) * sys::kTime64Rate, t)) {
        std::snprintf(text, sizeof text, "%02d.%02d.%04d - %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                      t.minute, t.second);
    }
    uint32_t i = 0;
    for (; i + 1 < capacity && text[i] != '\0'; ++i) {
        out[i] = char16_t(text[i]);
    }
    if (capacity > 0) {
        out[i] = 0;
    }
}

// The page generator hears status, batch and removal events, never a reset.
void forwardToPageGenerator(void* user, const ExportEvent& event) {
    if (event.kind <= ExportEvent::Removed) {
        static_cast<LocalExport_Html5PlaylistGenerator*>(user)->handleExportEvent(event);
    }
}

std::atomic<uint32_t> handleCounter{0};

struct DeviceExportJob {
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t accountNumber = 0;
    uint32_t cameraJobId = kNoKey;
    uint32_t jobKey = kNoKey;
    uint32_t line = 0;
    struct DeviceDrivenExport* owner = nullptr;
    ExportJobStatus status;
};

struct DeviceDrivenExport {
    Device* device = nullptr;
    voqplus::VoqClient* client = nullptr;
    DeviceExportManagerImpl* manager = nullptr;
    sys::Mutex lock{"DeviceDrivenExport: jobs"};
    std::vector<std::unique_ptr<DeviceExportJob>> jobs;
    std::vector<uint32_t> stoppedJobKeys;
};

// One entry of CONF_BACKUP_STATUS with the state and reason it stands for.
struct StatusEntry {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t progress = 0;
    uint32_t percent = 0;
    uint32_t state = ES_Running;
    uint32_t reason = 0;
    uint32_t key = 0;
    uint8_t jobId = 0;
    uint8_t adoptable = 0;
    char fileName[129] = {};
};

StatusEntry parseStatusEntry(const uint8_t* p) {
    StatusEntry e;
    e.start = utils::loadBe32(p + 8);
    e.end = utils::loadBe32(p + 12);
    e.progress = utils::loadBe32(p + 36);
    uint32_t status = utils::loadBe32(p + 40);
    const uint32_t error = utils::loadBe32(p + 52);
    const uint32_t line = utils::loadBe16(p + 56);
    e.adoptable = p[60];
    e.jobId = p[61];
    std::memcpy(e.fileName, p + 64, 128);
    e.fileName[128] = '\0';
    e.key = line << 16 | e.jobId;
    e.percent = e.progress / 1000;
    if (e.percent == 100) {
        e.state = ES_Finished;
        status = status == 2 ? 0 : status;
    }
    if (status != 0) {
        e.state = ES_Failed;
        if (status == 2) {
            e.reason = 4;
        } else if (status == 4) {
            e.state = ES_Cancelled;
        } else if (status == 5) {
            e.reason = 2;
        }
    }
    if (error != 0) {
        e.state = ES_Failed;
        e.reason = (error == 1 || error == 2) ? 3 : (error == 3 || error == 4) ? 4 : e.reason;
    }
    if (e.start == e.end) {
        e.state = ES_Failed;
        e.reason = 1;
    }
    return e;
}

void applyEntry(DeviceExportJob& job, const StatusEntry& e) {
    ExportJobStatus& status = job.status;
    if (e.fileName[0] != '\0' && status.fileUrls.size() < kMaxFileNames) {
        const bool known = std::any_of(status.fileUrls.begin(), status.fileUrls.end(), [&](const auto& url) {
            return std::strcmp(url.text, e.fileName) == 0;
        });
        if (!known) {
            ExportJobStatus::FileUrl url;
            std::snprintf(url.text, sizeof url.text, "%s", e.fileName);
            status.fileUrls.push_back(url);
        }
    }
    status.startTime = e.start;
    status.endTime = e.end;
    status.progress = e.percent;
    status.state = e.state;
    status.reason = e.reason;
}

bool sameKey(const uint8_t a[kExportBatchKeySize], const uint8_t b[kExportBatchKeySize]) {
    return std::memcmp(a, b, kExportBatchKeySize) == 0;
}

bool isZeroBatchKey(const uint8_t key[kExportBatchKeySize]) {
    static const uint8_t zero[kExportBatchKeySize] = {};
    return sameKey(key, zero);
}

struct BatchJob {
    uint8_t key[kExportBatchKeySize] = {};
    int32_t pendingCount = 0;
    std::vector<ExportHandle> handles;
    std::string folder;
    uint8_t deleteFolderOnRelease = 1;
};

// The export folder of a batch: its video folder without the last component.
std::string exportFolderOf(const std::string& videoFolder) {
    const size_t slash = videoFolder.rfind('/');
    return slash == std::string::npos ? std::string() : videoFolder.substr(0, slash);
}

} // namespace deviceexport

using deviceexport::DeviceDrivenExport;
using deviceexport::DeviceExportJob;

class DeviceExportManagerImpl final : public DeviceExportManager {
public:
    DeviceExportManagerImpl(utils::IHeap* heap, const DeviceExportManagerConfig& config);
    ~DeviceExportManagerImpl() override;

    ExportHandle startDeviceExport(Device* device, uint32_t t1, uint32_t t2, const ExportAccount& account,
                                   uint64_t unused) override;
    ExportHandle addBatchExport(Device* device, uint32_t t1, uint32_t t2,
                                const uint8_t batchKey[kExportBatchKeySize]) override;
    LiveExportResult startLiveExport(Device* device, const char* folder,
                                     const uint8_t batchKey[kExportBatchKeySize]) override;
    ExportHandle getLiveExportHandle(Device* device) override { return local_->findLiveExport(device); }
    uint32_t removeExport(ExportHandle handle) override;
    bool finishExport(ExportHandle handle) override;
    bool pauseExport(ExportHandle handle) override;
    bool resumeExport(ExportHandle handle) override;
    uint32_t getExportState(ExportHandle handle) override;
    void pauseAllExports() override { local_->pauseAllExports(); }
    void reset() override;
    bool addListener(ExportListener callback, void* userData) override;
    void removeListener(ExportListener callback, void* userData) override;
    void notifyExportStatus() override;
    bool save(io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver) override;
    void pollDeviceExportStatus() override;
    uint32_t getExportCount() override { return local_->getExportCount(); }
    uint32_t getActiveLiveExportCount() override { return local_->getActiveLiveExportCount(); }
    ExportHandle createHandle(uint32_t kind) override;
    uint32_t createBatch(const uint8_t batchKey[kExportBatchKeySize], const char* baseFolder) override;
    void completeBatch(const uint8_t batchKey[kExportBatchKeySize]) override;
    uint32_t buildExportFolder(const char* baseFolder, utils::String& path) override;
    bool isBusy() override { return !batches_.empty() || local_->getExportCount() > 0; }

    void onStatusAnswer(DeviceDrivenExport* entry, const voqplus::VoqHeader& header,
                        voqplus::VoqInputStream& payload);
    void onBackupAnswer(DeviceExportJob* job, const voqplus::VoqHeader& header,
                        voqplus::VoqInputStream& payload);

private:
    static void onDeviceEvents(void* user, const DeviceEvent* events, int32_t count);
    static void onLocalEvent(void* user, const ExportEvent& event);
    static void onAppState(sys::AppState* appState, void* context, void* argument);
    static void runNotifyTask(void* context, void* payload, uint64_t size);
    static void onStatusMessage(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);
    static void onBackupResponse(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);

    void addEntry(Device* device);
    void removeEntry(Device* device);
    static void destroyEntry(DeviceDrivenExport* entry);
    static void releaseJobs(DeviceDrivenExport* entry, std::vector<std::unique_ptr<DeviceExportJob>>& jobs);
    DeviceDrivenExport* entryOf(Device* device);
    bool applyStatusList(DeviceDrivenExport& entry, voqplus::VoqInputStream& payload);
    void adoptJob(DeviceDrivenExport& entry, const deviceexport::StatusEntry& e);
    void reportJobs();
    void onLocalExportEvent(const ExportEvent& event);
    deviceexport::BatchJob* findBatch(const uint8_t key[kExportBatchKeySize]);
    void countInBatch(deviceexport::BatchJob& batch, ExportHandle handle);
    bool releaseBatch(deviceexport::BatchJob* batch, ExportHandle handle);
    void removeBatch(deviceexport::BatchJob* batch);
    std::string resourcePath(const char* relative) const;

    DeviceManager* deviceManager_;
    io::IOManager* ioManager_;
    sys::AppState* appState_;
    std::string resourceFolder_;
    LocalExportManager* local_ = nullptr;
    LocalExport_Html5PlaylistGenerator* pageGenerator_ = nullptr;
    std::vector<deviceexport::BatchJob> batches_;
    sys::TaskQueueManaged* taskQueue_;
    int64_t (*folderClock_)() = nullptr;
    utils::CallbackList<ExportListener, 16> listeners_;
    std::vector<DeviceDrivenExport*> entries_;
    sys::Mutex notifyLock_{"DeviceExportMgr: event notify"};
    bool notifyPending_ = false;
    sys::ThreadChecker thread_; // the main thread, where its posted tasks arrive
};

DeviceExportManager* createDeviceExportManager(const DeviceExportManagerConfig& config) {
    return utils::createHeapObject<DeviceExportManagerImpl>(config.heap, config);
}

DeviceExportManagerImpl::DeviceExportManagerImpl(utils::IHeap* heap, const DeviceExportManagerConfig& config)
    : DeviceExportManager(heap), deviceManager_(config.deviceManager), ioManager_(config.ioManager),
      appState_(config.appState), taskQueue_(config.taskQueue), folderClock_(config.folderClock) {
    if (config.resourceFolder != nullptr) {
        resourceFolder_ = config.resourceFolder;
    } else if (const char* resources = ioManager_->getLocationPath(io::kLocationResources)) {
        resourceFolder_ = resources;
    }
    LocalExportManagerConfig local;
    local.heap = heap;
    local.taskQueue = taskQueue_;
    local.ioManager = ioManager_;
    local.deviceManager = deviceManager_;
    local.handleGenerator = [](void* user) {
        return static_cast<DeviceExportManagerImpl*>(user)->createHandle(kExportKindLocal);
    };
    local.handleGeneratorUser = this;
    local.writerLimits = config.writerLimits;
    local_ = createLocalExportManager(local);
    KV_CHECK(local_ != nullptr);
    local_->addListener(&onLocalEvent, this);
    pageGenerator_ = createHtml5PlaylistGenerator(heap, &deviceexport::formatPageTime, nullptr);
    KV_CHECK(pageGenerator_ != nullptr);
    listeners_.add(&deviceexport::forwardToPageGenerator, pageGenerator_);
    deviceManager_->addEventListener(&onDeviceEvents, this);
    if (appState_ != nullptr) {
        appState_->subscribe(this, &onAppState);
    }
}

DeviceExportManagerImpl::~DeviceExportManagerImpl() {
    deviceManager_->removeEventListener(&onDeviceEvents, this);
    taskQueue_->invalidateContext(this, nullptr);
    for (DeviceDrivenExport* entry : entries_) {
        destroyEntry(entry);
    }
    entries_.clear();
    utils::destroyHeapObject(local_);
    if (appState_ != nullptr) {
        appState_->unsubscribe(this);
    }
    listeners_.remove(nullptr, pageGenerator_);
    utils::destroyHeapObject(pageGenerator_);
}

ExportHandle DeviceExportManagerImpl::createHandle(uint32_t kind) {
    uint32_t counter = deviceexport::handleCounter.fetch_add(0x100) + 0x100;
    if (counter == 0) {
        counter = deviceexport::handleCounter.fetch_add(0x100) + 0x100;
    }
    return (counter & ~0xFFu) | (kind & 0xFF);
}

// Device entries: one per device reached directly; cameras behind a route device use its entry.
void DeviceExportManagerImpl::onDeviceEvents(void* user, const DeviceEvent* events, int32_t count) {
    auto* self = static_cast<DeviceExportManagerImpl*>(user);
    for (int32_t i = 0; i < count; ++i) {
        if (events[i].device == nullptr || routeDeviceOf(events[i].device) != nullptr) {
            continue;
        }
        if (events[i].type == DE_DeviceAdded) {
            self->addEntry(events[i].device);
        } else if (events[i].type == DE_DeviceRemoved) {
            self->removeEntry(events[i].device);
        }
    }
}

void DeviceExportManagerImpl::addEntry(Device* device) {
    if (entryOf(device) != nullptr) {
        return;
    }
    auto* entry = new DeviceDrivenExport;
    entry->device = device;
    entry->client = &device->getClient();
    entry->manager = this;
    const uint32_t codes[] = {deviceexport::kBackupStatus};
    entry->client->subscribeMessageCallback(&onStatusMessage, entry, codes, 1);
    entries_.push_back(entry);
}

void DeviceExportManagerImpl::removeEntry(Device* device) {
    DeviceDrivenExport* entry = entryOf(device);
    if (entry == nullptr) {
        return;
    }
    entries_.erase(std::find(entries_.begin(), entries_.end(), entry));
    destroyEntry(entry);
}

// Unregisters every callback of the entry and its jobs before freeing them; no lock is held meanwhile, so a
// callback that waits for the entry's lock can finish.
void DeviceExportManagerImpl::destroyEntry(DeviceDrivenExport* entry) {
    entry->client->unsubscribeMessageCallback(entry);
    entry->client->unregisterCallback(nullptr, entry);
    std::vector<std::unique_ptr<DeviceExportJob>> jobs;
    {
        sys::ScopedLock lock(entry->lock);
        jobs.swap(entry->jobs);
    }
    releaseJobs(entry, jobs);
    delete entry;
}

void DeviceExportManagerImpl::releaseJobs(DeviceDrivenExport* entry,
                                          std::vector<std::unique_ptr<DeviceExportJob>>& jobs) {
    for (const auto& job : jobs) {
        entry->client->unregisterCallback(nullptr, job.get());
    }
    jobs.clear();
}

DeviceDrivenExport* DeviceExportManagerImpl::entryOf(Device* device) {
    for (DeviceDrivenExport* entry : entries_) {
        if (entry->device == device) {
            return entry;
        }
    }
    return nullptr;
}

ExportHandle DeviceExportManagerImpl::startDeviceExport(Device* device, uint32_t t1, uint32_t t2,
                                                        const ExportAccount& account, uint64_t) {
    Device* route = routeDeviceOf(device);
    DeviceDrivenExport* entry = entryOf(route != nullptr ? route : device);
    if (entry == nullptr) {
        return kInvalidExportHandle;
    }
    const ExportHandle handle = createHandle(kExportKindDevice);
    auto job = std::make_unique<DeviceExportJob>();
    job->startTime = std::min(t1, t2);
    job->endTime = std::max(t1, t2);
    job->accountNumber = account.number;
    job->owner = entry;
    job->status.handle = handle;
    job->status.state = ES_Queued;
    job->status.device = device;
    job->status.routeDevice = entry->device;
    const DeviceManagementInfo& info = device->getManagementInfo();
    uint16_t numeric = 0;
    uint8_t cameraNumber = 0;
    if (info.type == DeviceManagementInfo::MST_Qtn) {
        job->line = info.cameraNumber;
        numeric = uint16_t(info.cameraNumber);
        cameraNumber = uint8_t(info.cameraNumber);
    } else if (info.type == 2) {
        job->line = 1;
        cameraNumber = uint8_t(info.cameraNumber);
    } else {
        job->line = device->getLine() & 0xFFFF;
        numeric = uint16_t(job->line);
    }
    voqplus::VoqOutputStream request;
    for (uint32_t word : {job->startTime, job->endTime, job->accountNumber, 0u}) {
        request.writeULong(word);
    }
    request.writeOctet(cameraNumber);
    DeviceExportJob* sent = job.get();
    {
        sys::ScopedLock lock(entry->lock);
        entry->jobs.push_back(std::move(job));
    }
    entry->client->sendRequest(0, deviceexport::kBackupRequest, 0, numeric, request, &onBackupResponse, sent);
    return handle;
}

void DeviceExportManagerImpl::onBackupResponse(void* user, const voqplus::VoqHeader& header,
                                               voqplus::VoqInputStream& payload) {
    auto* job = static_cast<DeviceExportJob*>(user);
    job->owner->manager->onBackupAnswer(job, header, payload);
}

void DeviceExportManagerImpl::onBackupAnswer(DeviceExportJob* job, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    bool refused = false;
    {
        sys::ScopedLock lock(job->owner->lock);
        refused = header.result != 0 || (header.flags & voqplus::kHeaderAccepted) == 0;
        uint8_t id = 0;
        if (refused) {
            job->status.state = ES_Failed;
            job->status.reason = 2;
        } else if (payload.readOctet(id)) {
            job->cameraJobId = id;
            job->jobKey = job->line << 16 | id;
            job->status.state = ES_Running;
            job->status.reason = 0;
        } else {
            static const char kNoJobId[] = "Invalid response for CONF_BACKUP. No job id returned";
            sys::logger().log(sys::LogLevel::Error, kNoJobId, sizeof kNoJobId - 1);
            job->jobKey = deviceexport::kNoKey;
            job->status.state = ES_Running;
        }
    }
    // Outside the entry's lock: the notification takes the manager's lock first.
    if (refused) {
        notifyExportStatus();
    }
}

void DeviceExportManagerImpl::pollDeviceExportStatus() {
    for (DeviceDrivenExport* entry : entries_) {
        entry->client->sendRequest(0, deviceexport::kBackupStatus, voqplus::noPayload(), &onStatusMessage,
                                   entry);
    }
}

void DeviceExportManagerImpl::onStatusMessage(void* user, const voqplus::VoqHeader& header,
                                              voqplus::VoqInputStream& payload) {
    auto* entry = static_cast<DeviceDrivenExport*>(user);
    entry->manager->onStatusAnswer(entry, header, payload);
}

void DeviceExportManagerImpl::onStatusAnswer(DeviceDrivenExport* entry, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    if (header.result != 0) {
        return;
    }
    bool changed = false;
    {
        sys::ScopedLock lock(entry->lock);
        changed = applyStatusList(*entry, payload);
    }
    // The entry's lock is released first: the notification lock always comes before it.
    if (changed) {
        notifyExportStatus();
    }
}

bool DeviceExportManagerImpl::applyStatusList(DeviceDrivenExport& entry, voqplus::VoqInputStream& payload) {
    bool changed = false;
    if (payload.remaining() == 0) {
        for (const auto& job : entry.jobs) {
            if (job->status.state == ES_Running) {
                job->status.state = ES_Failed;
                job->status.reason = 4;
                changed = true;
            }
        }
        return changed;
    }
    uint8_t bytes[deviceexport::kStatusEntrySize];
    while (payload.remaining() >= deviceexport::kStatusEntrySize && payload.read(bytes, sizeof bytes)) {
        const deviceexport::StatusEntry e = deviceexport::parseStatusEntry(bytes);
        if (e.progress == 100000 && e.end == 0xFFFFFFFF) {
            break;
        }
        auto match = std::find_if(entry.jobs.begin(), entry.jobs.end(),
                                  [&](const auto& job) { return job->jobKey == e.key; });
        if (match != entry.jobs.end()) {
            deviceexport::applyEntry(**match, e);
            changed = true;
            continue;
        }
        auto stopped = std::find(entry.stoppedJobKeys.begin(), entry.stoppedJobKeys.end(), e.key);
        if (stopped != entry.stoppedJobKeys.end()) {
            if (e.state == ES_Cancelled) {
                entry.stoppedJobKeys.erase(stopped);
            }
            continue;
        }
        if (e.adoptable == 0 || e.state == ES_Cancelled) {
            continue;
        }
        // A job of ours whose CONF_BACKUP answer has not arrived yet may be this one: it is matched by a
        // later report, once its id is known, rather than adopted as a stranger.
        const bool awaitingId = std::any_of(entry.jobs.begin(), entry.jobs.end(), [](const auto& job) {
            return job->jobKey == deviceexport::kNoKey && job->status.state == ES_Queued;
        });
        if (awaitingId) {
            continue;
        }
        adoptJob(entry, e);
        changed = true;
    }
    return changed;
}

// A job the camera reports that this program did not start (another client's, or one from before a
// restart) is followed like our own. With a full list a finished or cancelled record is reused.
void DeviceExportManagerImpl::adoptJob(DeviceDrivenExport& entry, const deviceexport::StatusEntry& e) {
    DeviceExportJob* job = nullptr;
    if (entry.jobs.size() < deviceexport::kMaxJobs) {
        entry.jobs.push_back(std::make_unique<DeviceExportJob>());
        job = entry.jobs.back().get();
        job->status.handle = createHandle(kExportKindDevice);
    } else {
        for (const auto& candidate : entry.jobs) {
            const uint32_t state = candidate->status.state;
            if (state == ES_None || state == ES_Finished || state == ES_Cancelled) {
                job = candidate.get();
                job->status = ExportJobStatus();
                break;
            }
        }
        if (job == nullptr) {
            return;
        }
    }
    job->owner = &entry;
    job->jobKey = e.key;
    job->cameraJobId = e.jobId;
    job->line = e.key >> 16;
    job->status.device = entry.device;
    job->status.routeDevice = entry.device;
    job->status.fileUrls.clear();
    deviceexport::applyEntry(*job, e);
}

uint32_t DeviceExportManagerImpl::removeExport(ExportHandle handle) {
    const uint32_t kind = handle & 0xFF;
    if (kind == kExportKindLocal) {
        return local_->removeExport(handle) ? 1 : 0;
    }
    if (kind != kExportKindDevice) {
        return kind - 1;
    }
    for (DeviceDrivenExport* entry : entries_) {
        DeviceExportJob* found = nullptr;
        {
            sys::ScopedLock lock(entry->lock);
            for (const auto& job : entry->jobs) {
                if (job->status.handle == handle) {
                    found = job.get();
                    break;
                }
            }
            if (found == nullptr) {
                continue;
            }
            auto& keys = entry->stoppedJobKeys;
            if (std::find(keys.begin(), keys.end(), found->jobKey) == keys.end()) {
                if (keys.size() >= deviceexport::kMaxStoppedKeys) {
                    keys.erase(keys.begin());
                }
                keys.push_back(found->jobKey);
            }
            voqplus::VoqClient stopper(*entry->client, uint16_t(found->cameraJobId));
            voqplus::VoqOutputStream request;
            request.writeULong(found->cameraJobId);
            stopper.sendRequest(0, deviceexport::kBackupStop, request, voqplus::noResponse());
        }
        entry->client->unregisterCallback(nullptr, found);
        notifyExportStatus();
        return 0;
    }
    return 0;
}

bool DeviceExportManagerImpl::finishExport(ExportHandle handle) {
    if ((handle & 0xFF) != kExportKindLocal) {
        return false;
    }
    local_->finishExport(handle);
    return true;
}

bool DeviceExportManagerImpl::pauseExport(ExportHandle handle) {
    return (handle & 0xFF) == kExportKindLocal && local_->pauseExport(handle);
}

bool DeviceExportManagerImpl::resumeExport(ExportHandle handle) {
    return (handle & 0xFF) == kExportKindLocal && local_->resumeExport(handle);
}

uint32_t DeviceExportManagerImpl::getExportState(ExportHandle handle) {
    return (handle & 0xFF) == kExportKindLocal ? local_->getExportState(handle) : 0;
}

bool DeviceExportManagerImpl::addListener(ExportListener callback, void* userData) {
    return listeners_.add(callback, userData);
}

void DeviceExportManagerImpl::removeListener(ExportListener callback, void* userData) {
    listeners_.remove(callback, userData);
}

void DeviceExportManagerImpl::notifyExportStatus() {
    sys::ScopedLock lock(notifyLock_);
    if (!notifyPending_) {
        taskQueue_->dispatch(&runNotifyTask, this, nullptr, 0, deviceexport::kNotifyTaskName);
    }
    notifyPending_ = true;
}

void DeviceExportManagerImpl::runNotifyTask(void* context, void*, uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const DeviceExportManagerImpl*>(context)->thread_);
    static_cast<DeviceExportManagerImpl*>(context)->reportJobs();
}

// Every job is reported once per pass; finished and cancelled jobs go afterwards (their callbacks are
// unregistered once no lock is held).
void DeviceExportManagerImpl::reportJobs() {
    std::vector<std::pair<DeviceDrivenExport*, std::vector<std::unique_ptr<DeviceExportJob>>>> ended;
    {
        sys::ScopedLock lock(notifyLock_);
        notifyPending_ = false;
        for (DeviceDrivenExport* entry : entries_) {
            sys::ScopedLock entryLock(entry->lock);
            for (const auto& job : entry->jobs) {
                ExportEvent event;
                event.kind = ExportEvent::StatusChanged;
                event.status = &job->status;
                event.batchKey[0] = 1;
                listeners_.dispatch(event);
            }
            std::vector<std::unique_ptr<DeviceExportJob>> done;
            for (auto it = entry->jobs.begin(); it != entry->jobs.end();) {
                const uint32_t state = (*it)->status.state;
                if (state == ES_Finished || state == ES_Cancelled) {
                    done.push_back(std::move(*it));
                    it = entry->jobs.erase(it);
                } else {
                    ++it;
                }
            }
            ended.emplace_back(entry, std::move(done));
        }
    }
    for (auto& [entry, jobs] : ended) {
        releaseJobs(entry, jobs);
    }
}

void DeviceExportManagerImpl::reset() {
    for (DeviceDrivenExport* entry : entries_) {
        std::vector<std::unique_ptr<DeviceExportJob>> jobs;
        {
            sys::ScopedLock lock(entry->lock);
            jobs.swap(entry->jobs);
        }
        releaseJobs(entry, jobs);
    }
    local_->removeAllExports();
    ExportEvent event;
    event.kind = ExportEvent::Reset;
    listeners_.dispatch(event);
    // Folders in which a video was finished are the user's: only folders without one are deleted.
    for (deviceexport::BatchJob& batch : batches_) {
        batch.pendingCount = 0;
        if (batch.deleteFolderOnRelease != 0) {
            (void)ioManager_->deleteDirectory(deviceexport::exportFolderOf(batch.folder).c_str());
        }
    }
    batches_.clear();
}

bool DeviceExportManagerImpl::save(io::Archiver& archiver) {
    if (!archiver.beginContainer(utils::fourCC("lexp"), 1)) {
        return false;
    }
    const bool ok = local_->save(archiver);
    return archiver.endContainer() && ok;
}

bool DeviceExportManagerImpl::load(io::Unarchiver& unarchiver) {
    uint32_t entries = 0;
    if (!unarchiver.beginContainer(utils::fourCC("lexp"), &entries)) {
        return false;
    }
    bool ok = false;
    if (entries <= 1) {
        ok = local_->load(unarchiver);
    }
    unarchiver.endContainer();
    return ok;
}

std::string DeviceExportManagerImpl::resourcePath(const char* relative) const {
    return resourceFolder_.empty() ? std::string() : resourceFolder_ + "/" + relative;
}

uint32_t DeviceExportManagerImpl::buildExportFolder(const char* baseFolder, utils::String& path) {
    char name[80];
    const std::time_t now = folderClock_ != nullptr ? std::time_t(folderClock_()) : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d__%H-%M-%S", &local);
    std::snprintf(name, sizeof name, "Export_%s", stamp);
    path.assign(baseFolder);
    path.append("/");
    path.append(name);
    const std::string templates = resourcePath("export/templates");
    if (templates.empty() || !ioManager_->isDirectory(templates.c_str())) {
        return 4;
    }
    (void)ioManager_->createDirectory(baseFolder);
    if (!ioManager_->copyDirectory(templates.c_str(), path.c_str())) {
        return 4;
    }
    path.append("/videos");
    return 0;
}

uint32_t DeviceExportManagerImpl::createBatch(const uint8_t batchKey[kExportBatchKeySize],
                                              const char* baseFolder) {
    utils::InlineString<511> folder(heap());
    if (buildExportFolder(baseFolder, folder) != 0) {
        return 4;
    }
    deviceexport::BatchJob* batch = findBatch(batchKey);
    if (batch == nullptr) {
        batches_.emplace_back();
        batch = &batches_.back();
        std::memcpy(batch->key, batchKey, kExportBatchKeySize);
    }
    batch->folder = folder.c_str();
    const std::string templatePath = resourcePath("export/html5PlayerTemplate.html");
    if (templatePath.empty()) {
        return 4;
    }
    ExportEvent event;
    event.kind = ExportEvent::Batch;
    event.batchEvent = 0;
    std::memcpy(event.batchKey, batchKey, kExportBatchKeySize);
    event.folder = batch->folder.c_str();
    event.templatePath = templatePath.c_str();
    listeners_.dispatch(event);
    return 0;
}

void DeviceExportManagerImpl::completeBatch(const uint8_t batchKey[kExportBatchKeySize]) {
    deviceexport::BatchJob* batch = findBatch(batchKey);
    if (batch == nullptr) {
        return;
    }
    ExportEvent event;
    event.kind = ExportEvent::Batch;
    event.batchEvent = 1;
    std::memcpy(event.batchKey, batchKey, kExportBatchKeySize);
    event.value = uint64_t(batch->pendingCount);
    listeners_.dispatch(event);
}

ExportHandle DeviceExportManagerImpl::addBatchExport(Device* device, uint32_t t1, uint32_t t2,
                                                     const uint8_t batchKey[kExportBatchKeySize]) {
    if (deviceexport::isZeroBatchKey(batchKey)) {
        return kInvalidExportHandle;
    }
    deviceexport::BatchJob* batch = findBatch(batchKey);
    if (batch == nullptr) {
        return kInvalidExportHandle;
    }
    LocalExportDescriptor descriptor;
    descriptor.startTime = std::min(t1, t2);
    descriptor.endTime = std::max(t1, t2);
    descriptor.device = device;
    descriptor.folder = batch->folder.c_str();
    std::memcpy(descriptor.batchKey, batchKey, kExportBatchKeySize);
    const ExportHandle handle = createHandle(kExportKindLocal);
    if (!local_->startExport(handle, descriptor)) {
        return kInvalidExportHandle;
    }
    countInBatch(*batch, handle);
    return handle;
}

LiveExportResult DeviceExportManagerImpl::startLiveExport(Device* device, const char* folder,
                                                          const uint8_t batchKey[kExportBatchKeySize]) {
    LiveExportResult result;
    if (local_->getActiveLiveExportCount() >= kMaxLiveExports) {
        result.result = LiveExportResult::TooManyLive;
        return result;
    }
    deviceexport::BatchJob* batch = findBatch(batchKey);
    if (batch != nullptr) {
        batch->deleteFolderOnRelease = 0;
    }
    LocalExportDescriptor descriptor;
    descriptor.device = device;
    descriptor.folder = folder;
    descriptor.resumeTime = 0xFFFFFFFF;
    std::memcpy(descriptor.batchKey, batchKey, kExportBatchKeySize);
    const ExportHandle handle = createHandle(kExportKindLocal);
    if (local_->startExport(handle, descriptor)) {
        result.result = LiveExportResult::Started;
        result.handle = handle;
        // A live export of a batch is one of its exports: the batch lasts until it ends too.
        if (batch != nullptr) {
            countInBatch(*batch, handle);
        }
    }
    return result;
}

void DeviceExportManagerImpl::onLocalEvent(void* user, const ExportEvent& event) {
    auto* self = static_cast<DeviceExportManagerImpl*>(user);
    if (event.kind != ExportEvent::StatusChanged && event.kind != ExportEvent::Removed) {
        return;
    }
    sys::ScopedLock lock(self->notifyLock_);
    self->onLocalExportEvent(event);
    self->listeners_.dispatch(event);
}

// Each export of a batch is counted once when it starts and released once when it ends: finished, failed
// for good, or removed. A failed export that is held for resuming keeps its files and the batch's folder.
void DeviceExportManagerImpl::onLocalExportEvent(const ExportEvent& event) {
    if (event.kind == ExportEvent::Removed) {
        for (deviceexport::BatchJob& batch : batches_) {
            if (releaseBatch(&batch, ExportHandle(event.value))) {
                return;
            }
        }
        return;
    }
    const ExportJobStatus& status = *event.status;
    if (status.source != 1) {
        return;
    }
    deviceexport::BatchJob* batch = findBatch(status.batchKey);
    if (batch == nullptr) {
        return;
    }
    switch (status.state) {
    case ES_Finished:
        if (std::find(batch->handles.begin(), batch->handles.end(), status.handle) != batch->handles.end()) {
            batch->deleteFolderOnRelease = 0;
        }
        (void)releaseBatch(batch, status.handle);
        break;
    case ES_Failed:
        if ((status.flags & ExportJobStatus::kFlagResumable) == 0) {
            (void)releaseBatch(batch, status.handle);
        }
        break;
    case ES_None:
    case ES_Cancelled:
        (void)releaseBatch(batch, status.handle);
        break;
    default:
        break;
    }
}

void DeviceExportManagerImpl::countInBatch(deviceexport::BatchJob& batch, ExportHandle handle) {
    batch.handles.push_back(handle);
    ++batch.pendingCount;
}

deviceexport::BatchJob* DeviceExportManagerImpl::findBatch(const uint8_t key[kExportBatchKeySize]) {
    for (deviceexport::BatchJob& batch : batches_) {
        if (deviceexport::sameKey(batch.key, key)) {
            return &batch;
        }
    }
    return nullptr;
}

// False when the export is not (or no longer) counted in the batch.
bool DeviceExportManagerImpl::releaseBatch(deviceexport::BatchJob* batch, ExportHandle handle) {
    auto it = std::find(batch->handles.begin(), batch->handles.end(), handle);
    if (it == batch->handles.end()) {
        return false;
    }
    batch->handles.erase(it);
    if (--batch->pendingCount > 0) {
        return true;
    }
    if (batch->deleteFolderOnRelease != 0) {
        (void)ioManager_->deleteDirectory(deviceexport::exportFolderOf(batch->folder).c_str());
    }
    removeBatch(batch);
    return true;
}

void DeviceExportManagerImpl::removeBatch(deviceexport::BatchJob* batch) {
    const size_t index = size_t(batch - batches_.data());
    if (index + 1 != batches_.size()) {
        batches_[index] = std::move(batches_.back());
    }
    batches_.pop_back();
}

void DeviceExportManagerImpl::onAppState(sys::AppState*, void* context, void* argument) {
    auto* self = static_cast<DeviceExportManagerImpl*>(context);
    auto* request = static_cast<sys::AppCloseRequest*>(argument);
    if (request == nullptr || request->kind != sys::kAppEventMayClose) {
        return;
    }
    // Only ever blocks: clearing the flag would overrule another subscriber that wants the window open.
    if (self->isBusy()) {
        request->refuse = 1;
        request->reason = "Videos are exported";
    }
}

} // namespace video
