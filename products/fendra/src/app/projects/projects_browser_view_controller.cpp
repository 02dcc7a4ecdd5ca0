#include "projects/projects_browser_view_controller.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "common/modalworkflowbasedialog.h"
#include "common/user_settings.h"
#include "common/window_close_button.h"
#include "projects/damaged_file_message.h"
#include "projects/import_project_dialog.h"
#include "projects/password_dialog.h"
#include "projects/project_cell.h"
#include "projects/project_password.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/drag_and_drop.h"
#include "ui/drop_down_list.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/popover_controller.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/view_manager.h"
#include "ui/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kBrowserBandTop = 120;
constexpr float kBrowserButtonHeight = 48;
constexpr float kBrowserButtonPadding = 20;
constexpr std::uint8_t kBrowserShareUnavailable = 3;
constexpr std::int32_t kBrowserNewerVersion = 4;

const ui::UIWindowMetrics& browserMetrics() {
    static const ui::UIWindowMetrics fallback;
    ui::UIViewManager* manager = ui::getUIViewManager();
    const ui::UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr;
    return window != nullptr ? *window->getMetrics() : fallback;
}

ui::UINavigationController* browserRootNavigation() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? dynamic_cast<ui::UINavigationController*>(manager->getRootViewController())
                              : nullptr;
}

void browserTextOnlyLook(ui::UIButton& button) {
    ui::UIStyle::applyActionButtonStyle(&button, static_cast<std::int32_t>(ui::UIActionButtonKind::TextOnly),
                                        nullptr);
    button.setTextColor({0, 0, 0, 1}, 1);
}

void browserNotify(const std::u16string& text) {
    ui::UIViewManager* manager = ui::getUIViewManager();
    if (ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr) {
        center->showNotification(text.c_str(), 2, -1);
    }
}

bool browserCanEdit(const project::ProjectInfo& info) {
    return info.shareState != kBrowserShareUnavailable &&
           !(info.storageType == project::PST_Dropbox && info.loadStatus == kBrowserNewerVersion);
}

} // namespace

ProjectsBrowserViewController::ProjectsBrowserViewController(const ProjectScreenContext& context)
    : context_(context) {
    if (context_.projects != nullptr &&
        context_.projects->addListener(&ProjectsBrowserViewController::onProjectsEvent, this)) {
        listening_ = context_.projects->watchAlive();
    }
}

ProjectsBrowserViewController::~ProjectsBrowserViewController() {
    if (listening_) {
        context_.projects->removeListener(&ProjectsBrowserViewController::onProjectsEvent, this);
    }
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> ProjectsBrowserViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    const UISize size = root->getSize();
    root->setBackgroundColor({1, 1, 1, 1});
    const UIColor grey = ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGray);

    root->setDropHandler([this](void* data) { return acceptDrop(data); });
    contentView_ = ui::makeSharedUIView("prjbrw48-1#UIView", {0, kBrowserBandTop},
                                        {size.width, size.height - kBrowserBandTop});
    contentView_->setBackgroundColor(ui::shadeColor(grey, 0));
    contentView_->setBorder(grey, 4, 1);
    root->addChild(contentView_);

    navigationBar_ = ui::makeSharedView<ui::UINavigationBar>("prjbrw48-2#UINavigationBar", math::vec2{0, 0},
                                                             UISize{size.width, 60}, nullptr);
    navigationBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    navigationBar_->setBackgroundColor({1, 1, 1, 1});
    navigationBar_->setComponents(
        ui::UINavigationBar::Components::BackButton | ui::UINavigationBar::Components::Title |
        (browserMetrics().layoutMode == 1 ? ui::UINavigationBar::Components::BottomStrip : 0));
    navigationBar_->setBackButtonAlwaysVisible(true);
    navigationBar_->setTitle(ui::localized(ui::TextId::Projects));
    navigationBar_->configureBackButton([](ui::UIButton* back) {
        back->setBackgroundColor({1, 1, 1, 1}, 63);
        back->setTextColor({0, 0, 0, 1}, 63);
        back->setTextColor({0x39 / 255.0f, 0xC0 / 255.0f, 1, 1}, 2);
    });
    navigationBar_->onBackPressed = [this](ui::UINavigationBar*) {
        ui::UINavigationController* navigation = browserRootNavigation();
        if (navigation != nullptr && navigation->getTopViewController() == this) {
            navigation->popViewController(1);
        }
    };
    root->addChild(navigationBar_);

    hintLabel_ =
        ui::makeSharedView<ui::UILabel>("prjbrw48-3#UILabel", math::vec2{0, 0}, UISize{size.width, 20},
                                        ui::localized(ui::TextId::SelectAProjectOrCreateANewOne));
    hintLabel_->setTextColor({0, 0, 0, 1});
    hintLabel_->setMultiline(true);
    contentView_->addChild(hintLabel_);

    cloudButton_ = ui::makeSharedView<ui::UIIconButton>(
        "prjbrw48-4#UIIconButton", u"\uE0F2", 12, ui::localized(ui::TextId::Cloud), math::vec2{0, 0},
        UISize{100, kBrowserButtonHeight}, ui::UIIconButton::kIconLeft);
    browserTextOnlyLook(*cloudButton_);
    // As wide as its glyph and title need in the language shown (at least the usual 100 units).
    const UIRect cloudContent = cloudButton_->getContentBounds();
    cloudButton_->setSize({std::max(100.0f, std::ceil(cloudContent.width())), kBrowserButtonHeight});
    cloudButton_->setHidden(!context_.openCloudSettings);
    cloudButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (context_.openCloudSettings) {
            context_.openCloudSettings();
        }
    };
    root->addChild(cloudButton_);

    editButton_ =
        ui::makeSharedView<ui::UIIconButton>("prjbrw48-5#UIIconButton", u"\uE152", 12, u"", math::vec2{0, 0},
                                             UISize{48, 48}, ui::UIIconButton::kIconLeft);
    browserTextOnlyLook(*editButton_);
    editButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        setEditing(!tableView_->isEditing());
    };
    root->addChild(editButton_);

    sortList_ =
        ui::makeSharedView<ui::UIDropDownList>("prjbrw48-6#UIDropDownList", math::vec2{0, 0}, UISize{92, 48});
    sortList_->setTitle(u"", 0);
    const UIColor sortColor{0x7A / 255.0f, 0x7F / 255.0f, 0x88 / 255.0f, 1};
    sortList_->setFlyoutColor(sortColor);
    sortList_->setTextColor(sortColor);
    for (const int tag : {0, 1}) {
        auto item =
            ui::makeSharedView<ui::UILabel>("prjbrw48-7#UILabel", math::vec2{0, 0}, UISize{100, 48},
                                            ui::localized(tag == 0 ? ui::TextId::AToZ : ui::TextId::ZToA));
        item->setViewTag(tag);
        sortList_->insertItem(item, -1);
    }
    root->addChild(sortList_);
    const std::int32_t order = storedSortOrder();
    if (context_.projects != nullptr) {
        context_.projects->setSortOrder(order);
    }
    sortList_->selectIndex(order);
    if (auto* label = dynamic_cast<ui::UILabel*>(sortList_->getSelectedItem().get())) {
        label->setText(ui::localized(order == 0 ? ui::TextId::AZ : ui::TextId::ZA));
    }
    // Set after the initial selection, which sorts without telling.
    sortList_->onSelectionChanged = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            sortProjects(item->getViewTag());
        }
    };

    tableView_ =
        ui::makeSharedView<ui::UITableView>("prjbrw48-8#UITableView", math::vec2{0, 0}, UISize{0, 0});
    tableView_->setBackgroundColor({0, 0, 0, 0});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    contentView_->addChild(tableView_);
    tableView_->reloadData();

    createButton_ = ui::makeSharedView<ui::UIButton>("prjbrw48-9#UIButton", math::vec2{0, 0},
                                                     UISize{100, kBrowserButtonHeight},
                                                     ui::localized(ui::TextId::CreateNew));
    ui::UIStyle::applyActionButtonStyle(createButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::Filled), nullptr);
    const UIRect content = createButton_->getContentBounds();
    createButton_->setSize(
        {std::max(100.0f, content.width() + 2 * kBrowserButtonPadding), kBrowserButtonHeight});
    createButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        setEditing(false);
        addProject();
    };
    contentView_->addChild(createButton_);

    importButton_ = ui::makeSharedView<ui::UIButton>("prjbrw48-10#UIButton", math::vec2{0, 0}, UISize{0, 0},
                                                     ui::localized(ui::TextId::ImportBrowser));
    ui::UIStyle::applyActionButtonStyle(importButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::Outlined), nullptr);
    importButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        setEditing(false);
        chooseImportFile();
    };
    contentView_->addChild(importButton_);
    updateControls();
    return root;
}

std::int32_t ProjectsBrowserViewController::storedSortOrder() const {
    const std::uint8_t stored =
        context_.userSettings != nullptr ? context_.userSettings->getFolderSettings().projectSortOrder : 0;
    return stored >= 2 ? 0 : stored;
}

void ProjectsBrowserViewController::sortProjects(std::int32_t order) {
    if (context_.projects != nullptr) {
        context_.projects->setSortOrder(order);
    }
    if (context_.userSettings != nullptr) {
        context_.userSettings->getFolderSettings().projectSortOrder = static_cast<std::uint8_t>(order);
        context_.userSettings->save();
    }
    if (auto* label = dynamic_cast<ui::UILabel*>(sortList_->getSelectedItem().get())) {
        label->setText(ui::localized(order == 0 ? ui::TextId::AZ : ui::TextId::ZA));
    }
}

void ProjectsBrowserViewController::viewWillAppear(ui::UIViewController* replaced,
                                                   ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    dialogPopoverOptions_.contentSize = UISize{500, 710};
    dialogPopoverOptions_.backgroundColor = UIColor{0, 0, 0, 0};
    dialogPopoverOptions_.modal = true;
    dialogPopoverOptions_.permittedArrows = ui::Arrow::None;
    if (tableView_) {
        tableView_->reloadData();
    }
    updateControls();
    if (auto* import = dynamic_cast<ImportTransitionData*>(transitionData)) {
        showImportDialog(*import);
    }
    if (navigationBar_) {
        placeWindowCloseButton(ui::getUIViewManager(), *navigationBar_);
    }
    if (std::shared_ptr<ui::UIView> view = isViewLoaded() ? getView() : nullptr) {
        view->setNeedsLayout(false);
    }
}

void ProjectsBrowserViewController::viewWillDisappear(ui::UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
}

void ProjectsBrowserViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!tableView_) {
        return;
    }
    const ui::UIWindowMetrics& metrics = browserMetrics();
    const float margin = metrics.horizontalMargin;
    const float bottom = margin;
    const UISize bar = navigationBar_->setBarHeight(UISize{size.width, metrics.barHeight});
    const float top = bar.height;
    const float band = metrics.barHeight;
    contentView_->setPosition({0, top + band});
    contentView_->setSize({size.width, std::max(0.0f, size.height - top - band)});
    const float contentHeight = contentView_->getSize().height;
    const bool compact = metrics.sizeClass == 0;
    navigationBar_->setTitleStyle({{0, 0, 0, 1}, 1, compact ? 20.0f : 32.0f});

    const UISize create = createButton_->getSize();
    importButton_->setSize(create);
    const bool stacked = size.width - 30 < 2 * create.width + 16;
    const float stackLoss = stacked ? create.height + 10 : 0;
    if (!compact) {
        const float column = std::min(size.width - 2 * margin, metrics.sizeClass == 1 ? 800.0f : 1200.0f);
        const float left = (size.width - column) / 2;
        const UIRect hint = hintLabel_->measureContent(true, column);
        hintLabel_->setSize({column, hint.height()});
        const float room = contentHeight - bottom - create.height - hint.height() - 60 - stackLoss;
        const float rows = static_cast<float>(numberOfRowsInSection(0)) * ProjectCell::kRowHeight;
        const float tableHeight = std::max(0.0f, std::min(room, rows));
        const float tableTop = (contentHeight - bottom - create.height - 40 - tableHeight - stackLoss) / 2 +
                               40 - (room - tableHeight) * 0.2f;
        tableView_->setPosition({left, tableTop});
        tableView_->setSize({column, tableHeight});
        hintLabel_->setPosition({left, tableTop - 20 - hint.height()});
        createButton_->setPosition({left + column - create.width, contentHeight - create.height - bottom});
    } else {
        const UIRect hint = hintLabel_->measureContent(true, size.width - 2 * margin);
        hintLabel_->setSize({size.width - 2 * margin, hint.height()});
        hintLabel_->setPosition({margin, 10});
        tableView_->setPosition({margin, hint.height() + 30});
        tableView_->setSize({size.width - 2 * margin, std::max(0.0f, contentHeight - (hint.height() + 30) -
                                                                         48 - bottom - 16 - stackLoss)});
        createButton_->setPosition(
            {size.width - create.width - margin, contentHeight - create.height - bottom});
    }
    const math::vec2 createAt = createButton_->getPosition();
    importButton_->setPosition(stacked ? math::vec2{createAt.x, createAt.y - create.height - 10}
                                       : math::vec2{createAt.x - create.width - 16, createAt.y});

    const UISize cloud = cloudButton_->getSize();
    cloudButton_->setPosition({size.width - margin - cloud.width, top + (band - cloud.height) / 2});
    const float cloudWidth = cloudButton_->isHidden() ? 0 : cloud.width + 16;
    editButton_->setSize({32, 32});
    editButton_->setPosition({size.width - margin - cloudWidth - 32, top + (band - 32) / 2});
    sortList_->setSize({sortList_->getSize().width, band - 2});
    sortList_->setPosition({editButton_->getPosition().x - sortList_->getSize().width, top + 1});
}

// ---- table

int ProjectsBrowserViewController::numberOfRowsInSection(int) {
    return context_.projects != nullptr ? context_.projects->getProjectCount() : 0;
}

std::shared_ptr<ui::UITableViewCell> ProjectsBrowserViewController::createCell(int) {
    const float width = tableView_ ? std::max(tableView_->getSize().width, 1.0f) : 400.0f;
    return ui::makeSharedView<ProjectCell>("prjcel48-0#ProjectCell", width);
}

std::shared_ptr<ui::UITableViewCell> ProjectsBrowserViewController::cellForRow(ui::UITableView& table,
                                                                               int row, bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(ProjectCell::kReuseType);
    auto* projectCell = dynamic_cast<ProjectCell*>(cell.get());
    const project::ProjectInfo* info =
        context_.projects != nullptr ? context_.projects->getProjectAt(row) : nullptr;
    if (projectCell != nullptr && info != nullptr) {
        projectCell->show(*info, row);
    }
    return cell;
}

float ProjectsBrowserViewController::heightForRow(int) {
    return ProjectCell::kRowHeight;
}

ui::IUITableViewDelegate::RowMetrics ProjectsBrowserViewController::rowMetrics(int) {
    return {ProjectCell::kRowHeight, 0};
}

int ProjectsBrowserViewController::editingStyleForRow(int row) {
    const project::ProjectInfo* info =
        context_.projects != nullptr ? context_.projects->getProjectAt(row) : nullptr;
    return info != nullptr && browserCanEdit(*info) ? ui::kTableEditingStyleDelete
                                                    : ui::kTableEditingStyleNone;
}

void ProjectsBrowserViewController::didSelectRow(int row) {
    if (tableView_->isEditing()) {
        setEditing(false);
        tableView_->selectRow(row, true, false);
    }
    const project::ProjectInfo* info =
        context_.projects != nullptr ? context_.projects->getProjectAt(row) : nullptr;
    if (info != nullptr && info->loadStatus == 0 && info->syncStatus != 1 && info->syncStatus != 5) {
        openSelectedProject();
    }
}

void ProjectsBrowserViewController::commitEditingStyle(int, int row) {
    const project::ProjectInfo* info =
        context_.projects != nullptr ? context_.projects->getProjectAt(row) : nullptr;
    if (info != nullptr) {
        confirmDelete(*info);
    }
}

void ProjectsBrowserViewController::setEditing(bool editing) {
    if (!tableView_) {
        return;
    }
    tableView_->setEditing(editing, true, false);
    if (editing) {
        ui::UIStyle::applyActionButtonStyle(
            editButton_.get(), static_cast<std::int32_t>(ui::UIActionButtonKind::Filled), nullptr);
    } else {
        browserTextOnlyLook(*editButton_);
    }
}

// ---- change events

void ProjectsBrowserViewController::onProjectsEvent(void* userData, std::int32_t event, std::int32_t index,
                                                    std::uint8_t fromCloud) {
    static_cast<ProjectsBrowserViewController*>(userData)->handleProjectsEvent(event, index, fromCloud);
}

void ProjectsBrowserViewController::handleProjectsEvent(std::int32_t event, std::int32_t index,
                                                        std::uint8_t fromCloud) {
    if (!tableView_) {
        return;
    }
    const project::ProjectInfo* info = context_.projects->getProjectAt(index);
    switch (event) {
    case 0:
        tableView_->beginUpdates();
        break;
    case 1:
        tableView_->endUpdates();
        break;
    case PME_ProjectAdded:
        tableView_->insertRow(index, 2);
        if (fromCloud != 0 && info != nullptr) {
            browserNotify(
                ui::formatLocalizedString(ui::TextId::ProjectWasImportedFromYourCloud, info->label));
        }
        break;
    case PME_ProjectWillBeRemoved:
        if (fromCloud != 0 && info != nullptr) {
            browserNotify(ui::formatLocalizedString(ui::TextId::ProjectDeletedCloudClient, info->label));
        }
        break;
    case PME_ProjectChanged:
        tableView_->reloadRow(index, true);
        break;
    case PME_ProjectsAdded:
    case PME_ProjectRemoved:
    case PME_ProjectsRemoved:
    case PME_ListSorted:
        tableView_->reloadData();
        break;
    default:
        break;
    }
    updateControls();
}

void ProjectsBrowserViewController::updateControls() {
    if (!tableView_ || context_.projects == nullptr) {
        return;
    }
    int editable = 0;
    const std::int32_t count = context_.projects->getProjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const project::ProjectInfo* info = context_.projects->getProjectAt(i);
        editable += info != nullptr && info->shareState != kBrowserShareUnavailable ? 1 : 0;
    }
    editButton_->setHidden(editable == 0);
    sortList_->setHidden(count < 2);
    if (editable == 0 && tableView_->isEditing()) {
        tableView_->setEditing(false, false, false);
        browserTextOnlyLook(*editButton_);
    }
    if (std::shared_ptr<ui::UIView> view = isViewLoaded() ? getView() : nullptr) {
        view->setNeedsLayout(false);
    }
}

// ---- operations

void ProjectsBrowserViewController::openWorkspace(std::unique_ptr<project::Project> project,
                                                  bool openSettings) {
    if (project && context_.openWorkspace) {
        context_.openWorkspace(std::move(project), openSettings);
    }
}

void ProjectsBrowserViewController::openSelectedProject() {
    const int row = tableView_ ? tableView_->indexOfSelectedRow() : ui::kInvalidTableIndex;
    if (row == ui::kInvalidTableIndex || context_.projects == nullptr) {
        return;
    }
    tableView_->deselectRow(row, true, false);
    const project::ProjectInfo* listed = context_.projects->getProjectAt(row);
    if (listed == nullptr) {
        return;
    }
    const project::ProjectInfo info = *listed;
    sys::Keychain* keychain = context_.services != nullptr ? context_.services->keychain : nullptr;
    const std::u16string stored = loadProjectPassword(keychain, info.id);
    if (!stored.empty()) {
        char password[176]{};
        if (projectPasswordToUtf8(stored, password, sizeof password)) {
            std::unique_ptr<project::Project> project =
                context_.projects->openProject(info, password, nullptr);
            std::memset(password, 0, sizeof password);
            if (project) {
                openWorkspace(std::move(project), false);
                return;
            }
        }
    }
    askPassword(info);
}

void ProjectsBrowserViewController::askPassword(const project::ProjectInfo& info) {
    auto dialog = std::make_shared<PasswordDialog>();
    std::weak_ptr<PasswordDialog> weak = dialog;
    auto shared = std::make_shared<const project::ProjectInfo>(info);
    dialog->okHandler = [this, weak, shared](ui::UIDialog*, const ui::UIEvent&) {
        const project::ProjectInfo& info = *shared;
        std::shared_ptr<PasswordDialog> shown = weak.lock();
        if (!shown) {
            return;
        }
        const std::u16string entered = shown->getPassword();
        char password[176]{};
        char16_t hint[512]{};
        std::unique_ptr<project::Project> project;
        if (projectPasswordToUtf8(entered, password, sizeof password)) {
            project = context_.projects->openProject(info, password, hint);
        }
        std::memset(password, 0, sizeof password);
        if (!project) {
            const ProjectLoadFailure failure = context_.projects->lastOpenFailure();
            if (failure.kind == ProjectLoadFailure::kDamaged) {
                shown->showMessage(damagedProjectMessage(info.label).c_str(), 3);
                return;
            }
            if (hint[0] == 0) {
                shown->showMessage(ui::localized(ui::TextId::WrongPassword), 3);
            } else {
                const std::u16string text = std::u16string(ui::localized(ui::TextId::WrongPassword)) + u" " +
                                            ui::localized(ui::TextId::HintLabel) + u"\n" + hint;
                shown->showMessage(text.c_str(), 2);
            }
            return;
        }
        if (shown->isAutoSignInEnabled()) {
            sys::Keychain* keychain = context_.services != nullptr ? context_.services->keychain : nullptr;
            if (!storeProjectPassword(keychain, info.id, entered)) {
                browserNotify(ui::localized(ui::TextId::CurrentlyProjectPasswordNot));
            }
        }
        shown->dismiss();
        openWorkspace(std::move(project), false);
    };
    dialog->show(true);
}

void ProjectsBrowserViewController::addProject() {
    if (context_.projects == nullptr) {
        return;
    }
    if (context_.projects->getProjectCount() >= kProjectLimit) {
        const std::u16string message =
            ui::formatLocalizedString(ui::TextId::NumberProjectsLimitedAppAdd, u"40");
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::LimitReached), message.c_str(), ui::UIDialog::kButtonCancel,
            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
        alert->setButtonTitle(ui::UIDialog::DDB_Cancel, ui::localized(ui::TextId::Dismiss));
        alert->show(true);
        return;
    }
    auto dialog = std::make_shared<AddProjectDialog>();
    dialog->completionHandler = [this](AddProjectDialog& shown) {
        NewProjectData data;
        shown.getNewProjectData(data);
        if (ui::UIViewManager* manager = ui::getUIViewManager()) {
            manager->dismissModalViewController(true);
        }
        createProject(data);
        std::memset(data.password, 0, sizeof data.password);
    };
    presentDialog(dialog);
}

void ProjectsBrowserViewController::createProject(const NewProjectData& data) {
    if (context_.projects == nullptr) {
        return;
    }
    std::unique_ptr<project::Project> record = context_.projects->createProject(project::Project::kOrdinary);
    if (!record) {
        return;
    }
    const std::u16string password = data.password;
    if (!projectPasswordToUtf8(password, record->password, sizeof record->password)) {
        return;
    }
    // The key file is written with the project's first save.
    record->keyFileOutdated = 1;
    project::copyText(record->passwordHint, data.passwordHint);
    project::copyText(record->info_.label, data.name);
    if (!context_.projects->saveProject(*record, 0)) {
        return;
    }
    if (data.autoSignIn != 0 && !password.empty()) {
        sys::Keychain* keychain = context_.services != nullptr ? context_.services->keychain : nullptr;
        if (!storeProjectPassword(keychain, record->info_.id, password)) {
            browserNotify(ui::localized(ui::TextId::CurrentlyProjectPasswordNot));
        }
    }
    openWorkspace(std::move(record), true);
}

void ProjectsBrowserViewController::chooseImportFile() {
    if (context_.services == nullptr) {
        return;
    }
    auto picker = std::make_shared<app::UIFilePicker>(*context_.services);
    picker->onCompletion = [this](app::UIFilePicker&, const app::FilePickerResponse& response) {
        if (response.status == app::FilePickerResponse::kCancelled) {
            return;
        }
        const std::vector<std::string> paths = response.paths();
        if (!paths.empty()) {
            showImportDialog(ImportTransitionData(paths.front()));
        }
    };
    app::FilePickerRequest request;
    request.filters[0] = {"*.kelvx", "application/octet-stream", "com.varneth.tarsel.kelvara.kelvx"};
    request.filterCount = 1;
    request.filterName = ui::localized(ui::TextId::SupportedFileFormat);
    picker->present(request);
}

void ProjectsBrowserViewController::showImportDialog(const ImportTransitionData& data) {
    lastImportPath_ = data.path();
    auto dialog = std::make_shared<ImportProjectDialog>(context_, data);
    dialog->completionHandler = [this](std::unique_ptr<project::Project> project) {
        if (ui::UIViewManager* manager = ui::getUIViewManager()) {
            manager->dismissModalViewController(true);
        }
        openWorkspace(std::move(project), false);
    };
    presentDialog(dialog);
}

bool ProjectsBrowserViewController::acceptDrop(void* data) {
    const std::string path = droppedProjectFile(data);
    if (path.empty()) {
        return false;
    }
    showImportDialog(ImportTransitionData(path));
    return true;
}

void ProjectsBrowserViewController::presentDialog(
    const std::shared_ptr<ModalWorkflowController>& controller) {
    auto frame = std::make_shared<ModalWorkflowBaseDialog>(controller, 3, 1);
    frame->cancelHandler = [] {
        if (ui::UIViewManager* manager = ui::getUIViewManager()) {
            manager->dismissModalViewController(true);
        }
    };
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(frame, &dialogPopoverOptions_);
    popover->present(false);
}

void ProjectsBrowserViewController::confirmDelete(const project::ProjectInfo& info) {
    ui::TextId message = ui::TextId::Unknown;
    bool canDelete = true;
    if (info.storageType == project::PST_FileSystem) {
        message = ui::TextId::DoReallyWantDeleteProjectAction;
    } else if (info.storageType == project::PST_Dropbox) {
        if (context_.isCloudReachable && !context_.isCloudReachable()) {
            message = ui::TextId::DropboxCurrentlyNotReachable;
            canDelete = false;
        } else if (info.syncStatus == 2) {
            message = ui::TextId::ProjectCurrentlySynchronizing;
            canDelete = false;
        } else {
            message = info.shareState == 1 ? ui::TextId::ProjectSynchronizedDropboxIf
                                           : ui::TextId::ProjectSynchronizedDropboxShared;
        }
    } else {
        return;
    }
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::DeleteProject), ui::localized(message),
        canDelete ? ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel : ui::UIDialog::kButtonCancel,
        ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    if (canDelete) {
        alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::DeleteBrowser));
        const sys::uuid_t id = info.id;
        alert->okHandler = [this, id](ui::UIDialog* shown, const ui::UIEvent&) {
            shown->dismiss();
            const project::ProjectInfo* still = context_.projects->findProject(id);
            if (still != nullptr) {
                project::ProjectInfo copy = *still;
                context_.projects->deleteProject(copy);
            }
        };
    }
    alert->show(true);
}
