#include "projectconfiguration/cloud_project_settings_view_controller.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/file_sync_status_view.h"
#include "model/project_model_host.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projects_manager.h"
#include "sys/shell.h"
#include "sys/uuid.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr std::uint8_t kCloudSettingsOwn = 1;
constexpr std::uint8_t kCloudSettingsOwnShared = 2;
constexpr std::uint8_t kCloudSettingsSharedWithMe = 3;
constexpr std::uint8_t kCloudSettingsSyncState = 2;
constexpr std::int32_t kCloudSettingsNotReachableCode = 11;
constexpr std::int32_t kCloudSettingsImportRefusedCode = 14;
// The user settings key that switches the share notice off.
constexpr sys::uuid_t kCloudSettingsShareNoticeKey{{0x414A4B4A4B76BCD5ull, 0x00485E2DE47F22A0ull}};

std::u16string cloudSettingsAscii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

} // namespace

CloudProjectSettingsViewController::CloudProjectSettingsViewController(
    project::Project& project, const CloudProjectSettingsContext& context)
    : project_(project), context_(context) {
    if (context_.errors == nullptr) {
        throw std::invalid_argument("errorMgr");
    }
    setTitle(ui::localized(ui::TextId::DropboxProjectSettings));
    if (context_.account != nullptr) {
        const std::int32_t state = context_.account->getState();
        signedIn_ = state == DAS_Connected || state == DAS_Authorized;
    }
}

CloudProjectSettingsViewController::~CloudProjectSettingsViewController() {
    unsubscribe();
}

const project::ProjectInfo* CloudProjectSettingsViewController::managerRecord() const {
    return context_.projects != nullptr ? context_.projects->findProject(project_.info_.id) : nullptr;
}

std::int32_t CloudProjectSettingsViewController::managerConnectorKind() const {
    const project::ProjectInfo* info = managerRecord();
    return info != nullptr ? project::getProjectStorageType(*info) : project::PST_None;
}

bool CloudProjectSettingsViewController::ownsProject() const {
    const project::ProjectInfo* info = managerRecord();
    const std::uint8_t share = info != nullptr ? info->shareState : project_.info_.shareState;
    return share == kCloudSettingsOwn || share == kCloudSettingsOwnShared;
}

std::shared_ptr<ui::UIView> CloudProjectSettingsViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    form_ = ui::makeSharedView<ui::UIFormView>("cloudp1-D#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({32, 16, 32, 16});
    root->addChild(form_);

    form_->addSectionTitle(ui::localized(ui::TextId::Sharing));
    switch_ = ui::makeSharedView<CloudSyncToggleButton>("cloudp0-9#CloudSyncToggleButton", math::vec2{0, 0},
                                                        UISize{100, 48},
                                                        ui::localized(ui::TextId::DropboxSynchronization));
    switch_->getCheckbox()->setChecked(managerConnectorKind() == project::PST_Dropbox, false);
    const project::ProjectInfo* info = managerRecord();
    const std::uint8_t shareState = info != nullptr ? info->shareState : project_.info_.shareState;
    switch_->getCheckbox()->setEnabled(
        shareState != kCloudSettingsSharedWithMe &&
        !context_.errors->hasProjectErrorWithCode(project_.info_.id, kCloudSettingsImportRefusedCode));
    switch_->onChange = [this](ui::UICheckbox* checkbox, FileSyncStatusView*) {
        switchChanged(checkbox->isChecked());
    };
    switch_->onStatusTap = [this] {
        if (onPageEvent) {
            onPageEvent(kShowErrors);
        }
    };
    form_->addView(switch_, {0, 0, 0, 8});
    form_->addLabel(ui::localized(ui::TextId::WhenSynchronizationShareProject), 0);
    shareButton_ = form_->addButton(ui::localized(ui::TextId::InviteYourAssociates));
    shareButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { share(); };
    char uuid[40] = {};
    sys::formatUUID(uuid, project_.info_.id, 0);
    std::u16string identifier =
        ui::formatLocalizedString(ui::TextId::TheIdentifierForThisProjectIs, cloudSettingsAscii(uuid));
    identifier.resize(std::min<std::size_t>(identifier.size(), 255));
    std::shared_ptr<ui::UILabel> identifierLabel = form_->addLabel(identifier.c_str(), 1);
    identifierLabel->setTextAlignment(ui::kTextAlignCenter);

    form_->addSectionTitle(ui::localized(ui::TextId::State));
    const auto stateRow = [this](ui::TextId title, std::shared_ptr<ui::UILabel>& value, const char16_t* text,
                                 const char* id) {
        form_->beginRowComposition(0);
        form_->addLabel(ui::localized(title), 1);
        value = form_->addLabel(text, 1);
        value->setIdentifier(id);
        value->setVerticalAlignment(ui::kTextAlignCenter);
        form_->endRowComposition();
    };
    stateRow(ui::TextId::SynchronizedFiles, progressLabel_, u"0 / 0", "cloudp1-F#UILabel");
    stateRow(ui::TextId::ErrorsLabel, errorsLabel_, ui::localized(ui::TextId::NoErrors), "cloudp1-G#UILabel");

    errorsGroup_ = form_->pushGroup();
    showErrorsButton_ = form_->addButton(ui::localized(ui::TextId::ShowErrors));
    showErrorsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onPageEvent) {
            onPageEvent(kShowErrors);
        }
    };
    form_->popGroup();

    form_->addSectionTitle(ui::localized(ui::TextId::Options));
    form_->addLabel(ui::localized(ui::TextId::CaseSynchronizationStuckRe), 0);
    redownloadButton_ = form_->addButton(ui::localized(ui::TextId::DeleteLocalVersionDownloadAgain));
    ui::UIStyle::applyActionButtonStyle(redownloadButton_.get(), 1, nullptr);
    redownloadButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { requestRedownload(); };
    switch_->getStatusView()->setHidden(true);
    return root;
}

void CloudProjectSettingsViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (redownloadButton_ && redownloadButton_->getContentBounds().width() > size.width - 46 &&
        redownloadButton_->getSize().height < 40) {
        redownloadButton_->setSize({redownloadButton_->getSize().width, 40});
    }
}

bool CloudProjectSettingsViewController::isShowErrorsVisible() const {
    return form_ && form_->isGroupVisible(errorsGroup_);
}

bool CloudProjectSettingsViewController::hasBlockingErrors() const {
    if (context_.errors->hasSyncBlockingErrors(sys::uuid_t{})) {
        return true;
    }
    const sys::uuid_t& id = project_.info_.id;
    const std::int32_t count = context_.errors->countProjectErrors(id);
    if (count > 1) {
        return true;
    }
    return count == 1 && !context_.errors->hasProjectErrorWithCode(id, kCloudSettingsImportRefusedCode);
}

void CloudProjectSettingsViewController::updateErrorsRow() {
    const bool blocking = hasBlockingErrors();
    form_->setGroupVisible(errorsGroup_, blocking, true);
    // The text font has no status glyph; the colour tells the state.
    errorsLabel_->setText(ui::localized(blocking ? ui::TextId::ErrorsCloudSettings : ui::TextId::NoErrors));
    errorsLabel_->setTextColor(ui::UIStyle::getCorporateColor(blocking ? 0 : 6));
}

void CloudProjectSettingsViewController::updateProgress(const project::ProjectInfo& info) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d / %d", static_cast<int>(info.syncItemCount) - info.syncPendingCount,
                  static_cast<int>(info.syncItemCount));
    progressLabel_->setText(cloudSettingsAscii(text).c_str());
}

void CloudProjectSettingsViewController::setButtonsEnabled(bool share, bool redownload) {
    shareButton_->setEnabled(share);
    redownloadButton_->setEnabled(redownload);
}

void CloudProjectSettingsViewController::setChecked(bool checked) {
    switch_->getCheckbox()->setChecked(checked, false);
}

void CloudProjectSettingsViewController::viewWillAppear(ui::UIViewController* replaced,
                                                        ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (!listening_) {
        listening_ = true;
        if (context_.notifications != nullptr) {
            context_.notifications->addObserver(this, NID_CloudProjectStateChanged, &onProjectChanged);
            context_.notifications->addObserver(this, NID_CloudJobStatus, &onFileSynced);
            context_.notifications->addObserver(this, NID_CloudProjectRefreshed, &onProjectLeftCloud);
        }
        if (context_.account != nullptr) {
            context_.account->addListener(&accountListener, this);
        }
        context_.errors->addListener(&errorListener, this);
    }
    const project::ProjectInfo* info = managerRecord();
    FileSyncStatusView& status = *switch_->getStatusView();
    if (info != nullptr && project::getProjectStorageType(*info) == project::PST_Dropbox) {
        if (static_cast<std::int64_t>(info->syncItemCount) - info->syncPendingCount > 2) {
            projectFileSynced_ = databaseSynced_ = true;
        }
        setButtonsEnabled(false, true);
        if (ownsProject()) {
            shareButton_->setEnabled(true);
            if (hasBlockingErrors()) {
                status.setState(FileSyncStatusView::kError);
                status.setHidden(false);
                setButtonsEnabled(false, false);
            } else {
                status.setState(FileSyncStatusView::kSynchronised);
                if (context_.notifications != nullptr) {
                    context_.notifications->postNotification(NID_CloudSyncRequested,
                                                             const_cast<project::ProjectInfo*>(info));
                }
            }
        }
        updateProgress(*info);
        updateErrorsRow();
        return;
    }
    updateProgress(info != nullptr ? *info : project_.info_);
    updateErrorsRow();
    setButtonsEnabled(false, false);
}

void CloudProjectSettingsViewController::viewWillDisappear(ui::UIViewController* replacing) {
    unsubscribe();
    UIViewController::viewWillDisappear(replacing);
}

void CloudProjectSettingsViewController::unsubscribe() {
    if (!listening_) {
        return;
    }
    listening_ = false;
    if (context_.notifications != nullptr) {
        context_.notifications->removeObserver(this);
    }
    if (context_.account != nullptr) {
        context_.account->removeListener(&accountListener, this);
    }
    context_.errors->removeListener(&errorListener, this);
}

void CloudProjectSettingsViewController::onProjectChanged(void* observer, void* data) {
    auto* self = static_cast<CloudProjectSettingsViewController*>(observer);
    const auto* info = static_cast<const project::ProjectInfo*>(data);
    if (info != nullptr && info->id == self->project_.info_.id) {
        self->updateProgress(*info);
    }
}

void CloudProjectSettingsViewController::onFileSynced(void* observer, void* data) {
    auto* self = static_cast<CloudProjectSettingsViewController*>(observer);
    const auto* name = static_cast<const SyncFileName*>(data);
    if (name == nullptr) {
        return;
    }
    if (name->fileType == 1) {
        self->projectFileSynced_ = true;
    } else if (name->fileType == 5) {
        self->databaseSynced_ = true;
    }
    if (self->isSynchronised()) {
        self->setChecked(true);
        self->switch_->getCheckbox()->setEnabled(true);
        self->switch_->getStatusView()->setHidden(true);
        self->shareButton_->setEnabled(self->ownsProject());
        self->redownloadButton_->setEnabled(true);
    }
}

void CloudProjectSettingsViewController::onProjectLeftCloud(void* observer, void* data) {
    auto* self = static_cast<CloudProjectSettingsViewController*>(observer);
    const auto* info = static_cast<const project::ProjectInfo*>(data);
    if (info == nullptr || !(info->id == self->project_.info_.id)) {
        return;
    }
    self->switch_->getStatusView()->setHidden(true);
    self->projectFileSynced_ = self->databaseSynced_ = false;
    self->switch_->getCheckbox()->setEnabled(true);
    self->setButtonsEnabled(false, false);
    self->updateProgress(*info);
}

void CloudProjectSettingsViewController::accountListener(void* userData, const DropboxAccountEvent* event) {
    auto* self = static_cast<CloudProjectSettingsViewController*>(userData);
    if (event == nullptr || event->kind != 0) {
        return;
    }
    if (event->state == DAS_Connected) {
        self->signedIn_ = true;
    } else if (event->state == DAS_Disconnected) {
        self->signedIn_ = false;
    }
}

void CloudProjectSettingsViewController::errorListener(void* userData, const CloudErrorEvent* event) {
    if (event != nullptr && (event->kind == CEK_ErrorAdded || event->kind == CEK_ErrorRemoved)) {
        static_cast<CloudProjectSettingsViewController*>(userData)->onErrorsChanged(event->kind ==
                                                                                    CEK_ErrorRemoved);
    }
}

void CloudProjectSettingsViewController::onErrorsChanged(bool removed) {
    FileSyncStatusView& status = *switch_->getStatusView();
    if (hasBlockingErrors()) {
        status.setState(FileSyncStatusView::kError);
        status.setHidden(false);
        setButtonsEnabled(false, false);
    } else if (project_.info_.storageType == project::PST_Dropbox && !isSynchronised()) {
        status.setState(FileSyncStatusView::kBusy);
        status.setHidden(false);
        setButtonsEnabled(false, false);
    } else {
        status.setState(FileSyncStatusView::kSynchronised);
        status.setHidden(true);
        setButtonsEnabled(ownsProject(), true);
    }
    updateErrorsRow();
    if (removed && project::getProjectStorageType(project_.info_) == project::PST_FileSystem &&
        managerConnectorKind() == project::PST_Dropbox) {
        project_.info_.storageType = project::PST_Dropbox;
        project_.info_.shareState = kCloudSettingsOwn;
        if (context_.projects != nullptr) {
            context_.projects->saveProject(project_, 0);
        }
        setChecked(true);
        switch_->getCheckbox()->setEnabled(true);
    }
}

void CloudProjectSettingsViewController::showAlert(std::shared_ptr<ui::UIDialog> alert) {
    alert_ = std::move(alert);
    alert_->show(false);
}

void CloudProjectSettingsViewController::switchChanged(bool on) {
    FileSyncStatusView& status = *switch_->getStatusView();
    if (on) {
        if (!signedIn_) {
            setChecked(false);
            if (context_.openAccountSettings) {
                context_.openAccountSettings();
            }
            return;
        }
        status.setHidden(false);
        status.setState(FileSyncStatusView::kBusy);
        if (hasBlockingErrors()) {
            status.setState(FileSyncStatusView::kError);
            setButtonsEnabled(false, false);
        }
        switch_->getCheckbox()->setEnabled(false);
        project_.info_.storageType = project::PST_Dropbox;
        project_.info_.shareState = kCloudSettingsOwn;
        if (context_.projects != nullptr) {
            context_.projects->saveProject(project_, 0);
        }
        if (onPageEvent) {
            onPageEvent(kSwitched);
        }
        return;
    }
    if (project::getProjectStorageType(project_.info_) != project::PST_Dropbox) {
        // Only a request so far: withdrawn without saving.
        project_.info_.storageType = project::PST_FileSystem;
        project_.info_.shareState = 0;
        return;
    }
    const project::ProjectInfo* info = managerRecord();
    ui::TextId message = ui::TextId::ProjectSynchronizedDropboxIfDisableSynchronization;
    std::uint32_t buttons = ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel;
    if (context_.errors->hasErrorWithCode(kCloudSettingsNotReachableCode)) {
        message = ui::TextId::DropboxCurrentlyNotReachableDeactivateSynchronization;
        buttons = ui::UIDialog::kButtonCancel;
    } else if (info != nullptr && info->syncStatus == kCloudSettingsSyncState) {
        message = ui::TextId::ProjectCurrentlySynchronizingSynchronizationDisabled;
        buttons = ui::UIDialog::kButtonCancel;
    }
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::DeleteProject), ui::localized(message), buttons,
        ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    if ((buttons & ui::UIDialog::kButtonOk) != 0) {
        alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Ok));
    }
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    alert->cancelHandler = [self](ui::UIDialog*, const ui::UIEvent&) {
        if (auto page = std::static_pointer_cast<CloudProjectSettingsViewController>(self.lock())) {
            page->setChecked(true);
        }
    };
    alert->okHandler = [self](ui::UIDialog* owner, const ui::UIEvent&) {
        owner->dismiss();
        auto page = std::static_pointer_cast<CloudProjectSettingsViewController>(self.lock());
        if (!page) {
            return;
        }
        page->switch_->getCheckbox()->setEnabled(false);
        page->project_.info_.storageType = project::PST_FileSystem;
        page->project_.info_.shareState = 0;
        page->switch_->getStatusView()->setState(FileSyncStatusView::kBusy);
        page->switch_->getStatusView()->setHidden(false);
        page->setButtonsEnabled(false, false);
        if (page->context_.projects != nullptr) {
            page->context_.projects->saveProject(page->project_, 0);
        }
        if (page->onPageEvent) {
            page->onPageEvent(kSwitched);
        }
    };
    showAlert(alert);
}

void CloudProjectSettingsViewController::requestRedownload() {
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::LocalDataProjectDeletedDataNot),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Continue));
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    alert->okHandler = [self](ui::UIDialog* owner, const ui::UIEvent&) {
        owner->dismiss();
        auto page = std::static_pointer_cast<CloudProjectSettingsViewController>(self.lock());
        if (!page) {
            return;
        }
        page->context_.errors->removeProjectErrors(page->project_.info_.id);
        if (page->onPageEvent) {
            page->onPageEvent(kRedownload);
        }
    };
    showAlert(alert);
}

void CloudProjectSettingsViewController::share() {
    // The project's folder on the Dropbox web site.
    const std::string& folder = project_.info_.projectDirectoryPathAbs;
    std::string name = folder;
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const std::string address = context_.webBaseURL + "home/VarnethKelvara/ProjectData/" + name + "/";
    const auto open = [this, address] {
        if (context_.openWebPage) {
            context_.openWebPage(address);
        } else {
            (void)sys::shellOpen(address.c_str());
        }
    };
    if (context_.settings != nullptr && context_.settings->hasKey(kCloudSettingsShareNoticeKey)) {
        open();
        return;
    }
    auto notice = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Hint), ui::localized(ui::TextId::RedirectedDropboxWebPageProject),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxDoNotShowAgain);
    model::IUserSettings* settings = context_.settings;
    notice->decisionHandler = [settings](ui::UIDialog*, int button) {
        if (button == ui::UIDialog::DDB_OK && settings != nullptr) {
            settings->storeKey(kCloudSettingsShareNoticeKey);
        }
    };
    notice->okHandler = [open](ui::UIDialog* owner, const ui::UIEvent&) {
        owner->dismiss();
        open();
    };
    showAlert(notice);
}
