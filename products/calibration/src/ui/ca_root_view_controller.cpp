#include "ui/ca_root_view_controller.h"

#include "dialogs/ca_camera_scan_popover.h"
#include "io/io_manager.h"
#include "project/ca_file_aside.h"
#include "project/ca_project.h"
#include "project/ca_project_file.h"
#include "project/ca_user_data.h"
#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_perspective.h"
#include "stages/ca_stage_rectification.h"
#include "stages/ca_stage_scenario.h"
#include "sys/app_state.h"
#include "sys/application_data_folder.h"
#include "tools/ca_object_tool.h"
#include "ui/ca_onboarding.h"
#include "ui/camera_connecting_dialog.h"
#include "ui/content_occlusion_view.h"
#include "ui/label.h"
#include "ui/landing_page.h"
#include "ui/localized_strings.h"
#include "ui/project_page.h"
#include "ui/run_loop.h"
#include "ui/side_navigation.h"
#include "ui/view.h"
#include "utils/assert.h"
#include "utils/ip_address.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr char kRootWorkingFolderPattern[] = "/kelvara-calibration-XXXXXX";

// Help topics seen, kept in the user data file's dictionary.
class CaRootSeenTopics final : public CaSeenTopics {
public:
    explicit CaRootSeenTopics(CaUserData* data) : data_(data) {}
    bool isTopicSeen(const uint8_t key[16]) const override {
        sys::uuid_t uuid;
        std::memcpy(&uuid, key, sizeof(uuid));
        return data_->seen_topics.find(uuid).found;
    }
    void markTopicSeen(const uint8_t key[16]) override {
        sys::uuid_t uuid;
        std::memcpy(&uuid, key, sizeof(uuid));
        data_->seen_topics.set(uuid, "1");
        saveUserData(data_);
    }

private:
    CaUserData* data_;
};

void rootApplyScenario(CaRootViewController* controller, const CaScenario& scenario) {
    controller->applyScenarioToStages(scenario);
}
bool rootSelectViewByPreset(CaRootViewController* controller, int32_t preset) {
    return controller->selectViewByPreset(preset, nullptr);
}
void rootDeletePrePosition(CaRootViewController* controller, int32_t preset) {
    controller->confirmDeletePresetView(preset);
}
void rootGoToPerspective(CaRootViewController* controller) {
    controller->goToStage(3);
}
void rootDone(CaRootViewController* controller) {
    controller->finish();
}
bool rootUpload(CaRootViewController* controller) {
    return controller->uploadCalibration();
}
int32_t rootUploadProgress(CaRootViewController* controller) {
    return static_cast<int32_t>(controller->getUploadState());
}
void rootGoToStage(CaRootViewController* controller, int32_t kind) {
    controller->goToStage(kind);
}
void rootNextStage(CaRootViewController* controller) {
    controller->nextStage();
}
void rootStoreView(CaRootViewController* controller) {
    controller->storeCurrentView();
}

} // namespace

// What the connecting dialog needs of the open project.
class CaConnectionProject;
class CaRootConnection final : public CaConnectionProject {
public:
    CaProject* project = nullptr;
    bool isProjectOnline() const override { return ::isProjectOnline(project) != 0; }
    void setProjectOnline(bool online) override { ::setProjectOnline(project, online ? 1 : 0); }
    CaImageSource* getProjectImageSource() const override { return ::getProjectImageSource(project); }
};

std::shared_ptr<CaRootViewController> createCaRootViewController(const CaAppContext& context,
                                                                 const CaLaunchOptions* options) {
    return std::make_shared<CaRootViewController>(context, options);
}

CaRootViewController::CaRootViewController(const CaAppContext& context, const CaLaunchOptions* options)
    : context_(context) {
    resetProjectData(&data_);
    resetKernelInput();
    tabStatus_.fill(CaStageStatus::Locked);
    if (options != nullptr) {
        options_ = *options;
    }

    std::string userDataPath;
    if (context_.io_manager != nullptr && caUserDataPath(context_.io_manager, &userDataPath)) {
        userData_ = new CaUserData;
        createUserData(userData_, userDataPath.c_str(), context_.io_manager);
        loadUserData(userData_);
        seenTopics_ = std::make_unique<CaRootSeenTopics>(userData_);
    }
    makeWorkingFolder();
    if (context_.app_state != nullptr) {
        context_.app_state->subscribe(this, &CaRootViewController::onAppStateEvent);
    }

    utils::IHeap* heap = utils::defaultHeap();
    kernel_ = CaKernel::create(heap);
    sourceControl_ = CaSourceControl::create(heap, context_.pictures);
    if (sourceControl_ != nullptr) {
        sourceControl_->addListener(
            [](void* owner, int32_t event) {
                auto* self = static_cast<CaRootViewController*>(owner);
                if (event == CaSourceControl::kEventPoseChanged) {
                    self->poseRecorded_ = 0;
                    self->referencePose_ = CaProjectViewPose{};
                }
            },
            this);
    }
    onboarding_ = CaOnboarding::create(heap, context_.io_manager, seenTopics_.get());

    CaStageScenarioCallbacks scenario;
    scenario.controller = this;
    scenario.applyScenario = rootApplyScenario;
    scenario.selectViewByPreset = rootSelectViewByPreset;
    scenario.deletePrePosition = rootDeletePrePosition;
    CaStageRectificationCallbacks rectification;
    rectification.controller = this;
    rectification.goToPerspective = rootGoToPerspective;
    objectTool_ =
        CaObjectTool::create(heap, CaObjectToolContext{context_.io_manager, context_.meshes,
                                                       context_.skinned_meshes, kCaPersonRenderMask});
    CaStageFinishCallbacks finishCallbacks;
    finishCallbacks.controller = this;
    finishCallbacks.person = objectTool_;
    finishCallbacks.renderScene = context_.render_scene;
    finishCallbacks.done = options_.onFinished ? rootDone : nullptr;
    finishCallbacks.doneText = options_.doneText;
    finishCallbacks.goToStage = rootGoToStage;
    finishCallbacks.upload = rootUpload;
    finishCallbacks.uploadProgress = rootUploadProgress;
    stages_[1] = CaStageScenario::create(heap, scenario);
    stages_[2] = CaStageRectification::create(heap, rectification);
    stages_[3] = CaStagePerspective::create(heap, objectTool_, context_.render_scene);
    stages_[4] = CaStageFinish::create(heap, finishCallbacks);

    stageContext_.kernel = kernel_;
    stageContext_.sourceControl = sourceControl_;
    stageContext_.onboarding = onboarding_;
    stageContext_.activeProjectData = &data_;
    stageContext_.nextStage = rootNextStage;
    stageContext_.storeView = rootStoreView;
    stageContext_.controller = this;

    if (context_.run_loop != nullptr) {
        registered_ = context_.run_loop->addCallback(&CaRootViewController::onRunLoop, this);
    }
    buildSideNavigation();

    landingPage_ =
        ui::makeSharedView<LandingPage>("root_c0-3#LandingPage", math::vec2{0, 0}, UISize{1024, 768});
    landingPage_->setContentInsets(UIRect{0, 10, 0, 10});
    landingPage_->onOptionSelected = [this](int option) {
        if (option == LO_Projects) {
            showOpenPicker(kFileProject);
        } else if (option == LO_LiveCamera) {
            showConnectDialog();
        } else if (option == LO_StillImage) {
            showImagePicker();
        }
    };
    projectPage_ = ui::makeSharedView<ProjectPage>("root_c0-4#ProjectPage", math::vec2{0, 0},
                                                   UISize{1024, 768}, kernel_);
    projectPage_->setProject(nullptr);
    projectPage_->onSettings = [this] { showProjectConnectDialog(); };
    projectPage_->onRelvane = [this] { showProjectPortalDialog(); };

    connection_ = std::make_unique<CaRootConnection>();
    connectionWatch_ = CameraConnectionWatch::create(heap);
}

CaRootViewController::~CaRootViewController() {
    if (registered_) {
        context_.run_loop->removeCallback(&CaRootViewController::onRunLoop, this);
    }
    closeProject();
    setActiveStage(0);
    CameraConnectionWatch::destroy(connectionWatch_);
    alive_.end();
    CaOnboarding::destroy(onboarding_);
    for (int32_t i = kStageCount; i >= 1; --i) {
        CaStageCommon::destroy(stages_[static_cast<size_t>(i)]);
        stages_[static_cast<size_t>(i)] = nullptr;
    }
    CaObjectTool::destroy(objectTool_);
    objectTool_ = nullptr;
    CaSourceControl::destroy(sourceControl_);
    CaKernel::destroy(kernel_);
    // Only the folder this controller made goes; a folder found in its place is left alone.
    if (ownsTempFolder_ && context_.io_manager != nullptr) {
        context_.io_manager->deleteDirectory(tempFolder_.c_str());
    }
    if (userData_ != nullptr) {
        saveUserData(userData_);
        destroyUserData(userData_);
        delete userData_;
    }
    if (context_.app_state != nullptr) {
        context_.app_state->unsubscribe(this);
    }
}

bool CaRootViewController::makeWorkingFolder() {
    std::string base = context_.cache_folder != nullptr
                           ? std::string(context_.cache_folder)
                           : sys::xdgBaseFolder("XDG_CACHE_HOME", sys::homeFolder(), ".cache");
    struct stat info {};
    if (base.empty() || base[0] != '/' || ::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    std::string pattern = base + kRootWorkingFolderPattern;
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    tempFolder_ = pattern;
    ownsTempFolder_ = true;
    projectFolder_ = tempFolder_ + "/project";
    if (::mkdir(projectFolder_.c_str(), 0700) != 0) {
        projectFolder_.clear();
    }
    return !projectFolder_.empty();
}

bool CaRootViewController::openCameraEntry(const std::shared_ptr<ui::UIViewController>& controller,
                                           const CaCameraEntry& entry) {
    auto* self = dynamic_cast<CaRootViewController*>(controller.get());
    if (self == nullptr) {
        return false;
    }
    self->cameraEntry_ = entry;
    if (entry.projectFile[0] != 0) {
        self->projectFilePath_ = entry.projectFile;
        if (self->openProjectFile(entry.projectFile)) {
            return true;
        }
    }
    if (entry.address[0] != 0) {
        bool started = self->startCameraProject(entry.name, entry.address, entry.mac, entry.videoInput,
                                                entry.preferFullResolution);
        // A file that is there but cannot be opened must outlive the new project's leaving save.
        if (started && entry.projectFile[0] != 0 && !keepUnreadableFileAside(entry.projectFile, nullptr)) {
            self->closeProject();
            started = false;
        }
        // A camera calibrated for the first time: the leaving save creates its project file.
        self->projectFilePath_ = entry.projectFile;
        return started;
    }
    return false;
}

bool CaRootViewController::makeProject(CaProject** project) {
    if (projectFolder_.empty() || context_.io_manager == nullptr || context_.task_queue == nullptr) {
        return false;
    }
    CaProjectDesc desc;
    desc.camera = context_.camera;
    desc.textures = context_.pictures.textures;
    desc.task_queue = context_.task_queue;
    desc.io_manager = context_.io_manager;
    desc.directory = projectFolder_.c_str();
    if (!sys::isValidUUID(data_.uuid)) {
        sys::generateUUID(&data_.uuid);
    }
    *project = createProject(nullptr, desc, data_.uuid);
    return *project != nullptr;
}

bool CaRootViewController::openProjectFile(const char* path) {
    const CaCameraEntry entry = cameraEntry_;
    return openFile(kFileProject, path, &entry);
}

bool CaRootViewController::openProjectData(CaProjectData&& document, const char* path,
                                           const CaCameraEntry* entry) {
    const CaCameraEntry camera = entry != nullptr ? *entry : CaCameraEntry{};
    closeProject();
    cameraEntry_ = camera;
    data_ = std::move(document);
    if (data_.view_active_idx < 0 || static_cast<size_t>(data_.view_active_idx) >= data_.views.size()) {
        data_.view_active_idx = 0;
    }
    if (camera.address[0] != 0) {
        // The document keeps the camera's address without its login.
        net::IPAddress address;
        char plain[sizeof(camera.address)] = {};
        if (address.parse(camera.address) != nullptr && address.toString(plain, sizeof(plain), false)) {
            data_.source_location = plain;
        }
        data_.source_type = CaProjectData::SourceCamera;
        data_.source_input = static_cast<uint16_t>(camera.videoInput & 0xFFFF);
        address.clear();
    }
    if (!camera.name.empty()) {
        data_.info.name = camera.name;
    }
    CaProject* project = nullptr;
    if (!makeProject(&project)) {
        return false;
    }
    setProjectName(project, data_.info.name.c_str());
    // A camera reached through the portal waits for the portal's relay address (asked for below).
    const bool throughPortal =
        data_.source_type == CaProjectData::SourceCamera &&
        std::any_of(std::begin(data_.portal_device_id), std::end(data_.portal_device_id),
                    [](uint8_t byte) { return byte != 0; });
    if (throughPortal) {
        attachUnconnectedCameraSource(project, nullptr);
        if (camera.offline != 0) {
            setProjectOnline(project, 0);
        }
    } else if (data_.source_type == CaProjectData::SourceCamera) {
        CaCameraConnectParams params;
        const char* address = camera.address[0] != 0 ? camera.address : data_.source_location.c_str();
        std::snprintf(params.address, sizeof(params.address), "%s", address);
        params.videoInput = data_.source_input != 0 ? data_.source_input : 1;
        std::memcpy(params.mac, data_.source_mac, sizeof(params.mac));
        params.preferFullResolution = camera.preferFullResolution;
        attachCameraSource(project, params);
        explicit_bzero(params.address, sizeof(params.address));
        if (camera.offline != 0) {
            setProjectOnline(project, 0);
        }
    } else if (data_.source_type == CaProjectData::SourceStillImage) {
        attachStillImageSource(project, data_.source_location.c_str());
    }
    if (path != nullptr) {
        projectFilePath_ = path;
    }
    auto index = static_cast<size_t>(data_.view_active_idx);
    setProject(project, &data_, &data_.views[index]);
    if (throughPortal && project_ == project) {
        showPortalDeviceDialog();
    }
    return project_ == project;
}

bool CaRootViewController::saveProject(const char* path, CaProjectDataInfo* summary, int32_t kind) {
    if (project_ == nullptr || path == nullptr || path[0] == 0) {
        return false;
    }
    storeCurrentView();
    data_.info.name = getProjectName(project_) != nullptr ? getProjectName(project_) : u"";
    refreshDocumentSource();
    CaProjectPassword password;
    if (options_.providePassword && kind != kFileCalibration) {
        uint8_t buffer[CaProjectPassword::kCapacity];
        const uint32_t length = options_.providePassword(buffer, sizeof(buffer));
        password.assign(buffer, std::min<uint32_t>(length, sizeof(buffer)));
        std::memset(buffer, 0, sizeof(buffer));
    }
    const bool saved = saveCalProjectFile(context_.io_manager, path, data_, PSM_Full,
                                          password.empty() ? nullptr : &password);
    if (saved) {
        if (kind != kFileCalibration) {
            projectFilePath_ = path;
        }
        if (summary != nullptr) {
            *summary = data_.info;
        }
    }
    return saved;
}

void CaRootViewController::refreshDocumentSource() {
    // The source may have changed since the project was opened (the project page connects it anew).
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr) {
        return;
    }
    CaImageSourceInfo info;
    getImageSourceInfo(source, &info);
    // A camera source that was never connected (a portal camera whose relay was not asked for) knows
    // nothing of its camera: the document keeps what it was opened with.
    if (info.kind == CaImageSource::TypeCamera && info.location[0] == 0 && info.host[0] == 0) {
        return;
    }
    if (info.kind == CaImageSource::TypeCamera) {
        data_.source_type = CaProjectData::SourceCamera;
        if (info.location[0] != 0) {
            data_.source_location = info.location;
        }
        data_.source_input = info.videoInput;
        if (std::any_of(std::begin(info.mac), std::end(info.mac), [](uint8_t b) { return b != 0; })) {
            std::memcpy(data_.source_mac, info.mac, sizeof data_.source_mac);
        }
        std::memcpy(data_.portal_device_id, &info.relvaneDeviceId, 4);
        std::memcpy(data_.portal_device_id + 4, &info.relvaneDeviceIdLow, 2);
    } else if (info.kind == CaImageSource::TypeStill) {
        data_.source_type = CaProjectData::SourceStillImage;
        if (info.location[0] != 0) {
            data_.source_location = info.location;
        }
    }
}

bool CaRootViewController::startCameraProject(const std::u16string& name, const char* address,
                                              const uint8_t mac[6], uint32_t videoInput,
                                              uint8_t preferFullResolution) {
    closeProject();
    resetProjectData(&data_);
    CaProject* project = nullptr;
    if (!makeProject(&project)) {
        return false;
    }
    setProjectName(project, name.c_str());
    data_.info.name = name;
    data_.source_type = CaProjectData::SourceCamera;
    data_.source_location = address;
    data_.source_input = static_cast<uint16_t>(videoInput);
    std::memcpy(data_.source_mac, mac, sizeof(data_.source_mac));
    CaCameraConnectParams params;
    std::snprintf(params.address, sizeof(params.address), "%s", address);
    params.videoInput = static_cast<uint16_t>(videoInput);
    std::memcpy(params.mac, mac, sizeof(params.mac));
    params.preferFullResolution = preferFullResolution;
    attachCameraSource(project, params);
    setProject(project, nullptr, nullptr);
    return project_ == project;
}

bool CaRootViewController::startStillImageProject(const char* const* paths, uint32_t count) {
    if (count == 0) {
        return false;
    }
    closeProject();
    resetProjectData(&data_);
    CaProject* project = nullptr;
    if (!makeProject(&project)) {
        return false;
    }
    if (attachStillImageSource(project, paths[0]) != kCaAttachOk) {
        destroyProject(project);
        return false;
    }
    data_.source_type = CaProjectData::SourceStillImage;
    data_.source_location = paths[0];
    setProject(project, nullptr, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        sourceControl_->importImage(paths[i]);
    }
    return project_ == project;
}

void CaRootViewController::setProject(CaProject* project, CaProjectData* data, CaProjectView* view) {
    resetKernelInput();
    CaProjectViewInfo* viewInfo = nullptr;
    if (data != nullptr) {
        pendingCameraCheck_ = 0;
        pendingScenarioPush_ = 0;
        viewInfo = &data->info.views[static_cast<size_t>(data->view_active_idx)];
    } else {
        pendingScenarioPush_ = 1;
        pendingCameraCheck_ = 1;
        view = nullptr;
    }
    sourceControl_->setProject(project);
    project_ = project;
    stageContext_.project = project;
    static_cast<CaRootConnection*>(connection_.get())->project = project;
    if (!activateView(project, data, viewInfo, view)) {
        return;
    }
    projectPage_->setProject(project);
    setNavigationEntriesEnabled(true);
    if (options_.embedded == 0 && sideNavigation_ != nullptr) {
        sideNavigation_->setMenuButtonVisible(true);
    }
    removeShownPage();
    setActiveStage(0);
    setActiveStage(1);
    CameraConnectionWatch::setProject(connectionWatch_, connection_.get());
    if (titleLabel_ != nullptr) {
        const char16_t* name = getProjectName(project);
        titleLabel_->setText(name != nullptr && name[0] != 0 ? name : ui::localized(ui::TextId::Unnamed));
    }
    if (subtitleLabel_ != nullptr) {
        subtitleLabel_->setText(headerSubtitle().c_str());
    }
}

bool CaRootViewController::activateView(CaProject* project, CaProjectData* data, CaProjectViewInfo* viewInfo,
                                        CaProjectView* view) {
    (void)viewInfo;
    resetKernelInput();
    clearProjectFrame(project);
    if (data != nullptr && view != nullptr) {
        sourceControl_->loadSnapshots(view->snapshots);
        if (view->pose.kind == CaProjectViewPose::KindReference) {
            referencePose_ = view->pose;
            poseRecorded_ = 1;
        }
    }
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->setView(project, data, view);
        }
    }
    if (view != nullptr && stages_[1] != nullptr) {
        // Every stage works with the view's scenario.
        applyScenarioToStages(static_cast<CaStageScenario*>(stages_[1])->state().scenario);
    }
    renewStoredHashes(-1);
    if (isProjectOnline(project) == 0) {
        sourceControl_->selectSnapshot(0);
    }
    return true;
}

bool CaRootViewController::storeActiveView(CaProjectData* data, CaProjectViewInfo* viewInfo,
                                           CaProjectView* view) {
    (void)viewInfo;
    if (poseRecorded_ != 0) {
        view->pose.kind = CaProjectViewPose::KindReference;
        std::memcpy(view->pose.orientation, referencePose_.orientation, sizeof(view->pose.orientation));
        std::memcpy(view->pose.position, referencePose_.position, sizeof(view->pose.position));
    }
    sourceControl_->saveSnapshots(&view->snapshots);
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->storeView(project_, data, view);
        }
    }
    renewStoredHashes(-1);
    return true;
}

void CaRootViewController::storeCurrentView() {
    const auto index = static_cast<size_t>(data_.view_active_idx);
    KV_CHECK_MSG(index < data_.info.views.size(),
                 "active_project_data_.view_active_idx < active_project_data_.info.views.size()");
    KV_CHECK_MSG(index < data_.views.size(),
                 "active_project_data_.view_active_idx < active_project_data_.views.size()");
    storeActiveView(&data_, &data_.info.views[index], &data_.views[index]);
}

void CaRootViewController::closeProject() {
    if (project_ == nullptr) {
        return;
    }
    CameraConnectionWatch::clearProject(connectionWatch_);
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->closeProject(project_);
        }
    }
    sourceControl_->setProject(nullptr);
    destroyProject(project_);
    project_ = nullptr;
    static_cast<CaRootConnection*>(connection_.get())->project = nullptr;
    projectFilePath_.clear();
    cameraEntry_ = CaCameraEntry{};
    stageContext_.project = nullptr;
    setNavigationEntriesEnabled(false);
    projectPage_->setProject(nullptr);
    poseRecorded_ = 0;
    referencePose_ = CaProjectViewPose{};
    uploadTicket_ = 0;
    uploadState_ = UploadState::None;
}

void CaRootViewController::applyScenarioToStages(const CaScenario& scenario) {
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->applyScenario(&stageContext_, scenario, sensorData_);
        }
    }
}

void CaRootViewController::resetKernelInput() {
    kernelInput_ = CaKernelInput{};
    sensorData_ = CaFrameSensorData{};
}

void CaRootViewController::renewStoredHashes(int32_t except) {
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr && static_cast<int32_t>(i) != except) {
            stages_[i]->clearStoredHash();
            stages_[i]->storeStateHash();
        }
    }
}

bool CaRootViewController::finish() {
    CaProjectDataInfo info;
    bool saved = true;
    if (!projectFilePath_.empty()) {
        const std::string path = projectFilePath_;
        saved = saveProject(path.c_str(), &info);
        if (!saved) {
            info = CaProjectDataInfo{};
        }
        if (options_.onSaved) {
            options_.onSaved(path.c_str());
        }
    }
    if (options_.onFinished) {
        options_.onFinished(&info);
    }
    return saved;
}

CaStageFunctions* CaRootViewController::getStage(int32_t index) const {
    if (index < 1 || index > kStageCount) {
        return nullptr;
    }
    return stages_[static_cast<size_t>(index)];
}

void CaRootViewController::onAppState(int32_t state) {
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr) {
        return;
    }
    if (state == 4) {
        source->disconnect();
    } else if (state == 5) {
        source->reconnect();
    }
}

void CaRootViewController::onAppStateEvent(sys::AppState*, void* context, void* argument) {
    // States come as an i32, events as a record that begins with its i32 kind: neither kind is 4 or 5.
    int32_t value = 0;
    std::memcpy(&value, argument, sizeof value);
    static_cast<CaRootViewController*>(context)->onAppState(value);
}

int32_t CaRootViewController::onRunLoop(void* object, uint32_t elapsedMs, uint64_t msSinceStart) {
    (void)msSinceStart;
    static_cast<CaRootViewController*>(object)->update(static_cast<double>(elapsedMs), 0);
    return 0;
}
