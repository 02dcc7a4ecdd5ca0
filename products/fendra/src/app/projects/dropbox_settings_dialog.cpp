#include "projects/dropbox_settings_dialog.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_rows.h"
#include "cloud/cloud_error_view_controller.h"
#include "cloud/dropbox_account_manager.h"
#include "projects/projects_manager.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "utils/unicode.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr const char* kDbxBrandImage = "images/dropbox_brand";
// Cloud sync state of a project that has files still to go up.
constexpr std::uint8_t kDbxNotYetSynchronised = 2;
constexpr float kDbxRowWidth = 320;

std::string dbxUtf8(const char16_t* text) {
    const std::size_t length = std::char_traits<char16_t>::length(text);
    std::string out(length * 3 + 1, '\0');
    out.resize(utils::convertUtf16ToUtf8(text, length * sizeof(char16_t), out.data(), out.size()));
    return out;
}

std::shared_ptr<ui::UIImageView> dbxBrandImage(const char* identifier, UISize size) {
    auto view = ui::makeSharedView<ui::UIImageView>(identifier, math::vec2{0, 0}, size);
    view->setContentMode(ui::UIImageView::kModeCentre);
    ui::UIImage image;
    if (image.loadNamed(kDbxBrandImage, 1)) {
        view->setImage(image);
    }
    return view;
}

// The cloud error codes of the service and of the program's folders: the errors this dialog lists.
bool dbxListedErrorCode(std::int32_t code) {
    static constexpr std::int32_t kCodes[] = {2,  3,  5,  7,  8,  11, 12, 14, 16, 24, 25,
                                              26, 27, 28, 29, 30, 31, 36, 37, 40, 41, 42};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

} // namespace

bool dropboxStateText(std::int32_t state, DropboxStateText& out) {
    switch (state) {
    case DAS_WaitingForConfirmation:
        out = {ui::TextId::WaitingForConfirmation, 0};
        return true;
    case DAS_AuthorizationFailed:
        out = {ui::TextId::AuthorizationFailed, 0};
        return true;
    case DAS_ConnectionTimeout:
        out = {ui::TextId::ConnectionTimeout, 0};
        return true;
    case DAS_Disconnected:
        out = {ui::TextId::DisconnectedDropboxSettings, 0};
        return true;
    case DAS_Disconnecting:
        out = {ui::TextId::IsDisconnecting, 0};
        return true;
    case DAS_DisconnectingFailed:
        out = {ui::TextId::DisconnectingFailed, 0};
        return true;
    case DAS_Connected:
        out = {ui::TextId::Connected, 6};
        return true;
    default:
        return false;
    }
}

bool dropboxAccountComplete(DropboxAccountManager& account) {
    const DropboxUserAccountInfo* info = account.getUserAccountInfo();
    return info != nullptr && !info->displayName.empty() && !info->email.empty();
}

// ---- start page

DropboxStartViewController::DropboxStartViewController(DropboxAccountManager& account,
                                                       ProjectsManager* projects)
    : account_(account), projects_(projects) {
    setTitle(ui::localized(ui::TextId::CloudAccountSettings));
}

DropboxStartViewController::~DropboxStartViewController() {
    unsubscribe();
}

std::shared_ptr<ui::UIView> DropboxStartViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    const float width = root->getSize().width - 40;
    welcomeLabel_ = ui::makeSharedView<ui::UILabel>("dbxset0-1#UILabel", math::vec2{20, 0}, UISize{width, 60},
                                                    ui::localized(ui::TextId::WelcomeTo));
    welcomeLabel_->setFont(ui::kFontRegularLarge, 0);
    welcomeLabel_->setTextColor({0, 0.604f, 0.929f, 1});
    welcomeLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    root->addChild(welcomeLabel_);
    brandImage_ = dbxBrandImage("dbxset0-2#UIImageView", UISize{width, 60});
    brandImage_->setPosition({20, 60});
    root->addChild(brandImage_);
    descriptionLabel_ =
        ui::makeSharedView<ui::UILabel>("dbxset0-3#UILabel", math::vec2{20, 120}, UISize{width, 60},
                                        ui::localized(ui::TextId::ConnectAppDropboxAccount));
    descriptionLabel_->setMultiline(true);
    descriptionLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    root->addChild(descriptionLabel_);
    startLabel_ = ui::makeSharedView<ui::UILabel>("dbxset0-4#UILabel", math::vec2{20, 180}, UISize{width, 50},
                                                  ui::localized(ui::TextId::LetsGetStarted));
    startLabel_->setFont(ui::kFontHeading, 0);
    startLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    root->addChild(startLabel_);
    connectButton_ =
        ui::makeSharedView<ui::UIButton>("dbxset0-5#UIButton", math::vec2{20, 180 + 32}, UISize{250, 48},
                                         ui::localized(ui::TextId::ConnectToDropbox));
    connectButton_->setVerticalAlignment(ui::kTextAlignCenter);
    ui::UIStyle::applyButtonStyle(connectButton_.get(), 4, 1);
    connectButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { connect(); };
    root->addChild(connectButton_);
    // Where the sign-in stands once the browser is open: waiting for the confirmation, failed or timed out.
    stateLabel_ = ui::makeSharedView<ui::UILabel>("dbxset0-6#UILabel", math::vec2{20, 180 + 32 + 48},
                                                  UISize{width, 40}, u"");
    stateLabel_->setMultiline(true);
    stateLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    stateLabel_->setHidden(true);
    root->addChild(stateLabel_);
    return root;
}

void DropboxStartViewController::showSignInState(std::int32_t state) {
    if (!stateLabel_) {
        return;
    }
    DropboxStateText text;
    const bool signingIn = state == DAS_WaitingForConfirmation || state == DAS_AuthorizationFailed ||
                           state == DAS_ConnectionTimeout;
    if (!signingIn || !dropboxStateText(state, text)) {
        stateLabel_->setHidden(true);
        return;
    }
    stateLabel_->setText(ui::localized(text.textId));
    stateLabel_->setTextColor(ui::UIStyle::getCorporateColor(state == DAS_WaitingForConfirmation ? 6 : 0));
    stateLabel_->setHidden(false);
}

void DropboxStartViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!welcomeLabel_) {
        return;
    }
    const float width = size.width - 40;
    welcomeLabel_->setSize({width, welcomeLabel_->getSize().height});
    brandImage_->setSize({width, welcomeLabel_->getSize().height});
    const UIRect text = descriptionLabel_->measureContent(true, width);
    descriptionLabel_->setSize({width, text.height()});
    descriptionLabel_->setPosition(
        {20, welcomeLabel_->getPosition().y + welcomeLabel_->getSize().height + 60});
    startLabel_->setPosition({20, descriptionLabel_->getPosition().y + descriptionLabel_->getSize().height});
    startLabel_->setSize({width, startLabel_->getSize().height});
    connectButton_->setPosition({20, startLabel_->getPosition().y + startLabel_->getSize().height});
    stateLabel_->setPosition({20, connectButton_->getPosition().y + connectButton_->getSize().height});
    stateLabel_->setSize({width, stateLabel_->getSize().height});
}

void DropboxStartViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (!listening_) {
        listening_ = account_.addListener(&accountListener, this);
    }
    showSignInState(account_.getState());
}

void DropboxStartViewController::viewWillDisappear(ui::UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    unsubscribe();
    // Closing the page gives up a sign-in still waiting: a redirect that comes later signs nobody in.
    if (account_.getState() == DAS_WaitingForConfirmation) {
        account_.cancelAuthorization();
    }
}

void DropboxStartViewController::unsubscribe() {
    if (listening_) {
        account_.removeListener(&accountListener, this);
        listening_ = false;
    }
}

void DropboxStartViewController::accountListener(void* userData, const DropboxAccountEvent* event) {
    auto* page = static_cast<DropboxStartViewController*>(userData);
    if (event == nullptr || event->kind != 0) {
        return;
    }
    page->showSignInState(event->state);
    if (!page->eventHandler) {
        return;
    }
    switch (event->state) {
    case DAS_Authorized:
    case DAS_Connected:
        if (dropboxAccountComplete(page->account_)) {
            page->eventHandler(kSignedIn);
        }
        break;
    case DAS_AuthorizationFailed:
    case DAS_Disconnected:
        page->eventHandler(kSignedOut);
        break;
    default:
        break;
    }
}

void DropboxStartViewController::connect() {
    if (projects_ != nullptr && projects_->getProjectCountOfStorageType(project::PST_Dropbox) > 0) {
        alert_ = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::ProjectListLastDropboxConnection),
            ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxNone);
        alert_->show(false);
        return;
    }
    DropboxAuthorizeOptions options;
    options.forceReapprove = 1;
    options.disableSignup = 0;
    account_.authorize(options);
}

// ---- settings page

DropboxSettingsViewController::DropboxSettingsViewController(DropboxAccountManager& account,
                                                             CloudErrorManager& errors)
    : account_(account), errors_(errors) {
    setTitle(ui::localized(ui::TextId::CloudAccountSettings));
}

DropboxSettingsViewController::~DropboxSettingsViewController() {
    unsubscribe();
}

std::shared_ptr<ui::UIView> DropboxSettingsViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    auto form = ui::makeSharedView<ui::UIFormView>("dbxset1-1#UIFormView", math::vec2{0, 0}, root->getSize());
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setContentInsets({10, 20, 20, 20});
    form->setItemWidth(kDbxRowWidth);
    root->addChild(form);
    // A row without a label passes std::nullopt as its title.
    const auto row = [&form](std::optional<ui::TextId> title, const std::shared_ptr<ui::UIView>& element) {
        form->beginRowComposition(0);
        if (title) {
            form->addLabel(ui::localized(*title), 1);
        }
        form->addView(element, {0, 0, 0, 0});
        form->endRowComposition();
    };
    const auto valueLabel = [](const char* identifier, const char16_t* text) {
        auto label =
            ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, UISize{kDbxRowWidth, 32}, text);
        label->setVerticalAlignment(ui::kTextAlignCenter);
        return label;
    };
    const auto actionButton = [](const char* identifier, ui::TextId text) {
        auto button = ui::makeSharedView<ui::UIButton>(identifier, math::vec2{0, 0}, UISize{kDbxRowWidth, 40},
                                                       ui::localized(text));
        button->setVerticalAlignment(ui::kTextAlignCenter);
        ui::UIStyle::applyActionButtonStyle(button.get(), 1, nullptr);
        return button;
    };

    form->addSectionTitle(ui::localized(ui::TextId::Connection));
    providerImage_ = dbxBrandImage("dbxset1-2#UIImageView", UISize{120, 32});
    row(ui::TextId::Provider, providerImage_);
    accountLabel_ = valueLabel("dbxset1-3#UILabel", u"");
    row(ui::TextId::Account, accountLabel_);
    emailLabel_ = valueLabel("dbxset1-4#UILabel", u"");
    row(ui::TextId::EMail, emailLabel_);
    connectionStateLabel_ =
        valueLabel("dbxset1-5#UILabel", ui::localized(ui::TextId::DisconnectedDropboxSettings));
    row(ui::TextId::State, connectionStateLabel_);
    disconnectButton_ = actionButton("dbxset1-6#UIButton", ui::TextId::Disconnect);
    disconnectButton_->setEnabled(false);
    disconnectButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (disconnectHandler) {
            disconnectHandler();
        }
    };
    row(std::nullopt, disconnectButton_);

    form->addSectionTitle(ui::localized(ui::TextId::Synchronization));
    syncStateLabel_ = valueLabel("dbxset1-7#UILabel", ui::localized(ui::TextId::NoErrors));
    row(ui::TextId::State, syncStateLabel_);
    showErrorsButton_ = actionButton("dbxset1-8#UIButton", ui::TextId::ShowErrors);
    showErrorsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (showErrorsHandler) {
            showErrorsHandler();
        }
    };
    row(std::nullopt, showErrorsButton_);
    return root;
}

void DropboxSettingsViewController::viewWillAppear(ui::UIViewController* replaced,
                                                   ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (!listening_) {
        listening_ = account_.addListener(&accountListener, this);
        errors_.addListener(&errorListener, this);
    }
    refreshSyncRow();
    fillAccount();
    std::int32_t state = account_.getState();
    if (state == DAS_DisconnectingFailed || (state == DAS_Authorized && dropboxAccountComplete(account_))) {
        state = DAS_Connected;
    }
    accountState_ = state;
    disconnectButton_->setEnabled(state == DAS_Connected);
    showState(state);
}

void DropboxSettingsViewController::viewWillDisappear(ui::UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    unsubscribe();
}

void DropboxSettingsViewController::unsubscribe() {
    if (listening_) {
        account_.removeListener(&accountListener, this);
        errors_.removeListener(&errorListener, this);
        listening_ = false;
    }
}

void DropboxSettingsViewController::fillAccount() {
    const DropboxUserAccountInfo* info = account_.getUserAccountInfo();
    accountLabel_->setText(info != nullptr ? info->displayName.c_str() : u"");
    emailLabel_->setText(info != nullptr ? info->email.c_str() : u"");
}

void DropboxSettingsViewController::showState(std::int32_t state) {
    DropboxStateText text;
    if (!dropboxStateText(state, text)) {
        return;
    }
    // The text font has no status glyph; the colour tells the state.
    const std::u16string shown = std::u16string(ui::localized(text.textId));
    connectionStateLabel_->setText(shown.c_str());
    connectionStateLabel_->setTextColor(ui::UIStyle::getCorporateColor(text.corporateColor));
}

bool DropboxSettingsViewController::hasListedErrors() const {
    const std::vector<CloudErrorEntry>& entries = errors_.getErrors();
    return std::any_of(entries.begin(), entries.end(),
                       [](const CloudErrorEntry& entry) { return dbxListedErrorCode(entry.code); });
}

void DropboxSettingsViewController::refreshSyncRow() {
    const bool errors = hasListedErrors();
    showErrorsButton_->setEnabled(errors);
    const std::u16string shown =
        std::u16string(ui::localized(errors ? ui::TextId::ErrorsCloudSettings : ui::TextId::NoErrors));
    syncStateLabel_->setText(shown.c_str());
    syncStateLabel_->setTextColor(ui::UIStyle::getCorporateColor(errors ? 0 : 6));
}

void DropboxSettingsViewController::accountListener(void* userData, const DropboxAccountEvent* event) {
    auto* page = static_cast<DropboxSettingsViewController*>(userData);
    if (event == nullptr || event->kind != 0) {
        return;
    }
    const std::int32_t state = event->state;
    if ((state == DAS_Authorized || state == DAS_Connected) && dropboxAccountComplete(page->account_)) {
        page->fillAccount();
        page->disconnectButton_->setEnabled(true);
    } else if (state == DAS_AuthorizationFailed || state == DAS_Disconnected) {
        page->accountLabel_->setText(u"");
        page->emailLabel_->setText(u"");
        page->errors_.removeAllErrors();
    } else if (state == DAS_Disconnecting) {
        page->disconnectButton_->setEnabled(false);
    } else if (state == DAS_DisconnectingFailed) {
        page->disconnectButton_->setEnabled(true);
    }
    page->accountState_ = state;
    page->showState(state);
    if (page->stateChangedHandler) {
        page->stateChangedHandler(state);
    }
}

void DropboxSettingsViewController::errorListener(void* userData, const CloudErrorEvent* event) {
    if (event != nullptr && event->kind != 1 &&
        static_cast<DropboxSettingsViewController*>(userData)->isViewLoaded()) {
        static_cast<DropboxSettingsViewController*>(userData)->refreshSyncRow();
    }
}

// ---- dialog

DropboxSettingsDialog::DropboxSettingsDialog(DropboxAccountManager& account, CloudErrorManager& errors,
                                             ProjectsManager* projects)
    : ui::UIDialog(UISize{kWidth, kHeight}, kButtonCancel, 4, kCheckboxNone, 1), account_(account),
      errors_(errors), projects_(projects) {
    startPage_ = std::make_shared<DropboxStartViewController>(account_, projects_);
    settingsPage_ = std::make_shared<DropboxSettingsViewController>(account_, errors_);
    CloudErrorFilter filter;
    filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupAccount;
    filter.actionsEnabled = true;
    errorPage_ = std::make_shared<CloudErrorViewController>(errors_, filter);

    startPage_->eventHandler = [this](int event) {
        if (event == DropboxStartViewController::kSignedIn) {
            setButtonTitle(DDB_Cancel, ui::localized(ui::TextId::Done));
            replaceTopViewController(settingsPage_, 2);
        } else if (event == DropboxStartViewController::kSignedOut) {
            errors_.removeAllErrors();
        }
    };
    settingsPage_->stateChangedHandler = [this](std::int32_t state) {
        if (state == DAS_Disconnected && getTopViewController() == settingsPage_.get()) {
            replaceTopViewController(startPage_, 2);
        }
    };
    settingsPage_->showErrorsHandler = [this] { pushViewController(errorPage_, 2); };
    settingsPage_->disconnectHandler = [this] { disconnect(); };
    errorPage_->onListEmpty = [this] {
        if (getTopViewController() == errorPage_.get()) {
            popViewController(2);
        }
    };
    errorPage_->onAction = [this](std::int32_t index) {
        if (index < 0 || index >= static_cast<std::int32_t>(errors_.getErrors().size())) {
            return;
        }
        const CloudErrorEntry entry = errors_.getError(index);
        CloudErrorEvent event;
        event.kind = 1;
        event.entry = &entry;
        errors_.notifyListeners(event);
        errors_.removeErrorAt(index);
    };
}

DropboxSettingsDialog::~DropboxSettingsDialog() = default;

std::shared_ptr<ui::UIView> DropboxSettingsDialog::createContentView(UISize containerSize) {
    messageTextBox_ = ui::makeSharedView<ui::UITextBox>("dbxset2-1#UITextBox", math::vec2{0, 0},
                                                        UISize{containerSize.width, 50}, "");
    messageTextBox_->getLabel()->setVerticalAlignment(ui::kTextAlignCenter);
    messageTextBox_->getLabel()->setTextColor(ui::UIStyle::getColor(38));
    return messageTextBox_;
}

void DropboxSettingsDialog::updateNavigationBar(ui::UIViewController* controller) {
    UIDialog::updateNavigationBar(controller);
    if (!messageTextBox_) {
        return;
    }
    if (controller == settingsPage_.get()) {
        messageTextBox_->setText(dbxUtf8(ui::localized(ui::TextId::ManageYourDropboxAccount)).c_str());
    } else if (controller == errorPage_.get()) {
        messageTextBox_->setText(dbxUtf8(ui::localized(ui::TextId::SynchronizationErrorsWere)).c_str());
    }
    fitMessageHeight();
}

void DropboxSettingsDialog::prepareToShow() {
    popToRootViewController(0);
    const std::int32_t state = account_.getState();
    if (state == DAS_DisconnectingFailed || state == DAS_Connected ||
        (state == DAS_Authorized && dropboxAccountComplete(account_))) {
        pushViewController(settingsPage_, 0);
    } else if (state != DAS_Authorized) {
        pushViewController(startPage_, 0);
    }
}

void DropboxSettingsDialog::revoke() {
    const DropboxUserAccountInfo* info = account_.getUserAccountInfo();
    const std::string token = info != nullptr ? info->accessToken : std::string();
    account_.revokeAuthorizationToken(token.c_str(), true);
}

void DropboxSettingsDialog::disconnect() {
    bool pending = false;
    const std::int32_t count = projects_ != nullptr ? projects_->getProjectCount() : 0;
    for (std::int32_t i = 0; i < count && !pending; ++i) {
        const project::ProjectInfo* info = projects_->getProjectAt(i);
        pending = info != nullptr && info->syncStatus == kDbxNotYetSynchronised;
    }
    if (!pending) {
        revoke();
        return;
    }
    alert_ = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::LeastOneProjectNotYet),
        kButtonOk | kButtonCancel, ui::UIAlertDialog::kInformation, kCheckboxNone);
    alert_->setButtonTitle(DDB_OK, ui::localized(ui::TextId::DisconnectDbxAnyway));
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    alert_->okHandler = [self](ui::UIDialog* shown, const ui::UIEvent&) {
        shown->dismiss();
        auto dialog = std::static_pointer_cast<DropboxSettingsDialog>(self.lock());
        if (dialog) {
            dialog->revoke();
            dialog->dismiss();
        }
    };
    alert_->show(false);
}
