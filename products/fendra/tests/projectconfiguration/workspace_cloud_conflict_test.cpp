// A camera conflict that the fake Dropbox service raises, met as the user meets it in the project workspace
// of a Dropbox project: the camera's synchronisation indicator opens the list of its cloud errors, the
// conflict's "Repair" opens the conflict dialog with both versions, and the choice settles the camera's
// file here and in Dropbox. The real projects manager, Dropbox store, project model and view controllers
// run in this process under a view manager on a headless window.

#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/file_sync_status_view.h"
#include "devicemanagement/device_list_cells.h"
#include "devicemanagement/device_list_controller.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "net/http.h"
#include "projectconfiguration/cloud_file_conflict_dialog.h"
#include "projectconfiguration/cloud_project_settings_dialog.h"
#include "projectconfiguration/conflict_solution_options_controller.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/project_text.h"
#include "sys/cert_store.h"

#include "dropboxsim/dropbox_sim.h"
#include "support/dropbox_store_client.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "support/view_search.h"
#include "support/workspace_support.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/table_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::findButton;
using testing_support::fendra::findShownLabel;

class WorkspaceCloudConflictTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1400, 700}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        testing_support::CertProfile authorityFields;
        authorityFields.commonName = "dropbox test authority";
        authorityFields.isAuthority = true;
        authority_ = testing_support::makeSelfSigned(authorityFields);
        testing_support::CertProfile leafFields;
        leafFields.commonName = "127.0.0.1";
        leafFields.ipAddresses = {"127.0.0.1"};
        leafFields.serial = 2;
        leaf_ = testing_support::makeIssued(leafFields, authority_);
        const std::string roots = certificates_.path() + "/roots.pem";
        testing_support::writePemFile(roots, {&authority_});
        sys::CertStoreSettings trust;
        trust.folder = certificates_.path().c_str();
        trust.systemRootsFile = roots.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"workspace-conflict-test", &trust);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        net::initHTTP(utils::defaultHeap(), store_);
        dropboxsim::SimOptions options;
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
        testing_support::fendra::openStoreKeychain(client_, sim_->issueAccessToken(), "rt.workspace");
        testing_support::fendra::startStoreClient(client_, *sim_, world_.queue, world_.timed);
    }

    void TearDown() override {
        testing_support::fendra::unloadWorkspace(workspace_, *root);
        // The dialogs still shown read the cloud error list while they go.
        manager.reset();
        testing_support::fendra::stopStoreClient(client_);
        sim_->stop();
        sim_.reset();
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
        ManagedViewGoldenTest::TearDown();
    }

    // Runs the main queue and the screens' animations and layout until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition) {
        return world_.pumpUntil(
            [&] {
                settleAnimations();
                root->updateLayout(false);
                return condition();
            },
            std::chrono::seconds(120));
    }

    std::string remotePath(const std::string& name) const {
        return "/VarnethKelvara/ProjectData/" + project::uuidText(projectId_) + ".project/" + name;
    }

    SyncFileStateRecord cameraRecord() {
        SyncFileStateRecord record;
        record.state = -1;
        (void)client_.store().syncManager()->getFileSyncInfoByPath(folder_, folder_ + cameraFile_, record);
        return record;
    }

    // A project of two cameras in Dropbox, synchronised, open in the workspace. While the synchronisation
    // is paused the first camera is renamed to `cloudName` in Dropbox (another client's change) and to
    // `localName` here; once it runs again Dropbox refuses the local change, and the camera is in conflict.
    void openProjectInConflict(const char16_t* cloudName, const char16_t* localName) {
        std::unique_ptr<project::Project> created =
            testing_support::fendra::newDropboxProject(client_, u"Quay");
        projectId_ = created->info_.id;
        folder_ = client_.root() + project::uuidText(projectId_) + ".project/";
        for (const project::Device& device : created->devices) {
            const std::string file = project::uuidText(device.id) + ".devdata";
            ASSERT_TRUE(pumpUntil([&] {
                const std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(folder_ + file);
                return sim_->hasFile(remotePath(file)) &&
                       sim_->fileContent(remotePath(file)) == std::string(bytes.begin(), bytes.end());
            }));
        }
        created.reset();
        std::unique_ptr<project::Project> opened =
            client_.projects->openProject(*client_.find(projectId_), "secret", nullptr);
        ASSERT_NE(opened, nullptr);
        camera_ = opened->devices[0].id;
        cameraFile_ = project::uuidText(camera_) + ".devdata";
        ASSERT_TRUE(pumpUntil([&] { return cameraRecord().state == FSS_Synced; }));

        client_.store().pauseSync();
        project::Device cloud = opened->devices[0];
        project::copyText(cloud.name, cloudName);
        ASSERT_TRUE(opened->saveDevice(cloud, 1));
        const std::vector<std::uint8_t> cloudBytes = testing_support::fendra::readFile(folder_ + cameraFile_);
        sim_->putFile(remotePath(cameraFile_), std::string(cloudBytes.begin(), cloudBytes.end()));
        project::copyText(opened->devices[0].name, localName);
        ASSERT_TRUE(opened->saveDevice(opened->devices[0], 1));

        AppServices services = client_.env.services();
        services.mainQueue = world_.queue;
        services.timedQueue = world_.timed;
        services.discovery = world_.discovery;
        workspace_ = std::make_shared<ProjectWorkspaceController>(opened, false, services, client_.errors);
        // The cloud status reads the project's state from the manager the root hands in.
        workspace_->cloudContext.projects = client_.projects.get();
        workspace_->showInView(*root, nullptr);
        workspace_->getView()->setSize(rootSize());
        root->updateLayout(false);
        client_.store().resumeSync();
        ASSERT_TRUE(pumpUntil([&] { return client_.errors->hasItemErrorWithCode(projectId_, camera_, 15); }));
    }

    // The user's way from the camera's indicator to the conflict dialog: the indicator of the camera's row,
    // which the row shows as the error glyph once the conflict is known, the list of its errors, the
    // conflict's "Repair".
    std::shared_ptr<CloudFileConflictDialog> openConflictDialog(const char16_t* localName) {
        const std::u16string name = localName;
        FileSyncStatusView* indicator = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            DeviceDataCell* row = testing_support::fendra::findView<DeviceDataCell>(
                *workspace_->getDeviceList()->getView(), testing_support::fendra::HiddenViews::Skipped,
                [&](DeviceDataCell& candidate) { return findShownLabel(candidate, name) != nullptr; });
            indicator = row != nullptr ? row->getSyncIndicator() : nullptr;
            return indicator != nullptr && !indicator->isHidden() && indicator->isTappable();
        })) << "the camera's row shows the error glyph ("
            << describeCamera() << ")";
        if (indicator == nullptr) {
            return nullptr;
        }
        indicator->onTap(indicator, ui::UIEvent{});
        EXPECT_TRUE(pumpUntil([&] { return workspace_->getCloudErrorDialog() != nullptr; }))
            << "the camera's indicator opens its cloud errors (" << describeCamera() << ")";
        ui::UIButton* repair = findButton(*manager->getModalLayer(), u"Repair");
        EXPECT_NE(repair, nullptr) << "the list offers the conflict's action";
        if (repair == nullptr) {
            return nullptr;
        }
        repair->onClicked(repair, ui::UIEvent{});
        EXPECT_TRUE(pumpUntil([&] { return workspace_->getFileConflictDialog() != nullptr; }));
        return workspace_->getFileConflictDialog();
    }

    std::string describeCamera() {
        std::string text;
        if (model::DeviceData* device = workspace_->getModel().findDeviceById(camera_)) {
            text += "sync " + std::to_string(device->getSyncState()) + " attention " +
                    std::to_string(device->hasStateFlags(model::SF_SyncAttention));
        }
        for (const project::RemoteFileActionDesc& desc :
             workspace_->getModel().getProject().remoteFileActions) {
            text += " action " + std::to_string(static_cast<int>(desc.action));
        }
        for (const CloudErrorEntry& error : client_.errors->getErrors()) {
            text += " error " + std::to_string(error.code) + " cat " + std::to_string(error.category);
        }
        text += " record " + std::to_string(cameraRecord().state) + " first visible row " +
                std::to_string(workspace_->getDeviceList()->getTableView()->firstVisibleRow());
        return text;
    }

    // Picks a side in the dialog's options, confirming the warning about a finished camera when it comes.
    void choose(CloudFileConflictDialog& dialog, bool keepLocal) {
        dialog.showOptions();
        ASSERT_TRUE(pumpUntil([&] { return dialog.getOptions() != nullptr; }));
        ui::UIButton* option = keepLocal
                                   ? static_cast<ui::UIButton*>(dialog.getOptions()->getLocalButton().get())
                                   : static_cast<ui::UIButton*>(dialog.getOptions()->getCloudButton().get());
        option->onClicked(option, ui::UIEvent{});
        // The warning's OK has the title of the dialog's own OK, which would only open the options again:
        // the confirmation is looked for in the warning alone.
        if (const std::shared_ptr<ui::UIDialog> warning = dialog.getWarning()) {
            ASSERT_TRUE(
                pumpUntil([&] { return findButton(*warning->getView(), u"Resolve conflict") != nullptr; }));
            ui::UIButton* confirm = findButton(*warning->getView(), u"Resolve conflict");
            confirm->onClicked(confirm, ui::UIEvent{});
        }
        // Done once the model no longer waits for an answer about the camera.
        ASSERT_TRUE(pumpUntil([&] {
            for (const project::RemoteFileActionDesc& desc :
                 workspace_->getModel().getProject().remoteFileActions) {
                if (desc.device.id == camera_ && desc.action == project::FRA_FileReplaced) {
                    return false;
                }
            }
            return true;
        })) << "the choice reaches the model: "
            << describeCamera();
    }

    testing_support::fendra::ModelServices world_;
    testing_support::fendra::DropboxStoreClient client_;
    testing_support::TempFolder certificates_;
    testing_support::TestCertificate authority_;
    testing_support::TestCertificate leaf_;
    sys::CertStore* store_ = nullptr;
    std::unique_ptr<dropboxsim::DropboxSim> sim_;
    std::shared_ptr<ProjectWorkspaceController> workspace_;
    sys::uuid_t projectId_{};
    sys::uuid_t camera_{};
    std::string cameraFile_;
    std::string folder_;
};

// Keeping the cloud file: the camera's file here becomes Dropbox's, which stays as it was; the list shows
// the cloud name, and the conflict error is gone.
TEST_F(WorkspaceCloudConflictTest, TheCloudVersionChosenInTheConflictDialogReplacesTheLocalOne) {
    openProjectInConflict(u"Named in the cloud", u"Named here");
    const std::string cloud = sim_->fileContent(remotePath(cameraFile_));
    std::shared_ptr<CloudFileConflictDialog> dialog = openConflictDialog(u"Named here");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(findShownLabel(*manager->getModalLayer(), u"Named in the cloud"), nullptr);
    EXPECT_NE(findShownLabel(*manager->getModalLayer(), u"Named here"), nullptr);
    choose(*dialog, false);
    ASSERT_TRUE(pumpUntil([&] {
        const std::vector<std::uint8_t> local = testing_support::fendra::readFile(folder_ + cameraFile_);
        return std::string(local.begin(), local.end()) == cloud && cameraRecord().state == FSS_Synced;
    })) << describeCamera();
    EXPECT_EQ(sim_->fileContent(remotePath(cameraFile_)), cloud);
    EXPECT_FALSE(client_.errors->hasItemErrorWithCode(projectId_, camera_, 15));
    // The open project takes the cloud version of the camera in.
    EXPECT_TRUE(pumpUntil([&] {
        for (const project::Device& device : workspace_->getModel().getProject().devices) {
            if (device.id == camera_) {
                return std::u16string(device.name) == u"Named in the cloud";
            }
        }
        return false;
    }));
}

// Keeping the local file: it goes up over Dropbox's version and the camera is synchronised again.
TEST_F(WorkspaceCloudConflictTest, TheLocalVersionChosenInTheConflictDialogGoesUpToDropbox) {
    openProjectInConflict(u"Named in the cloud", u"Named here");
    const std::vector<std::uint8_t> local = testing_support::fendra::readFile(folder_ + cameraFile_);
    std::shared_ptr<CloudFileConflictDialog> dialog = openConflictDialog(u"Named here");
    ASSERT_NE(dialog, nullptr);
    choose(*dialog, true);
    ASSERT_TRUE(pumpUntil([&] {
        return sim_->fileContent(remotePath(cameraFile_)) == std::string(local.begin(), local.end()) &&
               cameraRecord().state == FSS_Synced;
    }));
    EXPECT_EQ(testing_support::fendra::readFile(folder_ + cameraFile_), local);
    EXPECT_FALSE(client_.errors->hasItemErrorWithCode(projectId_, camera_, 15));
}

// The same camera conflict picked in the project's cloud status (the header's "Cloud status"): its
// "Repair" shows both versions, and the choice settles the camera's file.
TEST_F(WorkspaceCloudConflictTest, TheCloudStatusRepairsACameraConflictThroughTheConflictDialog) {
    openProjectInConflict(u"Named in the cloud", u"Named here");
    // The project holds the cloud version once the model has been asked about the refused change.
    ASSERT_TRUE(pumpUntil([&] {
        return project::findRemoteFileActionByFileId(workspace_->getModel().getProject(), camera_,
                                                     project::FRA_FileReplaced) != nullptr;
    })) << describeCamera();
    std::shared_ptr<CloudProjectSettingsDialog> status = workspace_->showCloudStatus();
    ASSERT_NE(status, nullptr);
    ui::UIButton* showErrors = status->getSettingsPage()->getShowErrorsButton();
    ASSERT_NE(showErrors, nullptr);
    showErrors->onClicked(showErrors, ui::UIEvent{});
    ASSERT_TRUE(pumpUntil([&] { return findButton(*manager->getModalLayer(), u"Repair") != nullptr; }));
    ui::UIButton* repair = findButton(*manager->getModalLayer(), u"Repair");
    repair->onClicked(repair, ui::UIEvent{});
    ASSERT_TRUE(pumpUntil([&] { return workspace_->getFileConflictDialog() != nullptr; }))
        << "the conflict's repair shows both versions (" << describeCamera() << ")";
    status->dismiss();
    choose(*workspace_->getFileConflictDialog(), false);
    EXPECT_TRUE(pumpUntil([&] { return !client_.errors->hasItemErrorWithCode(projectId_, camera_, 15); }));
}

} // namespace
