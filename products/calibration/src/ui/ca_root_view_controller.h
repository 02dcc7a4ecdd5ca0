#pragma once
// The camera calibration screen: one controller calibrates one camera's views at a time. It owns the
// kernel, the source control, the help documents, the user data file, the four stages, the connecting
// dialog's watch and the open project with its document, feeds the kernel once per run-loop pass from what
// the stages hold, hands the result back and gates the stage tabs by the status each stage reports.
//
// Its working folder is a fresh folder below the user's cache folder ($XDG_CACHE_HOME, else ~/.cache); only
// that folder is deleted again. Without the cache folder the controller refuses to open projects.
//
// Main thread only; the kernel's jobs run on the scheduler's workers.

#include "app/app_fwd.h"
#include "calibration/ca_kernel.h"
#include "calibration/calibration_fwd.h"
#include "data/ca_image_source_camera.h"
#include "data/ca_kernel_input.h"
#include "data/ca_portal_client.h"
#include "data/ca_source_control.h"
#include "gfx/gfx_fwd.h"
#include "io/io_fwd.h"
#include "project/ca_exports.h"
#include "project/ca_project_data.h"
#include "scn/scn_fwd.h"
#include "stages/ca_stage_functions.h"
#include "sys/sys_fwd.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"
#include "utils/fixed_function.h"
#include "utils/utils_fwd.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The services the calibration takes from the application.
struct CaAppContext {
    io::IOManager* io_manager = nullptr;
    sys::TaskQueueManaged* task_queue = nullptr;
    CaCameraServices camera;
    // Render images of pictures, and reading them back for snapshots.
    CaSourceControlServices pictures;
    ui::UIRunLoop* run_loop = nullptr;
    // The application's life-cycle announcements: minimised, the camera is disconnected, restored,
    // reconnected. Null: no announcements.
    sys::AppState* app_state = nullptr;
    // The application's 3-D scene, in which the verification person is drawn over the picture; null: the
    // person is placed but not drawn.
    gfx::RenderScene* render_scene = nullptr;
    gfx::MeshManager* meshes = nullptr;
    gfx::SkinnedMeshRenderer* skinned_meshes = nullptr;
    // The folder the working folder goes below; null: $XDG_CACHE_HOME, else ~/.cache.
    const char* cache_folder = nullptr;
    // The application's file pickers, keychain (the remembered portal account) and network scan; null:
    // no pickers, no remembered account, no scan list.
    app::ApplicationServices* services = nullptr;
    RelvanePortalSettings portal;
};

struct CaLaunchOptions {
    uint8_t embedded = 0;
    uint8_t noHelpButton = 0;
    int32_t menuItems = 255;
    uint32_t showLanding = 1;
    const char16_t* backText = nullptr;
    const char16_t* doneText = nullptr;
    utils::FixedFunction<void(const CaProjectDataInfo*)> onFinished;
    // Writes the project password into the buffer and returns its length.
    utils::FixedFunction<uint32_t(uint8_t*, uint32_t)> providePassword;
    utils::FixedFunction<void(const char*)> onSaved;
    int32_t dividerStyle = 1;
    // Its presence adds "Settings" to the side navigation.
    utils::FixedFunction<void()> onSettings;
};

// The camera the workspace opens the calibration for.
struct CaCameraEntry {
    std::u16string name;
    char address[128] = {}; // URL with credentials; empty when the camera has no usable address
    uint32_t videoInput = 1;
    uint8_t mac[6] = {};
    char projectFile[1020] = {};
    uint8_t offline = 0;
    uint8_t preferFullResolution = 0;
};

class CaRootViewController final : public ui::UIViewController {
public:
    static constexpr float kMinimumWidth = 1024.0f;
    static constexpr float kMinimumHeight = 700.0f;
    static constexpr int32_t kStageCount = 4;

    CaRootViewController(const CaAppContext& context, const CaLaunchOptions* options);
    ~CaRootViewController() override;

    // False, changing nothing, unless `controller` holds a calibration root controller.
    static bool openCameraEntry(const std::shared_ptr<ui::UIViewController>& controller,
                                const CaCameraEntry& entry);
    static math::vec2 minimumWindowSize() { return {kMinimumWidth, kMinimumHeight}; }

    // Saves to the project file (when there is one), tells onSaved and onFinished; false when the save
    // failed.
    bool finish();

    // ---- project files and projects
    static constexpr int32_t kFileProject = 0; // open: the file becomes the project; save: with password
    static constexpr int32_t kFileCalibration =
        1; // open: its views come into the open project; save: no password

    bool openProjectFile(const char* path);
    // A ".clb" legacy calibration or a project file; `entry` (may be null) is the camera it is for. False,
    // changing nothing, for a file that cannot be read.
    bool openFile(int32_t kind, const char* path, const CaCameraEntry* entry);
    // Makes a read document the open project; the entry's address and name win over the document's.
    bool openProjectData(CaProjectData&& document, const char* path, const CaCameraEntry* entry);
    // Stores the active view and writes the document; `summary` (may be null) receives name and views.
    bool saveProject(const char* path, CaProjectDataInfo* summary, int32_t kind = kFileProject);
    // The save picker's answer: ".calproj" is appended unless the path ends with it.
    bool saveProjectTo(int32_t kind, const char* path);
    // The export picker's answer: the XML, JSON and TRQX JSON of the current result. A result that is not
    // solved, or not yet solved for the latest marks, is refused with an alert that says why.
    bool exportCalibration(const char* path);
    // False when the file is a project of another camera than the entry's.
    bool checkImportTarget(const char* path) const;
    // The camera's stored calibrations become the document's views; false when the camera gave none.
    bool importFromCamera();
    // Closes the project, deletes its file and starts the entry's camera afresh.
    void discardCalibration();
    // Removes the view of a PTZ pre-position (and the camera's calibration of its profile, when online).
    bool deletePresetView(int32_t preset);
    bool startCameraProject(const std::u16string& name, const char* address, const uint8_t mac[6],
                            uint32_t videoInput, uint8_t preferFullResolution);
    // A still-image project: the first file is the picture; every file also becomes a snapshot.
    bool startStillImageProject(const char* const* paths, uint32_t count);
    // A project for a camera reached through the portal: `address` is its relay address, `device` the
    // portal's identifier of the camera (its MAC address).
    bool startPortalProject(const std::u16string& name, const net::IPAddress& address,
                            const uint8_t device[6]);
    void setProject(CaProject* project, CaProjectData* data, CaProjectView* view);
    bool activateView(CaProject* project, CaProjectData* data, CaProjectViewInfo* viewInfo,
                      CaProjectView* view);
    bool storeActiveView(CaProjectData* data, CaProjectViewInfo* viewInfo, CaProjectView* view);
    void storeCurrentView();
    void closeProject();
    void applyScenarioToStages(const CaScenario& scenario);
    void resetKernelInput();

    // ---- writing the calibration into the camera
    enum class UploadState : int32_t { None = 0, Running = 1, Done = 2, Failed = 3 };
    // Writes the active view's complete calibration into the camera, the compact project as its private
    // data. False, sending nothing, without a camera source or while an upload runs; a result that is not
    // solved, or not yet solved for the latest marks, is refused with an alert that says why.
    bool uploadCalibration();
    // Done only while the camera holds the result as it is now: once the marks have moved on, or another
    // view is active, a finished upload no longer tells anything about the calibration shown (None).
    UploadState getUploadState() const;

    // ---- stages and the update
    void setActiveStage(int32_t index);
    void nextStage();
    void goToStage(int32_t kind);
    bool selectViewByPreset(int32_t preset, const CaProjectViewPose* pose);
    void update(double elapsed, uint32_t extra);
    // The application went to the background (4) or came back (5).
    void onAppState(int32_t state);

    // ---- state
    CaProject* getProject() const { return project_; }
    const CaProjectData& getProjectData() const { return data_; }
    const std::string& getProjectFilePath() const { return projectFilePath_; }
    const CaCameraEntry& getCameraEntry() const { return cameraEntry_; }
    CaKernel* getKernel() const { return kernel_; }
    CaSourceControl* getSourceControl() const { return sourceControl_; }
    CaStageFunctions* getStage(int32_t index) const;
    int32_t getActiveStage() const { return activeStage_; }
    CaStageStatus getTabStatus(int32_t index) const { return tabStatus_[static_cast<size_t>(index)]; }
    bool isTabEnabled(int32_t index) const {
        return tabStatus_[static_cast<size_t>(index)] != CaStageStatus::Locked;
    }
    const std::string& getTempFolder() const { return tempFolder_; }
    const std::string& getProjectFolder() const { return projectFolder_; }
    bool isReferencePoseRecorded() const { return poseRecorded_ != 0; }
    const CaLaunchOptions& getLaunchOptions() const { return options_; }
    // The header's stage tab `index` (1-4) and leave button, while the view is loaded; null otherwise.
    ui::UIButton* getTab(int32_t index) const {
        return index >= 1 && index <= kStageCount ? tabs_[static_cast<size_t>(index)].get() : nullptr;
    }
    ui::UIButton* getLeaveButton() const { return leaveButton_.get(); }
    ui::UIButton* getMenuButton() const { return menuButton_.get(); }

    // ---- menus, pickers and dialogs
    // Menu entries of CaLaunchOptions::menuItems.
    static constexpr int32_t kMenuOpen = 0x1;
    static constexpr int32_t kMenuSave = 0x2;
    static constexpr int32_t kMenuExportProject = 0x4;
    static constexpr int32_t kMenuDiscard = 0x8;
    static constexpr int32_t kMenuCamera = 0x10;
    static constexpr int32_t kMenuPortal = 0x20;
    static constexpr int32_t kMenuImage = 0x40;
    // The side navigation entries enabled only with a project ("sprj", "eprj" in memory).
    static constexpr int kNavigationSaveTag = 0x6A727073;
    static constexpr int kNavigationExportTag = 0x6A727065;

    // Open kind 0 (a project) or 1 (a calibration file into the open project); save kind 0 (the project)
    // or 1 (a calibration file, without password), `name` (may be null) the proposed file name.
    bool showOpenPicker(int32_t kind);
    bool showSavePicker(int32_t kind, const char16_t* name);
    bool showExportPicker();
    bool showImagePicker();
    // The picker's request for each of the above, as it is handed to the file picker.
    app::FilePickerRequest makePickerRequest(int32_t picker, int32_t kind, const char16_t* name,
                                             std::string* folder, std::string* file) const;
    // The answers of the pickers.
    void onOpenPicked(int32_t kind, const char* path);
    void onImagesPicked(const app::FilePickerResponse& response);
    // The camera address dialog without a project: OK starts a camera project.
    std::shared_ptr<ui::UIDialog> showConnectDialog();
    // The portal browser without a project: the chosen camera becomes a new project.
    std::shared_ptr<ui::UIDialog> showPortalDialog();
    // The project page's buttons: the camera address for the open project, or a camera of the portal.
    std::shared_ptr<ui::UIDialog> showProjectConnectDialog();
    std::shared_ptr<ui::UIDialog> showProjectPortalDialog();
    // A reopened project of a camera reached through the portal: the portal account for the relay to the
    // document's camera; Cancel takes the project offline.
    std::shared_ptr<ui::UIDialog> showPortalDeviceDialog();
    std::shared_ptr<ui::UIDialog> confirmDiscardCalibration();
    std::shared_ptr<ui::UIDialog> confirmDeletePresetView(int32_t preset);
    // False (changing nothing) when the import waits for the wrong-camera alert.
    bool confirmImportTarget(const char* path);
    std::shared_ptr<ui::UIDialog> showExportRefusal(CaExportRefusal refusal);
    std::shared_ptr<ui::UIDialog> showUploadRefusal(CaExportRefusal refusal);
    CaDialogContext makeDialogContext();

    void openSideNavigation();
    void closeSideNavigation();
    bool isSideNavigationOpen() const;
    void showProjectPage();
    void removeShownPage();
    void showPage(const std::shared_ptr<ui::UIView>& page);
    void installStageViews(CaStageViews& views);

    ui::UIMoreControl* getMoreControl() const { return moreControl_.get(); }
    ui::UIButton* getImportFromCameraEntry() const { return importFromCameraEntry_.get(); }
    ui::SideNavigationPresenter* getSideNavigation() const { return sideNavigation_.get(); }
    ui::UIView* getShownPage() const { return shownPage_.get(); }
    ProjectPage* getProjectPage() const { return projectPage_.get(); }
    LandingPage* getLandingPage() const { return landingPage_.get(); }
    ContentOcclusionView* getOcclusionView() const { return occlusion_.get(); }
    ui::UIToolbar* getToolbar() const { return toolbar_.get(); }
    ui::UIView* getHeader() const { return header_.get(); }
    // The strip below the header, present only in the window's compact layout.
    ui::UIImageView* getStripImage() const { return stripImage_.get(); }
    ui::UILabel* getTitleLabel() const { return titleLabel_.get(); }
    ui::UILabel* getSubtitleLabel() const { return subtitleLabel_.get(); }
    CaStageStatusIndicator* getStatusIndicator(int32_t index) const {
        return index >= 1 && index <= kStageCount ? indicators_[static_cast<size_t>(index)].get() : nullptr;
    }
    // The chevron before stage tab `index` (2-4).
    ui::UILabel* getChevron(int32_t index) const {
        return index >= 2 && index <= kStageCount ? chevrons_[static_cast<size_t>(index)].get() : nullptr;
    }

    // ---- view
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onUnloadView() override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

private:
    static int32_t onRunLoop(void* object, uint32_t elapsedMs, uint64_t msSinceStart);
    static void onAppStateEvent(sys::AppState* appState, void* context, void* argument);
    bool makeWorkingFolder();
    bool makeProject(CaProject** project);
    // The document's source fields from the project's image source as it is now.
    void refreshDocumentSource();
    void renewStoredHashes(int32_t except);
    void removeStageViews();
    void layoutViews(UISize size);
    void applyTabs();
    void buildHeader(ui::UIView& root);
    void buildMoreMenu();
    void buildSideNavigation();
    void setNavigationEntriesEnabled(bool enabled);
    void updateMenus();
    void updateOcclusion(UISize size);
    bool presentPicker(int32_t picker, int32_t kind, const char16_t* name);
    void pollUpload();
    // Hands the kernel the marks changed since the last update, so that the result of the marks before is
    // not written out as theirs, and answers the newest result with why it may not be written (None when it
    // is solved for the marks as they are). For the exports and the upload to the camera alike.
    const CaKernelResult& resultForCurrentMarks(CaExportRefusal* refusal);
    std::u16string headerSubtitle() const;

    CaAppContext context_;
    CaLaunchOptions options_;
    int32_t activeStage_ = 0;
    CaStageContext stageContext_;
    CaStageViews stageViews_;
    std::array<CaStageCommon*, kStageCount + 1> stages_{};
    // The verification person of the finish stage's actor tool.
    CaObjectTool* objectTool_ = nullptr;
    std::array<CaStageStatus, kStageCount + 1> tabStatus_{};
    CaProject* project_ = nullptr;
    std::string projectFilePath_;
    CaCameraEntry cameraEntry_;
    CaProjectData data_;
    CaKernel* kernel_ = nullptr;
    CaKernelInput kernelInput_;
    uint32_t frameWidth_ = 0;
    uint32_t frameHeight_ = 0;
    CaProjectViewPose referencePose_;
    uint8_t poseRecorded_ = 0;
    CaFrameSensorData sensorData_;
    CaSourceControl* sourceControl_ = nullptr;
    std::string tempFolder_;
    std::string projectFolder_;
    bool ownsTempFolder_ = false;
    uint8_t pendingScenarioPush_ = 0;
    uint8_t pendingCameraCheck_ = 0;
    CaUserData* userData_ = nullptr;
    std::unique_ptr<CaSeenTopics> seenTopics_;
    CaOnboarding* onboarding_ = nullptr;
    CameraConnectionWatch* connectionWatch_ = nullptr;
    std::unique_ptr<CaConnectionProject> connection_;
    bool registered_ = false;
    uint64_t uploadTicket_ = 0;
    uint64_t uploadHash_ = 0;
    int32_t uploadView_ = 0;
    UploadState uploadState_ = UploadState::None;

    // The screen: a header with the leave and menu buttons, the title and the four stage tabs with their
    // status dots; the stage toolbar; the content area with the active stage's views; the pages beside the
    // side navigation; the cover of a window that is too small.
    std::shared_ptr<ui::UIView> header_;
    std::shared_ptr<ui::UIImageView> stripImage_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> subtitleLabel_;
    std::shared_ptr<ui::UIButton> leaveButton_;
    std::shared_ptr<ui::UIButton> menuButton_;
    ui::UIToggleButtonGroup tabGroup_;
    std::array<std::shared_ptr<ui::UIButton>, kStageCount + 1> tabs_{};
    std::array<std::shared_ptr<CaStageStatusIndicator>, kStageCount + 1> indicators_{};
    std::array<std::shared_ptr<ui::UILabel>, kStageCount + 1> chevrons_{};
    std::shared_ptr<ui::UIToolbar> toolbar_;
    std::shared_ptr<ui::UIView> content_;
    std::shared_ptr<ui::UIMoreControl> moreControl_;
    std::shared_ptr<ui::UIButton> importFromCameraEntry_;
    std::shared_ptr<ContentOcclusionView> occlusion_;
    std::unique_ptr<ui::SideNavigationPresenter> sideNavigation_;
    std::shared_ptr<LandingPage> landingPage_;
    std::shared_ptr<ProjectPage> projectPage_;
    std::shared_ptr<ui::UIView> shownPage_;
    std::shared_ptr<CaCameraScanPopover> scanPopover_;
    // Callbacks of pickers and dialogs that outlive the controller check it still exists.
    utils::AliveFlag alive_;
};

// Whether a connected camera whose state is known keeps calibrations: a stored project or any slot with
// elements or known values.
bool cameraHoldsCalibration(CaImageSource* source);

std::shared_ptr<CaRootViewController> createCaRootViewController(const CaAppContext& context,
                                                                 const CaLaunchOptions* options);
