#include "projects/projects_manager_impl.h"

#include "projects/calibration_summary.h"
#include "projects/projectIO/connectors/storage_connector_factory.h"
#include "projects/project_text.h"

#include <algorithm>

namespace {

constexpr const char* kStoreFolders[] = {nullptr, "projects/temporary", "projects/local/",
                                         "projects/dropbox/"};
constexpr char kCachesFolder[] = "projects/caches/";

sys::uuid_t auxiliaryProjectId() {
    sys::uuid_t id{};
    sys::parseUUID(&id, ProjectsManagerImpl::kAuxiliaryProjectId);
    return id;
}

template<class Delegate, class... Args>
void callDelegate(const std::weak_ptr<Delegate>& weak, Args&&... args) {
    if (const std::shared_ptr<Delegate> delegate = weak.lock(); delegate && *delegate) {
        (*delegate)(args...);
    }
}

} // namespace

std::unique_ptr<ProjectsManager> createProjectsManager(const AppServices& services) {
    return std::make_unique<ProjectsManagerImpl>(services);
}

ProjectsManagerImpl::ProjectsManagerImpl(const AppServices& services) : services_(services) {}

// The records and screens that outlive the manager see it gone before its stores are torn down.
ProjectsManagerImpl::~ProjectsManagerImpl() {
    alive_.end();
}

bool ProjectsManagerImpl::compareLabelAscending(const project::ProjectInfo& a,
                                                const project::ProjectInfo& b) {
    return std::lexicographical_compare(a.label, a.label + project::textLength(a.label), b.label,
                                        b.label + project::textLength(b.label));
}

bool ProjectsManagerImpl::compareLabelDescending(const project::ProjectInfo& a,
                                                 const project::ProjectInfo& b) {
    return compareLabelAscending(b, a);
}

void ProjectsManagerImpl::hookListedStore(IProjectStorageConnector& store) {
    store.onProjectsFound = [this](const std::vector<project::ProjectInfo>& infos) {
        onProjectsFound(infos);
    };
    store.onProjectAdded = [this](const project::ProjectInfo& info, std::uint8_t flag) {
        onProjectAdded(info, flag);
    };
    store.onProjectInfoChanged = [this](const project::ProjectInfo& info) { onProjectInfoChanged(info); };
    store.onProjectRemoved = [this](const sys::uuid_t& id, std::uint8_t flag) { onProjectRemoved(id, flag); };
    store.onProjectsRemoved = [this](const std::vector<sys::uuid_t>& ids) { onProjectsRemoved(ids); };
    store.onRemoteDeviceAction = [this](const DeviceRemoteChange& change,
                                        const project::RemoteActionResolver& r) {
        announceChange(change.device.projectId);
        callDelegate(deviceRemoteActionDelegate_, change.device, change.action, r);
    };
    store.onRemoteDeviceActions = [this](const std::vector<DeviceRemoteChange>& changes,
                                         const project::RemoteActionResolver& r) {
        if (changes.empty()) {
            return;
        }
        announceChange(changes.front().device.projectId);
        for (const DeviceRemoteChange& change : changes) {
            callDelegate(deviceRemoteActionDelegate_, change.device, change.action, r);
        }
    };
    store.onRemoteProjectAction = [this](const sys::uuid_t& id, project::EProjectRemoteAction action) {
        callDelegate(projectRemoteActionDelegate_, id, action);
    };
    store.onItemSyncStateChanged = [this](const ItemSyncStateRecord& record) {
        announceChange(record.projectId);
        callDelegate(itemSyncStateDelegate_, record.projectId, record.itemId, record.state);
    };
    store.onItemSyncStatesChanged = [this](const std::vector<ItemSyncStateRecord>& records) {
        if (records.empty()) {
            return;
        }
        announceChange(records.front().projectId);
        for (const ItemSyncStateRecord& record : records) {
            callDelegate(itemSyncStateDelegate_, record.projectId, record.itemId, record.state);
        }
    };
}

bool ProjectsManagerImpl::initialize() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::int32_t type = project::PST_None; type <= project::PST_Dropbox; ++type) {
        std::shared_ptr<IProjectStorageConnector> store =
            kStoreFolders[type] != nullptr
                ? createStorageConnector(services_, type, kStoreFolders[type], this)
                : nullptr;
        if (!store) {
            continue;
        }
        if (store->getStorageType() != project::PST_Temporary) {
            hookListedStore(*store);
        }
        store->onMoveRequested = [this](project::ProjectInfo& info) { onMoveRequested(info); };
        (void)store->loadProjects();
        stores_.push_back(std::move(store));
    }
    cachesStore_ =
        std::make_shared<ConnectorFileSystem>(services_, project::PST_FileSystem, kCachesFolder, this);
    cachesStore_->onProjectsFound = [this](const std::vector<project::ProjectInfo>& infos) {
        const sys::uuid_t auxiliaryId = auxiliaryProjectId();
        for (const project::ProjectInfo& info : infos) {
            if (info.id == auxiliaryId) {
                auxiliaryInfo_ = info;
                auxiliaryInfo_.connector = cachesStore_.get();
            }
        }
    };
    return cachesStore_->loadProjects();
}

std::unique_ptr<project::Project> ProjectsManagerImpl::createProject(std::int32_t type) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::make_unique<project::Project>(type, this);
}

void ProjectsManagerImpl::takeDelegates(const project::Project& project) {
    deviceRemoteActionDelegate_ = project.deviceRemoteActionDelegate;
    projectRemoteActionDelegate_ = project.projectRemoteActionDelegate;
    itemSyncStateDelegate_ = project.itemSyncStateDelegate;
    calibrationFileDelegate_ = project.calibrationFileDelegate;
}

std::unique_ptr<project::Project> ProjectsManagerImpl::openProject(const project::ProjectInfo& info,
                                                                   const char* password, char16_t* hintOut) {
    KV_ASSERT_OWNER_THREAD(thread_);
    openFailure_ = {};
    if (info.connector == nullptr) {
        return nullptr;
    }
    std::unique_ptr<project::Project> project = info.connector->loadProject(info, 0, password, hintOut);
    if (!project) {
        openFailure_ = info.connector->lastLoadFailure();
        deviceRemoteActionDelegate_.reset();
        projectRemoteActionDelegate_.reset();
        itemSyncStateDelegate_.reset();
        return nullptr;
    }
    current_ = project->auxiliary;
    takeDelegates(*project);
    for (project::CalibrationProjectEntry& entry : project->calibrationProjects) {
        if (project::readCalibrationSummaryFile(entry.summary, nullptr, entry.filePath.c_str())) {
            entry.loaded = 1;
        }
    }
    return project;
}

void ProjectsManagerImpl::closeProject() {
    KV_ASSERT_OWNER_THREAD(thread_);
    current_ = project::ProjectAuxiliary{};
    deviceRemoteActionDelegate_.reset();
    projectRemoteActionDelegate_.reset();
    itemSyncStateDelegate_.reset();
    calibrationFileDelegate_.reset();
}

std::unique_ptr<project::Project> ProjectsManagerImpl::getAuxiliaryProject() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const sys::uuid_t auxiliaryId = auxiliaryProjectId();
    if (cachesStore_ && !auxiliaryInfo_.projectDirectoryPathAbs.empty()) {
        std::unique_ptr<project::Project> loaded =
            cachesStore_->loadProject(auxiliaryInfo_, project::Project::kAuxiliary, nullptr, nullptr);
        if (loaded && loaded->info_.id == auxiliaryId) {
            auxiliaryInfo_ = loaded->info_;
            return loaded;
        }
    }
    std::unique_ptr<project::Project> created = createProject(project::Project::kAuxiliary);
    created->info_.id = auxiliaryId;
    created->auxiliary.id = auxiliaryId;
    project::copyText(created->info_.label, u"auxiliary");
    auxiliaryInfo_ = created->info_;
    return created;
}

void ProjectsManagerImpl::send(std::int32_t event, std::int32_t index, std::uint8_t flag) {
    listeners_.dispatch(event, index, flag);
}

void ProjectsManagerImpl::setSortOrder(std::int32_t order) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sortOrder_ = order;
    std::sort(projects_.begin(), projects_.end(),
              order == PSO_Descending ? compareLabelDescending : compareLabelAscending);
    send(PME_ListSorted, -1, 0);
}

std::int32_t ProjectsManagerImpl::getAvailableProjectCount() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return static_cast<std::int32_t>(std::count_if(projects_.begin(), projects_.end(), [](const auto& info) {
        return info.shareState != project::kShareStateUnavailable;
    }));
}

std::int32_t ProjectsManagerImpl::getProjectCountOfStorageType(std::int32_t type) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return static_cast<std::int32_t>(std::count_if(projects_.begin(), projects_.end(), [&](const auto& info) {
        return project::getProjectStorageType(info) == type;
    }));
}

const project::ProjectInfo* ProjectsManagerImpl::getProjectAt(std::int32_t index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return index >= 0 && index < getProjectCount() ? &projects_[static_cast<std::size_t>(index)] : nullptr;
}

std::int32_t ProjectsManagerImpl::indexOf(const sys::uuid_t& id) const {
    for (std::size_t i = 0; i < projects_.size(); ++i) {
        if (projects_[i].id == id) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

const project::ProjectInfo* ProjectsManagerImpl::findProject(const sys::uuid_t& id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return getProjectAt(indexOf(id));
}

// Before every entry that does not compare smaller: a new entry goes before existing equal labels. The
// index is taken once the insertion is done: an insertion that grows the list moves its entries.
std::int32_t ProjectsManagerImpl::insertSorted(const project::ProjectInfo& info) {
    const auto at =
        std::lower_bound(projects_.begin(), projects_.end(), info,
                         sortOrder_ == PSO_Descending ? compareLabelDescending : compareLabelAscending);
    const auto inserted = projects_.insert(at, info);
    return static_cast<std::int32_t>(inserted - projects_.begin());
}

// A full list takes no more projects; those stay in their stores, unlisted.
void ProjectsManagerImpl::onProjectAdded(const project::ProjectInfo& info, std::uint8_t flag) {
    if (projects_.size() >= kMaxListedProjects) {
        return;
    }
    send(PME_ProjectAdded, insertSorted(info), flag);
}

// The first kMaxListedProjects in the order the store found them, each inserted sorted.
void ProjectsManagerImpl::onProjectsFound(const std::vector<project::ProjectInfo>& infos) {
    for (const project::ProjectInfo& info : infos) {
        if (projects_.size() >= kMaxListedProjects) {
            break;
        }
        (void)insertSorted(info);
    }
    send(PME_ProjectsAdded, -1, 0);
}

void ProjectsManagerImpl::onProjectInfoChanged(const project::ProjectInfo& info) {
    const std::int32_t index = indexOf(info.id);
    if (index < 0) {
        return;
    }
    projects_[static_cast<std::size_t>(index)] = info;
    send(PME_ProjectChanged, index, 0);
}

void ProjectsManagerImpl::onProjectRemoved(const sys::uuid_t& id, std::uint8_t flag) {
    const std::int32_t index = indexOf(id);
    if (index < 0) {
        return;
    }
    send(PME_ProjectWillBeRemoved, index, flag);
    // A listener may have changed the list meanwhile: look the entry up again.
    const std::int32_t now = indexOf(id);
    if (now >= 0) {
        projects_.erase(projects_.begin() + now);
    }
    send(PME_ProjectRemoved, index, 0);
}

void ProjectsManagerImpl::onProjectsRemoved(const std::vector<sys::uuid_t>& ids) {
    for (const sys::uuid_t& id : ids) {
        const std::int32_t index = indexOf(id);
        if (index < 0) {
            continue;
        }
        if (static_cast<std::size_t>(index) + 1 != projects_.size()) {
            projects_[static_cast<std::size_t>(index)] = projects_.back();
        }
        projects_.pop_back();
    }
    send(PME_ProjectsRemoved, -1, 0);
}

void ProjectsManagerImpl::onMoveRequested(project::ProjectInfo& info) {
    IProjectStorageConnector* target = findConnectorOfStorageType(info.storageType);
    lastMoveResult_ = target != nullptr ? target->adoptProject(info) : 1;
    if (lastMoveResult_ == 0) {
        (void)target->registerProject(info);
    }
}

void ProjectsManagerImpl::announceChange(const sys::uuid_t& projectId) {
    const std::int32_t index = indexOf(projectId);
    if (index >= 0) {
        send(PME_ProjectChanged, index, 0);
    }
}

IProjectStorageConnector* ProjectsManagerImpl::findConnectorOfStorageType(std::int32_t type) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const auto& store : stores_) {
        if (store->isStorageType(type)) {
            return store.get();
        }
    }
    return nullptr;
}

// The present store keeps the project until the target store has taken its folder; a failed move leaves
// the information with its present store and type.
bool ProjectsManagerImpl::moveProject(project::Project& project, IProjectStorageConnector* present,
                                      IProjectStorageConnector* target) {
    project::ProjectInfo& info = project.info_;
    if (present->getStorageType() == project::PST_FileSystem && present->saveProject(project) != 0) {
        return false;
    }
    const std::int32_t previousType = present->getStorageType();
    const std::int32_t index = indexOf(info.id);
    if (index >= 0) {
        projects_[static_cast<std::size_t>(index)].storageType = info.storageType;
    }
    info.connector = target;
    lastMoveResult_ = kMoveNotHandled;
    const bool accepted = present->requestMove(info) == 0;
    if (accepted && lastMoveResult_ == 0) {
        return true;
    }
    // Not moved yet: refused, failed, or accepted to follow later (a project leaving Dropbox moves once
    // Dropbox confirms). Until then it stays with its present store.
    info.connector = present;
    info.storageType = previousType;
    if (index >= 0 && indexOf(info.id) >= 0) {
        projects_[static_cast<std::size_t>(indexOf(info.id))].storageType = previousType;
    }
    return accepted && lastMoveResult_ == kMoveNotHandled;
}

bool ProjectsManagerImpl::saveProject(project::Project& project, std::uint8_t toTemporary) {
    KV_ASSERT_OWNER_THREAD(thread_);
    project::ProjectInfo& info = project.info_;
    if (project.type == project::Project::kAuxiliary) {
        if (cachesStore_ && cachesStore_->saveProject(project) == 0) {
            auxiliaryInfo_ = info;
        }
        return true;
    }
    if (project::getProjectStorageType(info) != project::PST_Temporary && indexOf(info.id) < 0 &&
        info.connector == nullptr) {
        KV_CHECK_MSG(info.projectDirectoryPathAbs.empty(), "projInfo.projectDirectoryPathAbs.length() == 0");
        takeDelegates(project);
        current_ = project.auxiliary;
    }
    std::int32_t targetType = info.storageType;
    if (info.connector == nullptr) {
        targetType = toTemporary != 0 ? project::PST_Temporary : project::PST_FileSystem;
        info.storageType = targetType;
    }
    IProjectStorageConnector* target = findConnectorOfStorageType(targetType);
    IProjectStorageConnector* present = info.connector;
    if (present != nullptr && present != target) {
        return target != nullptr && moveProject(project, present, target);
    }
    if (target == nullptr || target->saveProject(project) != 0) {
        return false;
    }
    info.connector = target;
    return true;
}

bool ProjectsManagerImpl::deleteProject(project::ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return info.connector != nullptr && info.connector->deleteProject(info, 0) == 0;
}

void ProjectsManagerImpl::notifyCurrentProject(const sys::uuid_t& projectId, const sys::uuid_t& deviceId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (indexOf(projectId) >= 0 && isCurrentProject(projectId)) {
        callDelegate(calibrationFileDelegate_, deviceId);
    }
}

// The listed record decides which store answers: the caller's copy may be older than a move.
void ProjectsManagerImpl::answerRemoteProjectAction(const project::ProjectInfo& info, std::int32_t answer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const project::ProjectInfo* listed = findProject(info.id);
    if (listed != nullptr && listed->connector != nullptr) {
        listed->connector->answerRemoteProjectAction(*listed, answer);
    }
}

bool ProjectsManagerImpl::addListener(ProjectsListenerCallback callback, void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return listeners_.add(callback, userData);
}

void ProjectsManagerImpl::removeListener(ProjectsListenerCallback callback, void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    listeners_.remove(callback, userData);
}
