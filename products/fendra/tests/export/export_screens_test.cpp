// The export workflow in its modal frame, against a real file job manager and a project stored in a
// temporary folder: the type and destination choices, the project file export and the local report
// export, with the file chooser and the desktop opener replaced by the test.

#include "app/platform/file_picker.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_export_manager.h"
#include "cloud/cloud_export_sync_file.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "common/destination_picker_view.h"
#include "common/user_settings.h"
#include "dropboxsim/dropbox_sim.h"
#include "export/dropbox_export_controller.h"
#include "export/export_project_controller.h"
#include "export/export_report_controller.h"
#include "export/export_root_controller.h"
#include "export/local_export_controller.h"
#include "net/http.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/fake_view_manager.h"
#include "support/project_test_support.h"
#include "support/test_certificates.h"
#include "support/view_golden_fixture.h"
#include "sys/cert_store.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/document_view.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/text_context_provider.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;
using testing_support::fendra::TempFolder;

class ExportScreens : public testing_support::ViewGoldenTest {
protected:
    virtual const char* language() const { return "en-US"; }

    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(language(), false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        projects_ = std::make_unique<ProjectsManagerImpl>(env_.services());
        (void)projects_->initialize();
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        manager_ = createLocalImportExportManager(nullptr, &env_.io(), queue_);
        startServices();
        project_ = projects_->createProject(0);
        project::copyText(project_->password, "pw");
        project::copyText(project_->info_.label, u"Depot a/b:c");
        for (int i = 0; i < 6; ++i) {
            project_->devices.push_back(testing_support::fendra::makeDevice(*project_, i));
            // Three finished, two in progress and one in a state that counts in neither number.
            project_->devices.back().commissioningState = i < 3 ? 1 : (i < 5 ? 0 : 7);
        }
        ASSERT_TRUE(projects_->saveProject(*project_, 0));
        ASSERT_TRUE(project_->saveAllDevices());

        settings_ = std::make_unique<UserSettings>(settingsPath(), &env_.io());
        ExportScreenContext context;
        context.settings = settings_.get();
        context.project = project_.get();
        context.projects = projects_.get();
        context.manager = manager_;
        context.io = &env_.io();
        context.choosePath = [this](const app::FilePickerRequest& request,
                                    ExportScreenContext::PathChosen done) {
            ++choices_;
            lastKind_ = request.kind;
            lastFileName_ = request.defaultFileName != nullptr ? request.defaultFileName : "";
            lastFolder_ = request.defaultFolder != nullptr ? request.defaultFolder : "";
            done(nextPath_);
        };
        context.openPath = [this](const std::string& path) {
            opened_ = path;
            return true;
        };
        configure(context);
        host_ = ui::makeSharedUIView("exptst-1#UIView", {0, 0}, {800, 800});
        root_ = std::make_shared<ExportRootController>(context);
        frame_ = std::make_shared<ModalWorkflowBaseDialog>(root_, 3, 1);
        frame_->showInView(*host_, nullptr);
        frame_->getView()->setSize({800, 800});
        frame_->getView()->updateLayout(false);
    }

    void TearDown() override {
        frame_->hideAndUnload();
        frame_.reset();
        root_.reset();
        host_.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        stopServices();
        destroyLocalImportExportManager(manager_);
        sys::destroyTaskQueueManaged(queue_);
        project_.reset();
        projects_.reset();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }

    virtual void startServices() {}
    virtual void stopServices() {}
    virtual void configure(ExportScreenContext&) {}

    void press(int number) {
        ui::UIButton* button = frame_->getBarButton(number);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->onClicked(button, ui::UIEvent{});
        settle();
    }
    void settle() {
        ui::UIAnimation::manager().stopAllAnimations();
        frame_->getView()->updateLayout(false);
    }
    // Runs the main queue until the bar shows `title` (the job's outcome), within a generous deadline.
    bool waitForMessage(const std::u16string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            queue_->execute(-1);
            if (messageTitle() == title) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::u16string messageTitle() const {
        ui::UIDocumentView* document = frame_->getMessageDocument();
        std::u16string all;
        for (std::size_t i = 0; document != nullptr && i < document->nodeCount(); ++i) {
            const std::u16string text = document->nodeText(i);
            if (!text.empty()) {
                all += all.empty() ? text : u"\n" + text;
            }
        }
        return all;
    }
    std::u16string action() const { return frame_->getBarButton(2)->getText().c_str(); }
    std::u16string cancel() const { return frame_->getBarButton(1)->getText().c_str(); }
    std::string settingsPath() const { return env_.appData() + "user.settings"; }
    // The folders as the next start reads them.
    UserFolderSettings rememberedFolders() const {
        UserSettings reread(settingsPath(), nullptr);
        (void)reread.load();
        return reread.getFolderSettings();
    }

    testing_support::FakeViewManager viewManager_;
    StorageEnvironment env_;
    std::unique_ptr<ProjectsManagerImpl> projects_;
    sys::TaskQueueManaged* queue_ = nullptr;
    LocalImportExportManager* manager_ = nullptr;
    std::unique_ptr<project::Project> project_;
    std::unique_ptr<UserSettings> settings_;
    std::shared_ptr<ui::UIView> host_;
    std::shared_ptr<ExportRootController> root_;
    std::shared_ptr<ModalWorkflowBaseDialog> frame_;
    TempFolder out_;
    std::string nextPath_;
    std::string lastFileName_;
    std::string lastFolder_;
    std::string opened_;
    int lastKind_ = -1;
    int choices_ = 0;
};

TEST_F(ExportScreens, AProjectFileIsChosenExportedAndItsFolderOpened) {
    EXPECT_EQ(root_->exportType(), ExportRootController::kProject);
    EXPECT_EQ(action(), std::u16string(ui::localized(ui::TextId::NextCsvImport)));
    EXPECT_EQ(cancel(), std::u16string(ui::localized(ui::TextId::Cancel)));
    EXPECT_NE(messageTitle().find(std::u16string(ui::localized(ui::TextId::ChooseTheExportType))),
              std::u16string::npos);
    EXPECT_NE(messageTitle().find(u"\"Project\": Export a project"), std::u16string::npos);
    root_->picker()->onSelectionChanged(2);
    EXPECT_NE(messageTitle().find(u"\"Report\": Export an .html-file"), std::u16string::npos);
    root_->picker()->onSelectionChanged(1);

    // A cancelled save dialog changes nothing.
    press(2);
    EXPECT_EQ(choices_, 1);
    EXPECT_EQ(lastKind_, app::FilePickerRequest::kSave);
    EXPECT_EQ(lastFileName_, "Depot a-b-c.kelvx");
    EXPECT_EQ(frame_->getTopViewController(), root_.get());
    EXPECT_EQ(rememberedFolders().projectExportFolder, "") << "a cancelled dialog remembers nothing";

    nextPath_ = out_.path() + "/Depot a-b-c.kelvx";
    press(2);
    ExportProjectController* screen = root_->projectExport();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(frame_->getTopViewController(), screen);
    screen->viewDidAppear();
    EXPECT_EQ(std::u16string(screen->completedField()->getText()), u"3 / 5");
    EXPECT_FALSE(screen->showsLocation()) << "a project without a location has no location row";
    EXPECT_FALSE(frame_->getBarButton(1)->isEnabled()) << "cancel is locked while the job runs";
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::ExportFinished))));
    settle();
    EXPECT_EQ(action(), std::u16string(ui::localized(ui::TextId::Open)));
    EXPECT_EQ(cancel(), std::u16string(ui::localized(ui::TextId::DoneWsCalibration)));
    EXPECT_TRUE(frame_->getBarButton(1)->isEnabled());
    EXPECT_GT(fs::file_size(nextPath_), 32u);
    EXPECT_FALSE(std::u16string(screen->creationTimeField()->getText()).empty());
    press(2);
    EXPECT_EQ(opened_, out_.path() + "/");
    // The folder of the chosen file is where the next save dialog starts, also after a restart.
    EXPECT_EQ(rememberedFolders().projectExportFolder, out_.path() + "/");
    frame_->popViewController(0);
    settle();
    nextPath_.clear();
    press(2);
    EXPECT_EQ(lastFolder_, out_.path() + "/");
}

TEST_F(ExportScreens, APathBeyondTheLimitIsRefusedBeforeAnythingIsWritten) {
    nextPath_ = out_.path() + "/" + std::string(250, 'n') + ".kelvx";
    press(2);
    ExportProjectController* screen = root_->projectExport();
    ASSERT_NE(screen, nullptr);
    screen->viewDidAppear();
    EXPECT_EQ(messageTitle(), std::u16string(ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit)));
    EXPECT_FALSE(frame_->getBarButton(2)->isEnabled());
    EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(ExportScreens, LocalReportsGoToTheChosenFolder) {
    root_->picker()->onSelectionChanged(2);
    press(2);
    ExportReportController* destination = root_->reportDestination();
    ASSERT_EQ(frame_->getTopViewController(), destination);
    EXPECT_EQ(messageTitle().find(std::u16string(ui::localized(ui::TextId::ChooseTheExportDestination))), 0u);
    destination->picker()->onSelectionChanged(1);
    press(2);
    LocalExportController* local = destination->localExport();
    ASSERT_EQ(frame_->getTopViewController(), local);
    EXPECT_EQ(local->folderName().rfind("Report Depot a-b-c 20", 0), 0u) << local->folderName();
    EXPECT_EQ(std::u16string(local->textNameField()->getText()), u"Report Depot a-b-c");
    EXPECT_EQ(std::u16string(local->htmlNameField()->getText()), u"Report Depot a-b-c");
    EXPECT_TRUE(local->textToggle()->isChecked());
    EXPECT_TRUE(local->htmlToggle()->isChecked());

    // Forbidden characters leave the previous text; an accepted edit stays.
    for (const char16_t* typed : {u"Report?", u"Report.x", u"a/b"}) {
        local->textNameField()->setText(typed, true);
        EXPECT_EQ(std::u16string(local->textNameField()->getText()), u"Report Depot a-b-c")
            << exportUtf8(typed);
    }
    local->textNameField()->setText(u"cameras", true);
    EXPECT_EQ(std::u16string(local->textNameField()->getText()), u"cameras");

    // Both reports off: no export; one on again: export.
    local->textToggle()->setChecked(false, true);
    local->htmlToggle()->setChecked(false, true);
    EXPECT_FALSE(frame_->getBarButton(2)->isEnabled());
    local->textToggle()->setChecked(true, true);
    EXPECT_TRUE(frame_->getBarButton(2)->isEnabled());
    local->htmlToggle()->setChecked(true, true);

    // A parent folder that leaves no room for a file name; then a short one.
    nextPath_ = out_.path() + "/" + std::string(240, 'd');
    local->changeDirectoryButton()->onClicked(local->changeDirectoryButton(), ui::UIEvent{});
    EXPECT_EQ(lastKind_, app::FilePickerRequest::kFolder);
    EXPECT_EQ(messageTitle(), std::u16string(ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit)));
    EXPECT_FALSE(frame_->getBarButton(2)->isEnabled());
    EXPECT_EQ(rememberedFolders().localExportFolder, "") << "a folder that does not fit is not remembered";
    nextPath_ = out_.path();
    local->changeDirectoryButton()->onClicked(local->changeDirectoryButton(), ui::UIEvent{});
    EXPECT_TRUE(frame_->getBarButton(2)->isEnabled());
    EXPECT_EQ(rememberedFolders().localExportFolder, out_.path());
    const std::string target = out_.path() + "/" + local->folderName() + "/";
    EXPECT_EQ(std::u16string(local->pathLabel()->getText().c_str()), exportWide(target));

    press(2);
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::ExportFinished))));
    settle();
    EXPECT_TRUE(fs::exists(target + "Report Depot a-b-c.txt"));
    EXPECT_TRUE(fs::exists(target + "Report Depot a-b-c.html"));
    EXPECT_FALSE(local->textToggle()->isEnabled()) << "the inputs stay locked after the export";
    EXPECT_EQ(cancel(), std::u16string(ui::localized(ui::TextId::DoneWsCalibration)));
    press(2);
    EXPECT_EQ(opened_, target);
}

// A signed-in account as the account manager reports it.
class ExportTestAccounts final : public DropboxAccountManager {
public:
    void authorize(const DropboxAuthorizeOptions&) override {}
    void handleRedirectURL(const char*, std::uint32_t) override {}
    void cancelAuthorization() override {}
    void revokeAuthorizationToken(const char*, bool) override {}
    // Tells the listener, as the account manager does when the state changes.
    void setState(std::int32_t state) override {
        state_ = state;
        if (listener_ != nullptr) {
            DropboxAccountEvent event;
            event.state = state;
            listener_(listenerData_, &event);
        }
    }
    std::int32_t getState() const override { return state_; }
    void notifyListeners(const DropboxAccountEvent*) override {}
    const DropboxUserAccountInfo* getUserAccountInfo() override { return &info_; }
    void restoreAccount(const DropboxUserAccountInfo&) override {}
    bool addListener(DropboxAccountListener listener, void* data) override {
        listener_ = listener;
        listenerData_ = data;
        return true;
    }
    void removeListener(DropboxAccountListener, void*) override {
        listener_ = nullptr;
        listenerData_ = nullptr;
    }
    void updateTokenRefresh(std::uint32_t) override {}
    bool isRenewing() const override { return false; }
    void reportTokenRejected(const char*) override {}

private:
    std::int32_t state_ = DAS_Connected;
    DropboxUserAccountInfo info_;
    DropboxAccountListener listener_ = nullptr;
    void* listenerData_ = nullptr;
};

// The reports uploaded to the fake Dropbox service over TLS.
class DropboxExportScreen : public ExportScreens {
protected:
    void startServices() override {
        authority_ = testing_support::makeSelfSigned(authorityFields());
        testing_support::CertProfile leaf;
        leaf.commonName = "127.0.0.1";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = testing_support::makeIssued(leaf, authority_);
        sys::CertStoreSettings storeSettings;
        storeSettings.folder = certFolder_.path().c_str();
        const std::string roots = certFolder_.path() + "/roots.pem";
        testing_support::writePemFile(roots, {&authority_});
        storeSettings.systemRootsFile = roots.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"export-test", &storeSettings);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        net::initHTTP(utils::defaultHeap(), store_);
        sys::setMainTaskQueue(queue_);
        timed_ = sys::createTaskQueueTimed(nullptr);
        dropboxsim::SimOptions options;
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = queue_;
        dropbox_ = createDropboxManager(nullptr, timed_, settings);
        dropbox_->setAccessToken(sim_->issueAccessToken().c_str());
        uploads_ = createDropboxExportManager(nullptr, dropbox_, &env_.io(), queue_);
        errors_ = createCloudErrorManager(nullptr);
    }
    void configure(ExportScreenContext& context) override {
        context.accounts = &accounts_;
        context.uploads = uploads_;
        context.cloudErrors = errors_;
        context.openAccountSettings = [this] { ++accountSettingsShown_; };
    }
    void stopServices() override {
        destroyDropboxExportManager(uploads_);
        destroyDropboxManager(dropbox_);
        destroyCloudErrorManager(errors_);
        sim_->stop();
        sim_.reset();
        sys::destroyTaskQueueTimed(timed_);
        sys::setMainTaskQueue(nullptr);
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
    }
    // "Report", "Dropbox": the Dropbox export screen on top.
    DropboxExportController* openDropboxExport() {
        root_->picker()->onSelectionChanged(2);
        press(2);
        root_->reportDestination()->picker()->onSelectionChanged(2);
        press(2);
        return root_->reportDestination()->dropboxExport();
    }
    static testing_support::CertProfile authorityFields() {
        testing_support::CertProfile authority;
        authority.commonName = "dropbox test authority";
        authority.isAuthority = true;
        return authority;
    }

    TempFolder certFolder_;
    testing_support::TestCertificate authority_;
    testing_support::TestCertificate leaf_;
    sys::CertStore* store_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    std::unique_ptr<dropboxsim::DropboxSim> sim_;
    DropboxManager* dropbox_ = nullptr;
    CloudExportManager* uploads_ = nullptr;
    CloudErrorManager* errors_ = nullptr;
    ExportTestAccounts accounts_;
    int accountSettingsShown_ = 0;
};

TEST_F(DropboxExportScreen, ReportsAreUploadedIntoANewExportFolderAndTheHtmlReportOpens) {
    DropboxExportController* screen = openDropboxExport();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(frame_->getTopViewController(), screen);
    const std::string remote = std::string(kCloudExportRoot) + "/" + screen->folderName() + "/";
    EXPECT_EQ(std::u16string(screen->pathLabel()->getText().c_str()), exportWide(remote));
    EXPECT_EQ(screen->state(), DropboxExportController::kLinked);
    press(2);
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::ExportFinished))))
        << exportUtf8(messageTitle()) << " state " << screen->state() << " pending "
        << screen->job().pendingCount << " uploaded " << screen->job().uploadedCount << " errors "
        << errors_->getErrors().size()
        << (errors_->getErrors().empty()
                ? std::string()
                : " code " + std::to_string(errors_->getErrors()[0].code) + " " +
                      errors_->getErrors()[0].detail + " " + errors_->getErrors()[0].path);
    settle();
    EXPECT_TRUE(sim_->hasFile(remote + "Report Depot a-b-c.txt"));
    EXPECT_TRUE(sim_->hasFile(remote + "Report Depot a-b-c.html"));
    EXPECT_EQ(action(), std::u16string(ui::localized(ui::TextId::OpenReport))) << "Open report";
    EXPECT_EQ(cancel(), std::u16string(ui::localized(ui::TextId::DoneWsCalibration)));
    press(2);
    EXPECT_NE(opened_.find("Report Depot a-b-c.html"), std::string::npos) << opened_;
}

// A full account fails the upload (a lost connection is sent again): one entry in the error list, the local
// folder gone, "Show errors" offered; leaving the screen takes the entry back out.
TEST_F(DropboxExportScreen, AFailedUploadAddsOneErrorThatLeavingTheScreenRemoves) {
    dropboxsim::SimFault full;
    full.status = 409;
    full.body = R"({"error_summary": "path/insufficient_space/..", "error": {".tag": "path", )"
                R"("reason": {".tag": "insufficient_space"}, "upload_session_id": "s1"}})";
    sim_->scriptFault("2/files/upload", full);
    DropboxExportController* screen = openDropboxExport();
    ASSERT_NE(screen, nullptr);
    press(2);
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::UploadError))));
    settle();
    EXPECT_EQ(action(), std::u16string(ui::localized(ui::TextId::ShowErrorsDropboxExport))) << "Show errors";
    ASSERT_EQ(errors_->getErrors().size(), 1u);
    EXPECT_EQ(errors_->getErrors()[0].code, cloudErrorCodeForDropboxError(DBE_InsufficientSpace));
    EXPECT_EQ(screen->addedErrorCount(), 1u);
    EXPECT_FALSE(fs::exists(screen->job().localFolder + "Report Depot a-b-c.txt"));
    frame_->popViewController(0);
    settle();
    EXPECT_TRUE(errors_->getErrors().empty());
}

// An upload that an earlier export left unfinished, as its "export.sync" beside the work folder tells: one
// tab-separated report still to send into a folder of its own.
class DropboxUnfinishedExport : public DropboxExportScreen {
protected:
    static constexpr char kRemoteFolder[] = "/VarnethKelvara/Export/Report Depot 2024-05-01_10-20-30/";

    void configure(ExportScreenContext& context) override {
        DropboxExportScreen::configure(context);
        const std::string tmp = project_->info_.projectDirectoryPathAbs + "/.tmp/";
        fs::create_directories(tmp + "export");
        std::ofstream(tmp + "export/Site list.txt", std::ios::binary) << "cameras";
        CloudExportSyncFile file;
        file.path = tmp + "export.sync";
        std::snprintf(file.sourceFolderName, sizeof file.sourceFolderName, "export");
        std::snprintf(file.dropboxFolderName, sizeof file.dropboxFolderName,
                      "Report Depot 2024-05-01_10-20-30");
        setExportName(file.tabSeparatedFileName, kExportReportNameLength, u"Site list");
        setExportName(file.htmlFileName, kExportReportNameLength, u"Site page");
        file.reportChoice = 2;
        file.fileStates = {CEF_UploadRequested};
        file.exportUUID = project_->info_.id;
        ASSERT_TRUE(file.saveToFile(&env_.io()));
    }
};

TEST_F(DropboxUnfinishedExport, IsOfferedLockedWithItsFolderAndNamesAndResumedOnceSignedIn) {
    accounts_.setState(DAS_Disconnected);
    DropboxExportController* screen = openDropboxExport();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state(), static_cast<std::uint32_t>(DropboxExportController::kUnfinished));
    EXPECT_EQ(messageTitle(), std::u16string(ui::localized(ui::TextId::LastExportNotBeenFinalized)))
        << "Your last export has not been finalized.";
    EXPECT_EQ(action(), std::u16string(ui::localized(ui::TextId::Resume))) << "Resume";
    EXPECT_EQ(std::u16string(screen->pathLabel()->getText().c_str()), exportWide(kRemoteFolder));
    EXPECT_TRUE(screen->textToggle()->isChecked());
    EXPECT_FALSE(screen->htmlToggle()->isChecked());
    EXPECT_EQ(std::u16string(screen->textNameField()->getText()), u"Site list");
    EXPECT_EQ(std::u16string(screen->htmlNameField()->getText()), u"Site page");
    EXPECT_FALSE(screen->textToggle()->isEnabled());
    EXPECT_FALSE(screen->textNameField()->isEnabled());

    // Signed out, "Resume" opens the account settings and sends nothing.
    press(2);
    EXPECT_EQ(accountSettingsShown_, 1);
    EXPECT_EQ(sim_->requestCount("2/files/upload"), 0);
    EXPECT_EQ(screen->state(), static_cast<std::uint32_t>(DropboxExportController::kUnfinished));

    // Signed in there, the same button resumes the upload into the same folder.
    accounts_.setState(DAS_Connected);
    press(2);
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::ExportFinished))))
        << exportUtf8(messageTitle());
    settle();
    EXPECT_EQ(accountSettingsShown_, 1);
    EXPECT_EQ(sim_->fileContent(std::string(kRemoteFolder) + "Site list.txt"), "cameras");
    EXPECT_FALSE(fs::exists(project_->info_.projectDirectoryPathAbs + "/.tmp/export.sync"));
    EXPECT_FALSE(frame_->getBarButton(2)->isEnabled()) << "without the HTML report there is nothing to open";
}

// Signed out, "Export" opens the account settings instead of writing anything.
TEST_F(DropboxExportScreen, SignedOutTheExportOpensTheAccountSettingsAndWritesNothing) {
    accounts_.setState(DAS_Disconnected);
    DropboxExportController* screen = openDropboxExport();
    ASSERT_NE(screen, nullptr);
    press(2);
    EXPECT_EQ(accountSettingsShown_, 1);
    EXPECT_EQ(screen->state(), 0u);
    EXPECT_TRUE(fs::is_empty(project_->info_.projectDirectoryPathAbs + "/.tmp/export/"))
        << "no report job ran";
}

struct ExportGoldenCase {
    const char* language;
    const char* suffix;
};

class ExportScreenGoldens : public ExportScreens, public ::testing::WithParamInterface<ExportGoldenCase> {
protected:
    const char* language() const override { return GetParam().language; }
};

TEST_P(ExportScreenGoldens, TheTypeChoice) {
    settle();
    expectViewGolden(*host_, {800, 800}, 1, (std::string("export_type_") + GetParam().suffix).c_str());
}

TEST_P(ExportScreenGoldens, TheLocalReportSettings) {
    root_->picker()->onSelectionChanged(2);
    press(2);
    press(2);
    ASSERT_NE(root_->reportDestination()->localExport(), nullptr);
    // The path holds the export time: a fixed folder keeps the picture the same on every run.
    root_->reportDestination()->localExport()->pathLabel()->setText(
        u"/home/installer/Documents/Report Depot");
    settle();
    expectViewGolden(*host_, {800, 800}, 1, (std::string("export_local_") + GetParam().suffix).c_str());
}

TEST_P(ExportScreenGoldens, TheFinishedProjectExport) {
    nextPath_ = out_.path() + "/Depot a-b-c.kelvx";
    press(2);
    ExportProjectController* screen = root_->projectExport();
    ASSERT_NE(screen, nullptr);
    screen->viewDidAppear();
    ASSERT_TRUE(waitForMessage(std::u16string(ui::localized(ui::TextId::ExportFinished))));
    // The temporary folder and the project's creation time differ on every run.
    screen->pathLabel()->setText(u"/home/installer/Documents/Depot a-b-c.kelvx");
    screen->creationTimeField()->setText(u"05/01/2024 10:20:30", false);
    settle();
    expectViewGolden(*host_, {800, 800}, 1, (std::string("export_project_") + GetParam().suffix).c_str());
}

TEST_P(ExportScreenGoldens, TheDestinationChoice) {
    root_->picker()->onSelectionChanged(2);
    press(2);
    expectViewGolden(*host_, {800, 800}, 1, (std::string("export_destination_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, ExportScreenGoldens,
                         ::testing::Values(ExportGoldenCase{"en-US", "en"}, ExportGoldenCase{"xx-XX", "xx"}));

class DropboxUnfinishedGoldens : public DropboxUnfinishedExport,
                                 public ::testing::WithParamInterface<ExportGoldenCase> {
protected:
    const char* language() const override { return GetParam().language; }
};

TEST_P(DropboxUnfinishedGoldens, TheOfferToResume) {
    ASSERT_NE(openDropboxExport(), nullptr);
    settle();
    expectViewGolden(*host_, {800, 800}, 1,
                     (std::string("export_dropbox_unfinished_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, DropboxUnfinishedGoldens,
                         ::testing::Values(ExportGoldenCase{"en-US", "en"}, ExportGoldenCase{"xx-XX", "xx"}));

} // namespace
