// The local export manager: jobs, their order and states, their sessions and the saved list of exports that
// wait. No lock: everything runs on the task queue's thread; sessions reach it through posted events.
#include "video/export/local_export_manager.h"
#include "sys/thread_checker.h"

#include "io/archiver.h"
#include "sys/clock.h"
#include "sys/task_queue.h"
#include "utils/assert.h"
#include "utils/callback_list.h"
#include "utils/four_cc.h"
#include "utils/intrusive_list.h"
#include "utils/string.h"
#include "video/deencap/frame_metadata.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/export/export_leftovers.h"
#include "video/export/local_export_session.h"
#include "video/export/recording_intervals.h"
#include "video/session/stream_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace video {

namespace localexport {

constexpr const char* kEventTaskName = "video::LocalExportManagerImpl::notifySessionExportEvent";
constexpr uint32_t kSavedVersion = 1;
// A saved list's stretches record is refused above this size (each stretch takes 16 bytes).
constexpr uint32_t kMostSavedStretchBytes = 1u << 20;
constexpr uint64_t kTicksPerSecond = 90000;
// A replay clip counts as whole when it misses no more of its range than this (90 kHz ticks): the last
// replay step after its final picture, and the pauses up to 4 s that its pictures may leave.
constexpr uint64_t kWholeClipSlack = 360000;

// The events a running session posts (the others come from the manager's own commands).
bool comesFromSession(uint32_t kind) {
    return kind == LocalExportSessionEvent::Connected || kind == LocalExportSessionEvent::Finished ||
           kind == LocalExportSessionEvent::Progress || kind == LocalExportSessionEvent::Fisheye ||
           kind == LocalExportSessionEvent::Failed;
}
// Just under 150 degrees: narrower lenses are not dewarped.
constexpr double kWideLensAngle = 2.6179938155736564;
constexpr double kPi = 3.14159265358979323846;

struct LocalExportJob : utils::intrusive_list_node {
    explicit LocalExportJob(utils::IHeap* heap) : folder(heap) {}

    sys::uuid_t deviceId = {};
    utils::InlineString<255> folder;
    uint32_t nextFileNumber = 0;
    uint32_t currentTime = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    LocalExportSession* assignedSession = nullptr;
    // The stopped session whose last file is still being completed: the job does not run again, and ends
    // (endWhenClosed) only once it is done.
    LocalExportSession* closingSession = nullptr;
    bool endWhenClosed = false;
    uint32_t kind = 1; // 0 live, 1 replay
    ExportJobStatus status;
    uint8_t held = 0;
    bool active = false;
    // How the last session's open file was completed: anything but Ok means the export cannot end as
    // finished, since that file was not written whole.
    MP4WriteResult lastFileResult = MP4WriteResult::Ok;
    // Some session of the export opened a file.
    bool wroteFile = false;
    // Of a replay: the range as the camera's latest range answers give it, and the recording its sessions
    // wrote (a resumed session may write again a few pictures of the one before: they count once).
    uint64_t expectedTicks = 0;
    RecordingIntervals covered;
    // The recording time (seconds) from which `covered` tells what the files hold: the start, or, for an
    // export restored from a list saved without its stretches, the position it resumed at. Before it the
    // files may hold anything: that stretch is neither counted as held nor as missing.
    uint32_t coverageFrom = 0;
    // Restored from the saved list under its own file names: what a killed run wrote from nextFileNumber
    // on is cleared before the first session writes that stretch again.
    bool clearLeftovers = false;
    // The base name of the export's files, chosen when it first runs and kept for every later session, so
    // that a resumed export continues its own files and playlist.
    char baseName[ExportJobStatus::kFileBaseNameCapacity] = {};
};

struct JobEntry {
    LocalExportJob* job;
    ExportHandle handle;
};

// Classes of the dewarp view mathematics: 2 ceiling, 1 wall, 0 in between, from the second angle.
int classifyMounting(const float angles[3]) {
    const double theta = std::acos(std::sin(double(angles[1])));
    if (theta >= 3.0 * kPi / 4.0) {
        return 2;
    }
    return theta < kPi / 4.0 ? 1 : 0;
}

void setFileUrl(ExportJobStatus& status, const char* folder, bool inBatch) {
    ExportJobStatus::FileUrl url;
    std::snprintf(url.text, sizeof url.text, "file://%s", folder);
    if (inBatch) {
        if (char* slash = std::strrchr(url.text, '/')) {
            *slash = '\0';
        }
    }
    status.fileUrls.push_back(url);
}

bool pathExists(const std::string& path) {
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isZeroKey(const uint8_t key[kExportBatchKeySize]) {
    for (int i = 0; i < 16; ++i) {
        if (key[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace localexport

using localexport::LocalExportJob;

class LocalExportManagerImpl final : public LocalExportManager, public ILocalExportSessionHandler {
public:
    explicit LocalExportManagerImpl(utils::IHeap* heap, const LocalExportManagerConfig& config);
    ~LocalExportManagerImpl() override;

    bool addListener(ExportListener callback, void* userData) override;
    void removeListener(ExportListener callback, void* userData) override;
    bool startExport(ExportHandle handle, const LocalExportDescriptor& descriptor) override;
    bool pauseExport(ExportHandle handle) override;
    bool resumeExport(ExportHandle handle) override;
    bool removeExport(ExportHandle handle) override;
    bool finishExport(ExportHandle handle) override;
    uint32_t getExportState(ExportHandle handle) override;
    void pauseAllExports() override;
    void resumeAllExports() override;
    void removeAllExports() override;
    ExportHandle findLiveExport(const Device* device) override;
    bool save(io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver) override;
    uint32_t getExportCount() override;
    uint32_t getActiveLiveExportCount() override;

    void notifySessionExportEvent(const LocalExportSessionEvent& event) override;

private:
    static void runEventTask(void* context, void* payload, uint64_t size);
    static void releaseEventTask(void* context, void* payload, uint64_t size);

    void handleEvent(const LocalExportSessionEvent& event);
    void noteCoverage(LocalExportJob& job);
    void updateFisheye(LocalExportJob& job, const FrameMetadataHeader& header);
    void schedule();
    void startJob(LocalExportJob* job);
    void chooseBaseName(LocalExportJob* job);
    bool baseNameTaken(const LocalExportJob* job, const char* name) const;
    bool stopJob(LocalExportJob* job);
    void finishClose(LocalExportJob* job);
    void onSessionClosed(const LocalExportSessionEvent& event);
    void finishAllCloses();
    // Stops the job and ends it as soon as its last file is complete.
    void endWhenClosed(LocalExportJob* job);
    void reportEnd(LocalExportJob* job);
    // Forgets the job; its session, when still closing, is destroyed once closed. The removal is reported
    // (reportRemoved) once no file of the job is written any more.
    void dropJob(LocalExportJob* job, bool reportRemoved = false);
    void endJob(LocalExportJob* job);
    LocalExportJob* findJob(ExportHandle handle) const;
    void eraseJob(LocalExportJob* job);
    void destroyJob(LocalExportJob* job);
    void notifyStatus(const LocalExportJob& job);
    void post(uint32_t kind, ExportHandle handle);
    void freeEventPayload(const LocalExportSessionEvent& event);
    // Creates the job, waiting, without telling anyone; null without memory.
    LocalExportJob* addJob(ExportHandle handle, const LocalExportDescriptor& descriptor);
    bool saveJob(io::Archiver& archiver, const LocalExportJob& job);
    static bool saveCoverage(io::Archiver& archiver, const LocalExportJob& job);
    bool loadJob(io::Unarchiver& unarchiver);
    static void loadCoverage(io::Unarchiver& unarchiver, LocalExportJob& job);

    template<class Visit>
    void forEachIn(utils::intrusive_list_node& list, Visit visit) {
        for (utils::intrusive_list_node* node = list.next; node != &list;) {
            utils::intrusive_list_node* next = node->next;
            visit(static_cast<LocalExportJob*>(node));
            node = next;
        }
    }

    io::IOManager* ioManager_;
    sys::TaskQueueManaged* taskQueue_;
    DeviceManager* deviceManager_;
    ExportHandleGenerator handleGenerator_;
    void* handleGeneratorUser_;
    LocalExportWriterLimits writerLimits_;
    uint32_t requestTimeout_;
    uint32_t videoTimeout_;
    utils::intrusive_list_node pending_;
    utils::intrusive_list_node activeJobs_;
    utils::CallbackList<ExportListener, 16> listeners_;
    std::vector<localexport::JobEntry> jobs_;
    // Sessions of forgotten jobs that still complete their last file, and whether the job's removal is
    // reported once they are done (so that whoever clears the folder finds the files complete).
    struct Orphan {
        LocalExportSession* session;
        ExportHandle handle;
        bool reportRemoved;
    };
    std::vector<Orphan> orphans_;
    sys::ThreadChecker thread_; // the main thread, where its operations and posted tasks arrive
};

LocalExportManager* createLocalExportManager(const LocalExportManagerConfig& config) {
    return utils::createHeapObject<LocalExportManagerImpl>(config.heap, config);
}

LocalExportManagerImpl::LocalExportManagerImpl(utils::IHeap* heap, const LocalExportManagerConfig& config)
    : LocalExportManager(heap), ioManager_(config.ioManager), taskQueue_(config.taskQueue),
      deviceManager_(config.deviceManager), handleGenerator_(config.handleGenerator),
      handleGeneratorUser_(config.handleGeneratorUser), writerLimits_(config.writerLimits),
      requestTimeout_(config.requestTimeout), videoTimeout_(config.videoTimeout) {
    jobs_.reserve(256);
}

LocalExportManagerImpl::~LocalExportManagerImpl() {
    pauseAllExports();
    // The closing threads post to the queue: they are all done before it forgets us.
    finishAllCloses();
    taskQueue_->invalidateContext(static_cast<LocalExportManager*>(this), &releaseEventTask);
    for (const localexport::JobEntry& entry : jobs_) {
        entry.job->unlink();
        destroyJob(entry.job);
    }
    jobs_.clear();
}

bool LocalExportManagerImpl::addListener(ExportListener callback, void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return listeners_.add(callback, userData);
}

void LocalExportManagerImpl::removeListener(ExportListener callback, void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    listeners_.remove(callback, userData);
}

bool LocalExportManagerImpl::startExport(ExportHandle handle, const LocalExportDescriptor& descriptor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (handle == kInvalidExportHandle || addJob(handle, descriptor) == nullptr) {
        return false;
    }
    post(LocalExportSessionEvent::Queued, handle);
    schedule();
    return true;
}

LocalExportJob* LocalExportManagerImpl::addJob(ExportHandle handle, const LocalExportDescriptor& descriptor) {
    const bool live = descriptor.startTime == kExportLiveTime && descriptor.endTime == kExportLiveTime;
    KV_CHECK_MSG(live || descriptor.startTime <= descriptor.endTime, "startTime <= endTime");
    void* memory = heap()->allocate(sizeof(LocalExportJob), alignof(LocalExportJob));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* job = new (memory) LocalExportJob(heap());
    job->kind = live ? 0 : 1;
    job->startTime = live ? uint32_t(sys::localTime64Now() / sys::kTime64Rate) : descriptor.startTime;
    job->endTime = live ? kExportLiveTime : descriptor.endTime;
    ExportJobStatus& status = job->status;
    status.handle = handle;
    status.flags = live ? ExportJobStatus::kFlagLive : 0;
    status.source = 1;
    status.device = descriptor.device;
    Device* route = routeDeviceOf(descriptor.device);
    status.routeDevice = route != nullptr ? route : descriptor.device;
    status.startTime = job->startTime;
    status.endTime = job->endTime;
    status.state = ES_Queued;
    std::memcpy(status.batchKey, descriptor.batchKey, sizeof status.batchKey);
    status.deviceId = descriptor.device->getDeviceId();
    const char* folder = descriptor.folder != nullptr ? descriptor.folder : "";
    localexport::setFileUrl(status, folder, !localexport::isZeroKey(descriptor.batchKey));
    job->deviceId = status.deviceId;
    job->folder.assign(folder);
    job->nextFileNumber = descriptor.lastFileNumber + 1;
    // A restored export continues files written before.
    job->wroteFile = job->nextFileNumber != 0;
    job->currentTime = descriptor.resumeTime != 0 ? descriptor.resumeTime : job->startTime;
    job->coverageFrom = job->startTime;
    jobs_.push_back({job, handle});
    utils::intrusive_list_node::insertBefore(job, &pending_);
    return job;
}

bool LocalExportManagerImpl::pauseExport(ExportHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    LocalExportJob* job = findJob(handle);
    if (job == nullptr || job->endWhenClosed) {
        schedule();
        return false;
    }
    if (stopJob(job)) {
        utils::intrusive_list_node::insertBefore(job, &pending_);
    }
    job->held = 1;
    post(LocalExportSessionEvent::Paused, handle);
    schedule();
    return true;
}

bool LocalExportManagerImpl::resumeExport(ExportHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    LocalExportJob* job = findJob(handle);
    if (job == nullptr || job->active || !job->isLinked() || job->held == 0 || job->endWhenClosed) {
        return false;
    }
    job->held = 0;
    post(LocalExportSessionEvent::Resumed, handle);
    schedule();
    return true;
}

bool LocalExportManagerImpl::removeExport(ExportHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    LocalExportJob* job = findJob(handle);
    if (job == nullptr) {
        return false;
    }
    (void)stopJob(job);
    job->unlink();
    dropJob(job, true);
    schedule();
    return true;
}

bool LocalExportManagerImpl::finishExport(ExportHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    LocalExportJob* job = findJob(handle);
    if (job == nullptr || job->endWhenClosed) {
        schedule();
        return false;
    }
    endWhenClosed(job);
    schedule();
    return true;
}

void LocalExportManagerImpl::endWhenClosed(LocalExportJob* job) {
    (void)stopJob(job);
    job->unlink();
    if (job->closingSession != nullptr) {
        job->endWhenClosed = true;
        return;
    }
    reportEnd(job);
}

void LocalExportManagerImpl::reportEnd(LocalExportJob* job) {
    endJob(job);
    notifyStatus(*job);
    eraseJob(job);
    destroyJob(job);
}

void LocalExportManagerImpl::dropJob(LocalExportJob* job, bool reportRemoved) {
    if (job->closingSession != nullptr) {
        orphans_.push_back({job->closingSession, job->status.handle, reportRemoved});
        job->closingSession = nullptr;
    } else if (reportRemoved) {
        post(LocalExportSessionEvent::Removed, job->status.handle);
    }
    eraseJob(job);
    destroyJob(job);
}

// A job ends as finished with the number of files it wrote, and no failure reason of an earlier session.
// It fails instead when its last file could not be completed (that file was not written whole) or when
// it never wrote a file at all. Either way it is gone afterwards: nothing can resume it.
void LocalExportManagerImpl::endJob(LocalExportJob* job) {
    ExportJobStatus& status = job->status;
    status.fileCount = job->nextFileNumber;
    status.flags &= ~ExportJobStatus::kFlagResumable;
    if (job->lastFileResult == MP4WriteResult::DiskFull) {
        status.state = ES_Failed;
        status.reason = EF_DiskSpace;
    } else if (job->lastFileResult != MP4WriteResult::Ok || !job->wroteFile) {
        status.state = ES_Failed;
        status.reason = EF_Writer;
    } else {
        status.state = ES_Finished;
        status.reason = 0;
    }
    noteCoverage(*job);
}

// A replay that ends with less of its range in its files than the camera's range answers promised keeps
// its files, and says how much they hold: the camera ended it early, or the recording has a gap.
void LocalExportManagerImpl::noteCoverage(LocalExportJob& job) {
    ExportJobStatus& status = job.status;
    status.flags &= ~ExportJobStatus::kFlagIncomplete;
    if (job.kind != 1 || job.expectedTicks == 0) {
        return;
    }
    // The camera's range may begin after the export's start: leaving out the whole unknown stretch from
    // the start may expect too little, never too much.
    const uint64_t from = uint64_t(job.coverageFrom) * localexport::kTicksPerSecond;
    const uint64_t unknown = from - uint64_t(job.startTime) * localexport::kTicksPerSecond;
    const uint64_t expected = job.expectedTicks > unknown ? job.expectedTicks - unknown : 0;
    const uint64_t covered = std::min(
        job.covered.coveredWithin(from, uint64_t(job.endTime) * localexport::kTicksPerSecond), expected);
    status.expectedSeconds = uint32_t(expected / localexport::kTicksPerSecond);
    status.coveredSeconds = uint32_t(covered / localexport::kTicksPerSecond);
    if (status.state == ES_Finished && expected - covered > localexport::kWholeClipSlack) {
        status.flags |= ExportJobStatus::kFlagIncomplete;
    }
}

uint32_t LocalExportManagerImpl::getExportState(ExportHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    LocalExportJob* job = findJob(handle);
    return job != nullptr ? job->status.state : ES_None;
}

void LocalExportManagerImpl::pauseAllExports() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<localexport::JobEntry> jobs = jobs_;
    for (const localexport::JobEntry& entry : jobs) {
        pauseExport(entry.handle);
    }
    KV_CHECK_MSG(activeJobs_.next == &activeJobs_, "activeJobs_.empty()");
}

void LocalExportManagerImpl::resumeAllExports() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<localexport::JobEntry> jobs = jobs_;
    for (const localexport::JobEntry& entry : jobs) {
        resumeExport(entry.handle);
    }
}

void LocalExportManagerImpl::removeAllExports() {
    KV_ASSERT_OWNER_THREAD(thread_);
    pauseAllExports();
    const std::vector<localexport::JobEntry> jobs = jobs_;
    for (const localexport::JobEntry& entry : jobs) {
        entry.job->unlink();
        dropJob(entry.job);
    }
}

ExportHandle LocalExportManagerImpl::findLiveExport(const Device* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (utils::intrusive_list_node* list : {&pending_, &activeJobs_}) {
        for (utils::intrusive_list_node* node = list->next; node != list; node = node->next) {
            const auto* job = static_cast<LocalExportJob*>(node);
            if (job->kind == 0 && job->status.device == device) {
                return job->status.handle;
            }
        }
    }
    return kInvalidExportHandle;
}

uint32_t LocalExportManagerImpl::getExportCount() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return uint32_t(utils::intrusive_list_node::listSize(&pending_) +
                    utils::intrusive_list_node::listSize(&activeJobs_));
}

uint32_t LocalExportManagerImpl::getActiveLiveExportCount() {
    KV_ASSERT_OWNER_THREAD(thread_);
    uint32_t count = 0;
    forEachIn(activeJobs_, [&](LocalExportJob* job) { count += job->kind == 0 ? 1 : 0; });
    return count;
}

// Live exports all start at once; replay exports one at a time, oldest first.
void LocalExportManagerImpl::schedule() {
    forEachIn(pending_, [&](LocalExportJob* job) {
        if (job->kind == 0 && job->held == 0 && job->closingSession == nullptr) {
            job->unlink();
            startJob(job);
        }
    });
    bool replayRunning = false;
    forEachIn(activeJobs_, [&](LocalExportJob* job) { replayRunning |= job->kind == 1 && job->held == 0; });
    if (replayRunning) {
        return;
    }
    for (utils::intrusive_list_node* node = pending_.next; node != &pending_; node = node->next) {
        auto* job = static_cast<LocalExportJob*>(node);
        if (job->held == 0 && job->closingSession == nullptr) {
            job->unlink();
            startJob(job);
            return;
        }
    }
}

// File names within one folder are unique: a name that another export of the folder uses, or whose files
// are already there, gets a suffix ("-2", "-3", ...) that cannot be mistaken for a file number ("_n").
void LocalExportManagerImpl::chooseBaseName(LocalExportJob* job) {
    Device* device = job->status.device;
    char name[ExportJobStatus::kFileBaseNameCapacity];
    buildExportFileBaseName(device->getName(), job->kind == 0, job->startTime, job->endTime, name,
                            sizeof name);
    for (uint32_t suffix = 2; baseNameTaken(job, name) && suffix < 100000; ++suffix) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "-%u", suffix);
        const uint32_t room = uint32_t(sizeof name - std::strlen(tail));
        buildExportFileBaseName(device->getName(), job->kind == 0, job->startTime, job->endTime, name, room);
        std::strncat(name, tail, sizeof name - std::strlen(name) - 1);
    }
    std::memcpy(job->baseName, name, sizeof name);
}

bool LocalExportManagerImpl::baseNameTaken(const LocalExportJob* job, const char* name) const {
    for (const localexport::JobEntry& entry : jobs_) {
        const LocalExportJob* other = entry.job;
        if (other != job && std::strcmp(other->baseName, name) == 0 &&
            std::strcmp(other->folder.c_str(), job->folder.c_str()) == 0) {
            return true;
        }
    }
    // An export that continues numbered files (restored from the saved list) finds its own files there.
    if (job->nextFileNumber != 0) {
        return false;
    }
    const std::string stem = std::string(job->folder.c_str()) + "/" + name;
    return localexport::pathExists(stem + ".mp4") || localexport::pathExists(stem + ".m3u");
}

void LocalExportManagerImpl::startJob(LocalExportJob* job) {
    Device* device = job->status.device;
    if (job->baseName[0] == '\0') {
        chooseBaseName(job);
    }
    if (job->clearLeftovers) {
        job->clearLeftovers = false;
        clearExportLeftovers(*ioManager_, job->folder.c_str(), job->baseName, job->nextFileNumber);
    }
    std::memcpy(job->status.fileBaseName, job->baseName, sizeof job->status.fileBaseName);
    const char* baseName = job->baseName;
    LocalExportSessionSetup setup;
    setup.heap = heap();
    setup.ioManager = ioManager_;
    setup.handler = this;
    setup.handle = job->status.handle;
    setup.device = device;
    setup.mode = job->kind;
    setup.startTime = job->startTime;
    setup.endTime = job->endTime;
    setup.currentTime = job->currentTime;
    setup.folder = job->folder.c_str();
    setup.baseName = baseName;
    setup.firstFileNumber = job->nextFileNumber;
    if (writerLimits_.splitSize != 0) {
        setup.splitSize = writerLimits_.splitSize;
    }
    if (writerLimits_.reserve != 0) {
        setup.reserve = writerLimits_.reserve;
    }
    setup.flush = writerLimits_.flush;
    if (requestTimeout_ != 0) {
        setup.requestTimeout = requestTimeout_;
    }
    if (videoTimeout_ != 0) {
        setup.videoTimeout = videoTimeout_;
    }
    job->lastFileResult = MP4WriteResult::Ok;
    job->assignedSession = LocalExportSession::start(setup);
    job->active = true;
    utils::intrusive_list_node::insertBefore(job, &activeJobs_);
    if (job->assignedSession == nullptr) {
        LocalExportSessionEvent event;
        event.kind = LocalExportSessionEvent::Failed;
        event.handle = job->status.handle;
        event.value = EF_Connection;
        notifySessionExportEvent(event);
    }
}

// Takes the job out of the running ones and ends its session; true when it had one. The files written so
// far stay, the next session continues their numbering and the replay position.
bool LocalExportManagerImpl::stopJob(LocalExportJob* job) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!job->active) {
        return false;
    }
    job->held = 1;
    job->active = false;
    job->unlink();
    LocalExportSession* session = job->assignedSession;
    if (session == nullptr) {
        return false;
    }
    job->assignedSession = nullptr;
    KV_CHECK_MSG(job->closingSession == nullptr, "one session at a time");
    job->closingSession = session;
    LocalExportSession::close(session);
    return true;
}

// What the closed session leaves: its last file's outcome, the next file number and replay position, and
// what it covered of the range.
void LocalExportManagerImpl::finishClose(LocalExportJob* job) {
    LocalExportSession* session = job->closingSession;
    job->closingSession = nullptr;
    const uint32_t firstFileNumber = job->nextFileNumber;
    ++job->nextFileNumber;
    LocalExportCoverage coverage;
    job->lastFileResult =
        LocalExportSession::destroy(session, &job->nextFileNumber, &coverage, &job->currentTime);
    if (coverage.expectedTicks != 0) {
        job->expectedTicks = coverage.expectedTicks;
    }
    job->covered.addAll(coverage.covered);
    job->wroteFile |= job->nextFileNumber > firstFileNumber;
}

void LocalExportManagerImpl::onSessionClosed(const LocalExportSessionEvent& event) {
    auto* session = reinterpret_cast<LocalExportSession*>(uintptr_t(event.value));
    const auto orphan = std::find_if(orphans_.begin(), orphans_.end(),
                                     [&](const Orphan& entry) { return entry.session == session; });
    if (orphan != orphans_.end()) {
        const Orphan done = *orphan;
        orphans_.erase(orphan);
        (void)LocalExportSession::destroy(session);
        if (done.reportRemoved) {
            post(LocalExportSessionEvent::Removed, done.handle);
        }
        return;
    }
    LocalExportJob* job = findJob(event.handle);
    if (job == nullptr || job->closingSession != session) {
        return; // completed already (a save waited for it)
    }
    finishClose(job);
    if (job->endWhenClosed) {
        reportEnd(job);
    }
    schedule();
}

// Waits for every last file under way.
void LocalExportManagerImpl::finishAllCloses() {
    const std::vector<localexport::JobEntry> jobs = jobs_;
    for (const localexport::JobEntry& entry : jobs) {
        if (entry.job->closingSession != nullptr) {
            finishClose(entry.job);
            if (entry.job->endWhenClosed) {
                reportEnd(entry.job);
            }
        }
    }
    for (const Orphan& orphan : orphans_) {
        (void)LocalExportSession::destroy(orphan.session);
    }
    orphans_.clear();
}

LocalExportJob* LocalExportManagerImpl::findJob(ExportHandle handle) const {
    for (const localexport::JobEntry& entry : jobs_) {
        if (entry.handle == handle) {
            return entry.job;
        }
    }
    return nullptr;
}

void LocalExportManagerImpl::eraseJob(LocalExportJob* job) {
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->job == job) {
            jobs_.erase(it);
            return;
        }
    }
}

void LocalExportManagerImpl::destroyJob(LocalExportJob* job) {
    KV_CHECK_MSG(job->assignedSession == nullptr && job->closingSession == nullptr, "no session");
    job->~LocalExportJob();
    heap()->dealloc(job);
}

void LocalExportManagerImpl::notifyStatus(const LocalExportJob& job) {
    ExportEvent event;
    event.kind = ExportEvent::StatusChanged;
    event.status = &job.status;
    event.value = 1;
    listeners_.dispatch(event);
}

void LocalExportManagerImpl::post(uint32_t kind, ExportHandle handle) {
    LocalExportSessionEvent event;
    event.kind = kind;
    event.handle = handle;
    event.value = 0;
    notifySessionExportEvent(event);
}

void LocalExportManagerImpl::notifySessionExportEvent(const LocalExportSessionEvent& event) {
    if (taskQueue_->dispatch(&runEventTask, static_cast<LocalExportManager*>(this), &event, sizeof event,
                             localexport::kEventTaskName) != sys::DispatchResult::Queued) {
        freeEventPayload(event);
    }
}

void LocalExportManagerImpl::runEventTask(void* context, void* payload, uint64_t size) {
    KV_CHECK(size == sizeof(LocalExportSessionEvent));
    LocalExportSessionEvent event;
    std::memcpy(&event, payload, sizeof event);
    auto* self = static_cast<LocalExportManagerImpl*>(static_cast<LocalExportManager*>(context));
    self->handleEvent(event);
}

void LocalExportManagerImpl::releaseEventTask(void* context, void* payload, uint64_t size) {
    if (payload == nullptr || size != sizeof(LocalExportSessionEvent)) {
        return;
    }
    LocalExportSessionEvent event;
    std::memcpy(&event, payload, sizeof event);
    static_cast<LocalExportManagerImpl*>(static_cast<LocalExportManager*>(context))->freeEventPayload(event);
}

void LocalExportManagerImpl::freeEventPayload(const LocalExportSessionEvent& event) {
    if (event.kind == LocalExportSessionEvent::Fisheye && event.metadata != nullptr) {
        event.metadata->~FrameMetadataHeader();
        heap()->dealloc(event.metadata);
    }
}

void LocalExportManagerImpl::handleEvent(const LocalExportSessionEvent& event) {
    if (event.kind == LocalExportSessionEvent::Closed) {
        onSessionClosed(event);
        return;
    }
    LocalExportJob* job = findJob(event.handle);
    if (job == nullptr) {
        if (event.kind == LocalExportSessionEvent::Removed) {
            ExportEvent removed;
            removed.kind = ExportEvent::Removed;
            removed.value = event.handle;
            listeners_.dispatch(removed);
        }
        freeEventPayload(event);
        return;
    }
    // What a session posted before it was stopped (a failure, a pause) is over: the job no longer runs.
    if (!job->active && localexport::comesFromSession(event.kind)) {
        freeEventPayload(event);
        return;
    }
    bool remove = false;
    ExportJobStatus& status = job->status;
    switch (event.kind) {
    case LocalExportSessionEvent::Queued:
    case LocalExportSessionEvent::Resumed:
        status.state = ES_Queued;
        break;
    case LocalExportSessionEvent::Connected:
        status.state = ES_Running;
        break;
    case LocalExportSessionEvent::Paused:
        status.state = ES_Paused;
        break;
    case LocalExportSessionEvent::Finished:
        // Reported once the last file is complete.
        endWhenClosed(job);
        schedule();
        return;
    case LocalExportSessionEvent::Progress:
        KV_CHECK_MSG(event.value <= 100, "progress <= 100");
        status.state = ES_Running;
        status.progress = uint32_t(event.value);
        break;
    case LocalExportSessionEvent::Fisheye:
        updateFisheye(*job, *event.metadata);
        freeEventPayload(event);
        break;
    case LocalExportSessionEvent::Failed:
        if (event.value == EF_RangeQuery) {
            (void)stopJob(job);
            job->unlink();
            remove = true;
        } else if (stopJob(job)) {
            utils::intrusive_list_node::insertBefore(job, &pending_);
        }
        status.state = ES_Failed;
        status.reason = uint32_t(event.value);
        if (remove) {
            status.flags &= ~ExportJobStatus::kFlagResumable;
        } else {
            status.flags |= ExportJobStatus::kFlagResumable;
        }
        break;
    default:
        break;
    }
    if (status.state != ES_Failed) {
        status.flags &= ~ExportJobStatus::kFlagResumable;
    }
    notifyStatus(*job);
    if (remove) {
        dropJob(job);
    }
    if (event.kind == LocalExportSessionEvent::Finished || event.kind == LocalExportSessionEvent::Failed) {
        schedule();
    }
}

// Filled once per export from the first frame of a lens wider than about 150 degrees.
void LocalExportManagerImpl::updateFisheye(LocalExportJob& job, const FrameMetadataHeader& header) {
    ExportFisheyeInfo& fisheye = job.status.fisheye;
    if (fisheye.valid != 0 || (header.flags & FrameMetadataHeader::FlagLensTable) == 0 ||
        header.lensPairCount == 0 || header.lensPairCount > FrameMetadataHeader::kMaxLensPairs) {
        return;
    }
    if (2.0 * double(header.lensPairs[header.lensPairCount - 1][0]) <= localexport::kWideLensAngle) {
        return;
    }
    fisheye.valid = 1;
    fisheye.offsetX = header.lensCentreX;
    fisheye.offsetY = header.lensCentreY;
    float radius = 0;
    for (uint32_t i = 0; i < header.lensPairCount; ++i) {
        radius = header.lensPairs[i][1] > radius ? header.lensPairs[i][1] : radius;
    }
    fisheye.radius = radius;
    if ((header.flags & FrameMetadataHeader::FlagOrientation) != 0) {
        fisheye.mounting = uint32_t(localexport::classifyMounting(header.angles130) + 1);
    }
}

bool LocalExportManagerImpl::save(io::Archiver& archiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    // A waiting export's file number and position are known once its last file is complete.
    forEachIn(pending_, [&](LocalExportJob* job) {
        if (job->closingSession != nullptr) {
            finishClose(job);
        }
    });
    bool ok = archiver.writeInteger(utils::fourCC("vers"), localexport::kSavedVersion);
    const uint32_t count = uint32_t(utils::intrusive_list_node::listSize(&pending_));
    ok = archiver.beginContainer(utils::fourCC("pjbs"), count) && ok;
    for (utils::intrusive_list_node* node = pending_.next; ok && node != &pending_; node = node->next) {
        archiver.beginBlock();
        ok = saveJob(archiver, *static_cast<LocalExportJob*>(node));
        archiver.endBlock();
    }
    return archiver.endContainer() && ok;
}

bool LocalExportManagerImpl::saveJob(io::Archiver& archiver, const LocalExportJob& job) {
    return archiver.writeValue(utils::fourCC("cmid"), job.deviceId, io::kArchiveRaw) &&
           archiver.writeInteger(utils::fourCC("strt"), job.startTime) &&
           archiver.writeInteger(utils::fourCC("endt"), job.endTime) &&
           archiver.writeInteger(utils::fourCC("crtm"), job.currentTime) &&
           archiver.writeInteger(utils::fourCC("cfno"), job.nextFileNumber) &&
           archiver.writeStringType8(utils::fourCC("expp"), job.folder.c_str()) &&
           (job.baseName[0] == '\0' || archiver.writeStringType8(utils::fourCC("fbnm"), job.baseName)) &&
           saveCoverage(archiver, job);
}

// What the files written so far hold of the range, so that a restored export does not count it missing.
bool LocalExportManagerImpl::saveCoverage(io::Archiver& archiver, const LocalExportJob& job) {
    const std::vector<RecordingIntervals::Interval>& stretches = job.covered.intervals();
    std::vector<uint64_t> words;
    words.reserve(stretches.size() * 2);
    for (const RecordingIntervals::Interval& stretch : stretches) {
        words.push_back(stretch.begin);
        words.push_back(stretch.end);
    }
    bool ok = archiver.beginContainer(utils::fourCC("cvrg"), 1);
    ok = archiver.writeInteger(utils::fourCC("cvfr"), job.coverageFrom) && ok;
    ok = archiver.writeData(utils::fourCC("cvst"), words.data(), uint32_t(words.size() * sizeof(uint64_t)),
                            io::kArchiveRaw) &&
         ok;
    return archiver.endContainer() && ok;
}

bool LocalExportManagerImpl::load(io::Unarchiver& unarchiver) {
    KV_ASSERT_OWNER_THREAD(thread_);
    uint32_t version = 0;
    if (!unarchiver.readValue(utils::fourCC("vers"), &version) || version == 0) {
        return false;
    }
    uint32_t count = 0;
    if (!unarchiver.beginContainer(utils::fourCC("pjbs"), &count)) {
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!unarchiver.beginBlock()) {
            break;
        }
        (void)loadJob(unarchiver);
        unarchiver.endBlock();
    }
    unarchiver.endContainer();
    return true;
}

// A saved job with a missing or damaged record, or of a device that is no longer known, is skipped.
bool LocalExportManagerImpl::loadJob(io::Unarchiver& unarchiver) {
    sys::uuid_t deviceId = {};
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t currentTime = 0;
    uint32_t fileNumber = 0;
    if (!unarchiver.readValue(utils::fourCC("cmid"), &deviceId) ||
        !unarchiver.readValue(utils::fourCC("strt"), &startTime) ||
        !unarchiver.readValue(utils::fourCC("endt"), &endTime) ||
        !unarchiver.readValue(utils::fourCC("crtm"), &currentTime) ||
        !unarchiver.readValue(utils::fourCC("cfno"), &fileNumber)) {
        return false;
    }
    const bool live = startTime == kExportLiveTime && endTime == kExportLiveTime;
    if (!live && startTime > endTime) {
        return false;
    }
    char folder[1024] = {};
    uint32_t size = 0;
    uint8_t type = 0;
    uint32_t extra = 0;
    if (!unarchiver.findRecord(utils::fourCC("expp"), &size, &type, &extra)) {
        return false;
    }
    if (type == io::kArchiveString8) {
        (void)unarchiver.readStringType8(utils::fourCC("expp"), folder, sizeof folder);
    }
    Device* device = deviceManager_->findDeviceById(deviceId);
    if (device == nullptr || handleGenerator_ == nullptr) {
        return false;
    }
    LocalExportDescriptor descriptor;
    descriptor.startTime = startTime;
    descriptor.endTime = endTime;
    descriptor.device = device;
    descriptor.folder = folder;
    descriptor.resumeTime = currentTime;
    // The saved number is the next file's: the file a killed run had open under it is written again.
    descriptor.lastFileNumber = fileNumber - 1;
    const ExportHandle handle = handleGenerator_(handleGeneratorUser_);
    LocalExportJob* job = handle != kInvalidExportHandle ? addJob(handle, descriptor) : nullptr;
    if (job == nullptr) {
        return false;
    }
    // A list saved without the names keeps the names rebuilt from the camera and the range, which may be
    // another export's: nothing is cleared then.
    if (unarchiver.readStringType8(utils::fourCC("fbnm"), job->baseName, sizeof job->baseName) &&
        job->baseName[0] != '\0') {
        job->clearLeftovers = true;
    }
    loadCoverage(unarchiver, *job);
    post(LocalExportSessionEvent::Queued, handle);
    schedule();
    return true;
}

// A list saved without the stretches (or with a damaged record) tells nothing of what the files before
// the resume position hold: only what is written from there on is judged.
void LocalExportManagerImpl::loadCoverage(io::Unarchiver& unarchiver, LocalExportJob& job) {
    job.coverageFrom = std::clamp(job.currentTime, job.startTime, std::max(job.startTime, job.endTime));
    uint32_t entries = 0;
    if (!unarchiver.beginContainer(utils::fourCC("cvrg"), &entries)) {
        return;
    }
    uint32_t from = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint32_t extra = 0;
    std::vector<uint64_t> words;
    const bool found = unarchiver.readValue(utils::fourCC("cvfr"), &from) &&
                       unarchiver.findRecord(utils::fourCC("cvst"), &size, &type, &extra) &&
                       size % (2 * sizeof(uint64_t)) == 0 && size <= localexport::kMostSavedStretchBytes;
    if (found) {
        words.resize(size / sizeof(uint64_t));
        uint32_t read = 0;
        if (size == 0 ||
            (unarchiver.readData(utils::fourCC("cvst"), words.data(), size, &read) && read == size)) {
            for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
                job.covered.add(words[i], words[i + 1]);
            }
            job.coverageFrom = std::clamp(from, job.startTime, job.coverageFrom);
        }
    }
    unarchiver.endContainer();
}

} // namespace video
