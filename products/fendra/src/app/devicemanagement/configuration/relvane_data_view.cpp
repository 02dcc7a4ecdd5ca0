#include "devicemanagement/configuration/relvane_data_view.h"

#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/registration_status_view.h"
#include "sys/clock.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/date_format.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr UIColor kRelvaneWhite{1, 1, 1, 1};
constexpr UIColor kRelvaneLabelGrey{0x52 / 255.0f, 0x5F / 255.0f, 0x6B / 255.0f, 1};
constexpr std::uint8_t kRelvaneFollowSize = 15;
constexpr std::int32_t kRelvaneCentre = 2;
constexpr float kRelvaneItemWidth = 350;
constexpr float kRelvaneMaxContentWidth = 450;
constexpr float kRelvaneControlHeight = 32;

// The camera's default operation mode that contacts the portal when it starts.
constexpr std::uint32_t kRelvaneModeContactOnBoot = 2;

std::u16string relvaneDateText(std::uint32_t seconds, const char16_t* skeleton) {
    const char16_t* pattern = ui::acquireLocalizedDatePattern(skeleton);
    char16_t text[64] = {};
    if (pattern != nullptr) {
        ui::formatTime64Localized(static_cast<std::uint64_t>(seconds) * sys::kTime64Rate, pattern, text, 64);
        ui::releaseLocalizedDatePattern(pattern);
    }
    return text;
}

// The field's text as UTF-8, at most kMaxCredentialLength units; empty when it cannot be converted.
void relvaneFieldText(const ui::UITextField& field, char* out, int size) {
    std::u16string text = field.getText() != nullptr ? field.getText() : u"";
    if (text.size() > RelvaneDataView::kMaxCredentialLength) {
        text.resize(RelvaneDataView::kMaxCredentialLength);
    }
    if (utils::utf16ToUtf8(text.c_str(), out, size) <= 0) {
        out[0] = 0;
    }
    std::fill(text.begin(), text.end(), u'\0');
}

std::shared_ptr<ui::UILabel> relvaneSheetLabel(const char* identifier, const char16_t* text, float width,
                                               float height) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, UISize{width, height}, text);
    label->setAutoresizingMask(ui::kResizeNone);
    return label;
}

} // namespace

RelvaneResultText getRelvaneResultText(std::uint32_t code) {
    switch (code) {
    case 0:
        return {ui::TextId::Registered, 1};
    case 1:
        return {ui::TextId::Registering, 1};
    case 2:
        return {ui::TextId::Unregistered, 0};
    case 3:
        return {ui::TextId::Canceled, 0};
    case 224:
        return {ui::TextId::AuthorizationFailedMakeSureUser, 3};
    case 225:
        return {ui::TextId::CameraConflictMakeSureCameraNot, 3};
    case 226:
        return {ui::TextId::CameraConnectionFailedInspect, 3};
    case 227:
        return {ui::TextId::AuthorizationCameraFailedMake, 0};
    case 228:
        return {ui::TextId::TemporaryServerErrorTryAgain, 2};
    case 229:
        return {ui::TextId::AuthenticationFailedMakeSure, 3};
    case 249:
        return {ui::TextId::UnexpectedServerErrorTryAgain, 2};
    case 250:
        return {ui::TextId::ServerDoesNotRespondMakeSure, 2};
    case 251:
        return {ui::TextId::ServerConnectionFailedMakeSure, 3};
    case 252:
        return {ui::TextId::InvalidMacAddressFormat, 3};
    case 253:
        return {ui::TextId::CameraNameEmpty, 3};
    case 254:
        return {ui::TextId::ServerNotReachableMakeSureCamera, 3};
    case 255:
        return {ui::TextId::UnexpectedErrorTryAgainLater, 2};
    default:
        return {ui::TextId::StateIsNotDetermined, 0};
    }
}

RelvaneDataView::RelvaneDataView(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setBackgroundColor(kRelvaneWhite);
    formView_ = ui::makeSharedView<ui::UIFormView>("relvan0-1#UIFormView", math::vec2{0, 0}, size);
    formView_->setItemWidth(kRelvaneItemWidth);
    formView_->setMaxContentWidth(kRelvaneMaxContentWidth);
    formView_->setAutoresizingMask(kRelvaneFollowSize);
    addChild(formView_);
    messageGroup_ = formView_->pushGroup();
    messageCallout_ = addCallout("relvan0-2#UICallout");
    formView_->popGroup();
    buildSetup();
    buildAccount();
    buildStatus();
}

RelvaneDataView::~RelvaneDataView() = default;

std::shared_ptr<ui::UICallout> RelvaneDataView::addCallout(const char* identifier) {
    auto callout = ui::makeSharedView<ui::UICallout>(identifier, ui::UICallout::kError);
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    formView_->addCustomView(callout, &DeviceDataView::calloutLayout, &metrics);
    return callout;
}

void RelvaneDataView::buildSetup() {
    setupGroup_ = formView_->pushGroup();
    formView_->addSectionTitle(ui::localized(ui::TextId::SetupRelvane));
    modeCallout_ = addCallout("relvan0-3#UICallout");
    modeCallout_->setHidden(true);
    modeGroup_ = formView_->pushGroup();
    modeList_ = formView_->addDropDownList(ui::localized(ui::TextId::OperationMode), nullptr, 0, -1);
    modeList_->setLabelText(ui::localized(ui::TextId::SelectMode));
    for (const auto& [textId, tag] :
         {std::pair{ui::TextId::OnRelvane, kModeOn}, std::pair{ui::TextId::OffRelvane, kModeOff}}) {
        auto item = ui::makeSharedView<ui::UILabel>("relvan0-4#UILabel", math::vec2{0, 0}, UISize{200, 20},
                                                    ui::localized(textId));
        item->setViewTag(static_cast<std::int32_t>(tag));
        item->fitToContent(false, UIRect{});
        modeList_->insertItem(item, -1);
    }
    formView_->setGroupVisible(modeGroup_, false, false);
    modeList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item != nullptr && onModeChosen) {
            onModeChosen(static_cast<std::uint32_t>(item->getViewTag()));
        }
    };
    formView_->popGroup();
    formView_->beginRowComposition(0);
    formView_->addDescription(ui::localized(ui::TextId::ConnectivityState), nullptr);
    connectivityValueLabel_ = formView_->addDescription(u"", nullptr);
    connectivityValueLabel_->setFont(ui::kFontMedium, 0);
    formView_->endRowComposition();
    modeHintLabel_ = formView_->addLabel(u"", 0);
    formView_->popGroup();
}

void RelvaneDataView::buildAccount() {
    accountGroup_ = formView_->pushGroup();
    formView_->addSectionTitle(ui::localized(ui::TextId::AccountRelvaneSection));
    credentialsGroup_ = formView_->pushGroup();
    emailField_ = formView_->addTextField(nullptr, u"", ui::UITextField::Plain);
    emailField_->setPlaceholder(ui::localized(ui::TextId::EMailRelvaneEmail));
    passwordField_ = formView_->addTextField(nullptr, u"", ui::UITextField::Masked);
    passwordField_->setPlaceholder(ui::localized(ui::TextId::PasswordRelvane));
    formView_->popGroup();
    credentialsHintGroup_ = formView_->pushGroup();
    formView_->addDescription(ui::localized(ui::TextId::ProvideVarnethRelvaneLogin), nullptr)
        ->setTextAlignment(kRelvaneCentre);
    formView_->popGroup();
    registerButton_ = formView_->addButton(ui::localized(ui::TextId::Register));
    registerButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { onRegisterPressed(); };
    cancelButton_ = formView_->addButton(ui::localized(ui::TextId::Cancel));
    ui::UIStyle::applyActionButtonStyle(cancelButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::Outlined), nullptr);
    cancelButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        reregistering_ = false;
        if (onRefresh) {
            onRefresh();
        }
    };
    formView_->popGroup();
}

void RelvaneDataView::buildStatus() {
    status_.formView = formView_;
    statusGroup_ = formView_->pushGroup();
    status_.registrationStatusView =
        ui::makeSharedView<RegistrationStatusView>("relvan0-5#RegistrationStatusView");
    RegistrationStatusView* picture = status_.registrationStatusView.get();
    ui::UIFormView::RowMetrics pictureMetrics;
    pictureMetrics.minimumHeight = 0;
    formView_->addCustomView(
        status_.registrationStatusView,
        [picture](ui::UIView*, float width) { return picture->formLayout(width); }, &pictureMetrics);
    status_.descriptionLabel = formView_->addDescription(u"", nullptr);
    status_.descriptionLabel->setTextAlignment(kRelvaneCentre);
    status_.sheetGroup = formView_->pushGroup();
    auto sheet =
        ui::makeSharedView<ui::SheetView>("relvan0-6#SheetView", math::vec2{0, 0}, UISize{350, 100}, 0, 0);
    sheet->setDefaultLabelStyle(1, 0, ui::UIFormLayouter::getStyle().textColor);
    sheet->setColumnFitsContent(0, true);
    sheet->setPreferredColumnWidth(100);
    sheet->setCellView(
        relvaneSheetLabel("relvan0-7#UILabel", ui::localized(ui::TextId::AccountRelvane), 100, 20), 0, 0);
    status_.accountValueLabel = relvaneSheetLabel("relvan0-8#UILabel", u"", 200, kRelvaneControlHeight);
    status_.accountValueLabel->setVerticalAlignment(kRelvaneCentre);
    sheet->setCellView(status_.accountValueLabel, 1, 0);
    sheet->setCellView(relvaneSheetLabel("relvan0-9#UILabel", ui::localized(ui::TextId::Date), 100, 20), 0,
                       1);
    status_.dateValueLabel = relvaneSheetLabel("relvan0-a#UILabel", u"", 200, kRelvaneControlHeight);
    status_.dateValueLabel->setVerticalAlignment(kRelvaneCentre);
    sheet->setCellView(status_.dateValueLabel, 1, 1);
    sheet->setColumnFont(0, 4, 16, kRelvaneLabelGrey);
    ui::SheetView* sheetView = sheet.get();
    ui::UIFormView::RowMetrics sheetMetrics;
    sheetMetrics.minimumHeight = 0;
    formView_->addCustomView(
        sheet,
        [sheetView](ui::UIView*, float width) {
            const UIRect preferred = sheetView->getPreferredSize(width);
            sheetView->setSize(UISize{width, preferred.height()});
            sheetView->relayout();
            return UIRect{0, 0, preferred.height(), width};
        },
        &sheetMetrics);
    formView_->popGroup();
    status_.reregisterGroup = formView_->pushGroup();
    formView_->addSeparator(0, 32);
    reregisterButton_ = formView_->addButton(ui::localized(ui::TextId::ReregisterWithDifferentAccount));
    ui::UIStyle::applyActionButtonStyle(reregisterButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::Outlined), nullptr);
    reregisterButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        reregistering_ = true;
        if (onRefresh) {
            onRefresh();
        }
    };
    formView_->addLabel(ui::localized(ui::TextId::ReregisterCameraAccountSpecified), 0);
    formView_->popGroup();
    formView_->popGroup();
}

void RelvaneDataView::onRegisterPressed() {
    switch (registerAction_) {
    case RegisterAction::Fields:
        registerWithFields();
        break;
    case RegisterAction::ProjectCredentials:
        registerWithFields();
        reregistering_ = false;
        break;
    case RegisterAction::ProjectSettings:
        if (onProvideCredentials) {
            onProvideCredentials();
        }
        break;
    }
}

void RelvaneDataView::registerWithFields() {
    if (!onRegister) {
        return;
    }
    // UTF-8 is what the camera's registration carries: nothing typed is turned into '?'.
    char email[4 * kMaxCredentialLength + 1] = {};
    char password[4 * kMaxCredentialLength + 1] = {};
    relvaneFieldText(*emailField_, email, static_cast<int>(sizeof email));
    relvaneFieldText(*passwordField_, password, static_cast<int>(sizeof password));
    onRegister(email, password);
    std::fill(std::begin(password), std::end(password), '\0');
}

void RelvaneDataView::update(const std::optional<RelvaneValues>& values) {
    const void* camera = values ? values->camera : nullptr;
    bool animated = camera == lastShownCamera_;
    if (!animated) {
        lastShownCamera_ = camera;
        reregistering_ = false;
        animated = false;
    }
    if (!values) {
        formView_->setGroupVisible(messageGroup_, false, animated);
        return;
    }
    const RelvaneValues& record = *values;
    bool showMessage = false;
    bool showAccount = false;
    bool needCredentials = false;
    bool showStatus = false;
    updateMode(record, showMessage, showAccount, needCredentials, showStatus);
    formView_->setNeedsLayout();
    formView_->setGroupVisible(setupGroup_, true, animated);
    if (needCredentials && record.projectAccount) {
        updateCredentials(*record.projectAccount, animated);
    }
    formView_->setGroupVisible(accountGroup_, showAccount, animated);
    if (showStatus) {
        updateStatusSection(record, animated);
    }
    formView_->setGroupVisible(statusGroup_, showStatus, animated);
    formView_->setGroupVisible(messageGroup_, showMessage, animated);
}

void RelvaneDataView::forgetCredentials() {
    emailField_->setText(u"", false);
    passwordField_->setText(u"", false);
}

void RelvaneDataView::updateConnectivity(RelvaneValues::Connectivity connectivity) {
    if (connectivity == RelvaneValues::Connectivity::Idle) {
        connectivityValueLabel_->setText(ui::localized(ui::TextId::Idle));
    } else if (connectivity == RelvaneValues::Connectivity::Trying) {
        connectivityValueLabel_->setText(ui::localized(ui::TextId::TryingToContact));
    } else if (connectivity == RelvaneValues::Connectivity::Available) {
        connectivityValueLabel_->setText(ui::localized(ui::TextId::Available));
    }
}

void RelvaneDataView::updateMode(const RelvaneValues& record, bool& showMessage, bool& showAccount,
                                 bool& needCredentials, bool& showStatus) {
    const std::uint32_t mode = record.mode;
    const RelvaneValues::Connectivity connectivity = record.connectivity;
    if (mode == kModeOff) {
        connectivityValueLabel_->setText(ui::localized(ui::TextId::NotAvailableRelvane));
        modeHintLabel_->setText(u"");
        modeCallout_->setHidden(true);
        modeList_->selectIndex(1);
    } else if (mode == kModeOn) {
        modeHintLabel_->setText(u"");
        modeCallout_->setHidden(true);
        modeList_->selectIndex(0);
        updateConnectivity(connectivity);
        if (connectivity == RelvaneValues::Connectivity::Available) {
            if (record.result != 0) {
                showMessage = true;
                const RelvaneResultText result = getRelvaneResultText(record.result);
                const std::u16string text = std::u16string(ui::localized(ui::TextId::RecentStatusMessage)) +
                                            ui::localized(result.textId);
                messageCallout_->setText(text.c_str());
                messageCallout_->setKind(result.resultClass == 3   ? ui::UICallout::kError
                                         : result.resultClass == 2 ? ui::UICallout::kWarning
                                                                   : ui::UICallout::kSuccess);
            }
            if (record.registration == RelvaneValues::Registration::Registered) {
                connectivityValueLabel_->setText(ui::localized(ui::TextId::ConnectedRelvane));
                if (reregistering_) {
                    showAccount = true;
                    needCredentials = true;
                } else {
                    showStatus = true;
                }
            } else if (record.registration == RelvaneValues::Registration::Running) {
                showMessage = false;
                showStatus = true;
            } else if (record.registration == RelvaneValues::Registration::NotRegistered) {
                showAccount = true;
                needCredentials = true;
            }
        }
    } else if (mode == kRelvaneModeContactOnBoot) {
        modeHintLabel_->setText(ui::localized(ui::TextId::DefaultOperation));
        modeCallout_->setText(ui::localized(ui::TextId::SelectOperationModeRegister));
        modeCallout_->setKind(ui::UICallout::kWarning);
        modeCallout_->setHidden(false);
        modeList_->selectIndex(-1);
        updateConnectivity(connectivity);
    } else {
        return;
    }
    formView_->setGroupVisible(modeGroup_, true, true);
}

void RelvaneDataView::updateCredentials(const RelvaneProjectAccount& account, bool animated) {
    emailField_->setEnabled(false);
    passwordField_->setEnabled(false);
    if (account.complete) {
        formView_->setGroupVisible(credentialsHintGroup_, false, animated);
        formView_->setGroupVisible(credentialsGroup_, true, animated);
        emailField_->setText(account.email.c_str(), false);
        passwordField_->setText(account.password.c_str(), false);
        registerButton_->setText(ui::localized(ui::TextId::Register));
        registerAction_ = RegisterAction::ProjectCredentials;
    } else {
        formView_->setGroupVisible(credentialsHintGroup_, true, animated);
        formView_->setGroupVisible(credentialsGroup_, false, animated);
        // Credentials of another project or camera never stay in the hidden fields.
        emailField_->setText(u"", false);
        passwordField_->setText(u"", false);
        registerButton_->setText(ui::localized(ui::TextId::ProvideLoginCredentials));
        registerAction_ = RegisterAction::ProjectSettings;
    }
    registerButton_->setEnabled(true);
    cancelButton_->setHidden(!reregistering_);
}

void RelvaneDataView::updateStatusSection(const RelvaneValues& record, bool animated) {
    RegistrationStatusView& picture = *status_.registrationStatusView;
    if (record.registration == RelvaneValues::Registration::Registered) {
        picture.glyphLabel().setHidden(false);
        picture.activityIndicator().stopAnimating();
    } else if (record.registration == RelvaneValues::Registration::Running) {
        picture.glyphLabel().setHidden(true);
        picture.activityIndicator().startAnimating();
    } else {
        picture.activityIndicator().stopAnimating();
    }
    bool showSheet = false;
    bool showReregister = false;
    switch (record.registration) {
    case RelvaneValues::Registration::Registered: {
        status_.descriptionLabel->setText(ui::localized(ui::TextId::CameraRegisteredRelvaneService));
        status_.accountValueLabel->setText(record.account.c_str());
        std::u16string date;
        if (record.time != 0) {
            // The calendar and clock glyphs before the date and the time.
            date = u"\uE0C8 " + relvaneDateText(record.time, u"MM/dd/yyyy") + u" \uE0EF " +
                   relvaneDateText(record.time, u"HH:mm:ss");
            if (date.size() > 127) {
                date.resize(127);
            }
        }
        status_.dateValueLabel->setText(date.c_str());
        showSheet = !record.account.empty() && record.time != 0;
        showReregister = true;
        break;
    }
    case RelvaneValues::Registration::Running:
        status_.descriptionLabel->setText(ui::localized(ui::TextId::RegistrationProcessOngoingEllipsis));
        break;
    case RelvaneValues::Registration::NotRegistered:
        status_.descriptionLabel->setText(ui::localized(ui::TextId::CameraNotRegisteredVarneth));
        break;
    case RelvaneValues::Registration::Unknown:
        status_.descriptionLabel->setText(ui::localized(ui::TextId::RegistrationsStatusVarneth));
        break;
    default:
        break;
    }
    if (std::shared_ptr<ui::UIFormView> form = status_.formView.lock()) {
        form->setGroupVisible(status_.sheetGroup, showSheet, animated);
        form->setGroupVisible(status_.reregisterGroup, showReregister, animated);
    }
}

bool RelvaneDataView::isMessageShown() const {
    return formView_->isGroupVisible(messageGroup_);
}
bool RelvaneDataView::isAccountShown() const {
    return formView_->isGroupVisible(accountGroup_);
}
bool RelvaneDataView::areCredentialsShown() const {
    return formView_->isGroupVisible(credentialsGroup_);
}
bool RelvaneDataView::isCredentialsHintShown() const {
    return formView_->isGroupVisible(credentialsHintGroup_);
}
bool RelvaneDataView::isStatusShown() const {
    return formView_->isGroupVisible(statusGroup_);
}
bool RelvaneDataView::isSheetShown() const {
    return formView_->isGroupVisible(status_.sheetGroup);
}
bool RelvaneDataView::isReregisterShown() const {
    return formView_->isGroupVisible(status_.reregisterGroup);
}
