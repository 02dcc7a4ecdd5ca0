#include "ui/camera_connecting_dialog.h"

#include "certificates/certificate_fields.h"
#include "ui/activity_indicator.h"
#include "ui/date_format.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <optional>

namespace {

constexpr UISize kConnectingDialogSize{350, 520};
constexpr float kConnectingItemHeight = 100;
constexpr char16_t kConnectingStatusGlyph[] = u"\uEB08";
constexpr UIColor kConnectingFailedColor = ui::colorFromRgb(0xEA0016);
constexpr UIColor kConnectingNormalColor = ui::colorFromRgb(0x525F6B);

// The text of a connection status; none for "no status".
std::optional<ui::TextId> connectingStatusText(const CaImageSourceConnectionStatus& status) {
    using S = CaImageSourceConnectionStatus;
    switch (status.state) {
    case S::Connecting:
        return ui::TextId::Connecting;
    case S::Connected:
        return ui::TextId::ConnectionEstablished;
    case S::Disconnected:
        return ui::TextId::Disconnected;
    case S::Failed:
        switch (status.detail) {
        case S::DetailLoginFailed:
            return ui::TextId::LoginFailedCheckUserNamePassword;
        case S::DetailFirmwareNotSupported:
            return ui::TextId::FirmwareVersionNotSupported;
        case S::DetailDeviceNotSupported:
            return ui::TextId::DeviceNotSupported;
        case S::DetailUntrustedCertificate:
            return ui::TextId::UntrustedCertificate;
        default:
            return ui::TextId::ConnectionFailed;
        }
    default:
        return std::nullopt;
    }
}

// The certificate a camera presented, as the configuration screens show it: subject, issuer, validity and
// fingerprint, one "title: value" line each.
std::u16string connectingCertificateText(const DeviceCertificateRecord& record) {
    CertificateFields fields;
    const char16_t* pattern = ui::acquireLocalizedDatePattern(u"dd.MM.yyyy");
    fillCertificateFields(fields, record, pattern != nullptr ? pattern : u"");
    if (pattern != nullptr) {
        ui::releaseLocalizedDatePattern(pattern);
    }
    const struct {
        ui::TextId title;
        const std::u16string& value;
    } rows[] = {{ui::TextId::Subject, fields.subject},
                {ui::TextId::Issuer, fields.issuer},
                {ui::TextId::Validity, fields.validity},
                {ui::TextId::Sha1Fingerprint, fields.fingerprint}};
    std::u16string text;
    for (const auto& row : rows) {
        text += (text.empty() ? u"" : u"\n") + std::u16string(ui::localized(row.title)) + u": " + row.value;
    }
    return text;
}

// A form item of the item width, 100 high while its view is shown and collapsed while hidden.
ui::UIFormView::LayoutFunction connectingItemLayout() {
    return [](ui::UIView* view, float width) {
        const float height = view != nullptr && !view->isHidden() ? kConnectingItemHeight : 0;
        return UIRect{0, 0, height, width};
    };
}

} // namespace

CameraConnectingDialog::CameraConnectingDialog()
    : ui::UIDialog(kConnectingDialogSize, kButtonOk | kButtonCancel, 0, kCheckboxNone, 0) {
    setTitle(ui::localized(ui::TextId::CameraConnection));
    setNavigationBarComponents(15);
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) {
        // While the camera's certificate waits, the button trusts it (as the configuration screens'
        // "Accept"); otherwise it connects with the typed credentials.
        CaImageSource* source = project_ != nullptr ? project_->getProjectImageSource() : nullptr;
        if (!certificateWaits_ || !acceptImageSourceCertificate(source)) {
            onConnect();
        }
    };
}

CameraConnectingDialog::~CameraConnectingDialog() {
    if (passwordRow_.textField) {
        passwordRow_.textField->clearSecurely();
    }
}

void CameraConnectingDialog::buildContent(ui::UIView& container) {
    setButtonTitle(DDB_OK, ui::localized(ui::TextId::Connect));
    setOkButtonEnabled(false);
    const UISize size = container.getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("projec0-4#UIFormView", math::vec2{0, 0}, size);
    form_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(form_);

    ui::UIFormView::RowMetrics collapsible;
    collapsible.minimumHeight = 0;
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "projec0-5#UIActivityIndicatorView", math::vec2{0, 0}, UISize{size.width, kConnectingItemHeight}, 0);
    indicator_->setHidden(true);
    form_->addCustomView(indicator_, connectingItemLayout(), &collapsible);

    statusSymbol_ =
        ui::makeSharedView<ui::UILabel>("projec0-6#UILabel", math::vec2{0, 0},
                                        UISize{size.width, kConnectingItemHeight}, kConnectingStatusGlyph);
    statusSymbol_->setFont(ui::UIIconButton::kIconFontStyle, 0);
    statusSymbol_->setTextAlignment(2);
    statusSymbol_->setVerticalAlignment(2);
    statusSymbol_->setTextColor(kConnectingNormalColor);
    form_->addCustomView(statusSymbol_, connectingItemLayout(), &collapsible);

    statusLabel_ = form_->addDescription(ui::localized(ui::TextId::Status), nullptr);
    statusLabel_->setFont(ui::kFontMedium, ui::kFontCaptionSize);
    statusLabel_->setTextAlignment(2);

    certificateLabel_ = form_->addDescription(u"", nullptr);
    certificateLabel_->setFont(ui::kFontMedium, ui::kFontCaptionSize);
    certificateLabel_->setHidden(true);

    userRow_ = form_->addTextFieldWithMessage(ui::localized(ui::TextId::User), u"");
    passwordRow_ = form_->addPasswordField(ui::localized(ui::TextId::Password), u"");
}

void CameraConnectingDialog::viewDidAppear() {
    ui::UIDialog::viewDidAppear();
    CaImageSource* source = project_ != nullptr ? project_->getProjectImageSource() : nullptr;
    if (source == nullptr || !userRow_.textField || !passwordRow_.textField) {
        return;
    }
    CaImageSourceInfo info;
    getImageSourceInfo(source, &info);
    net::IPAddress address;
    address.parse(info.location);
    char16_t text[64] = {};
    utils::utf8ToUtf16(address.user, text, 64);
    userRow_.textField->setText(text, false);
    utils::utf8ToUtf16(address.password, text, 64);
    passwordRow_.textField->setText(text, false);
    std::fill(std::begin(text), std::end(text), u'\0');
}

void CameraConnectingDialog::update(CaConnectionProject* project) {
    project_ = project;
    CaImageSource* source = project != nullptr ? project->getProjectImageSource() : nullptr;
    if (source == nullptr) {
        return;
    }
    const CaImageSourceConnectionStatus status = getImageSourceConnectionStatus(source);
    const auto known = static_cast<uint8_t>(status.stateKnown & 0xFF);
    // While a certificate waits, its record may come after the status that says so.
    DeviceCertificateRecord certificate;
    const bool certificateArrived = certificateWaits_ && certificateLabel_ && certificateLabel_->isHidden() &&
                                    getImageSourcePendingCertificate(source, &certificate);
    if (status.state == lastState_ && status.detail == lastDetail_ && known == lastStateKnown_ &&
        !certificateArrived) {
        return;
    }
    lastState_ = status.state;
    lastDetail_ = status.detail;
    lastStateKnown_ = known;
    showStatus(status);
}

void CameraConnectingDialog::showStatus(const CaImageSourceConnectionStatus& status) {
    if (!statusLabel_ || !indicator_ || !statusSymbol_ || !certificateLabel_) {
        return;
    }
    const std::optional<ui::TextId> text = connectingStatusText(status);
    statusLabel_->setText(text ? ui::localized(*text) : u"");
    const UIColor color = status.state == CaImageSourceConnectionStatus::Failed ? kConnectingFailedColor
                                                                                : kConnectingNormalColor;
    statusLabel_->setTextColor(color);
    statusSymbol_->setTextColor(color);
    const bool connecting = status.state == CaImageSourceConnectionStatus::Connecting;
    if (connecting) {
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
    indicator_->setHidden(!connecting);
    statusSymbol_->setHidden(connecting);
    certificateWaits_ = status.state == CaImageSourceConnectionStatus::Failed &&
                        status.detail == CaImageSourceConnectionStatus::DetailUntrustedCertificate;
    // What is to be trusted is shown before the user trusts it.
    DeviceCertificateRecord certificate;
    CaImageSource* source = project_ != nullptr ? project_->getProjectImageSource() : nullptr;
    const bool shown = certificateWaits_ && getImageSourcePendingCertificate(source, &certificate);
    certificateLabel_->setText(shown ? connectingCertificateText(certificate).c_str() : u"");
    certificateLabel_->setHidden(!shown);
    setButtonTitle(DDB_OK,
                   ui::localized(certificateWaits_ ? ui::TextId::TrustCertificate : ui::TextId::Connect));
    setOkButtonEnabled(!connecting);
    form_->setNeedsLayout();
}

std::string CameraConnectingDialog::toCameraText(const char16_t* text, size_t maxLength) {
    std::string out;
    for (const char16_t* p = text; p != nullptr && *p != u'\0' && out.size() < maxLength; ++p) {
        out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    }
    return out;
}

void CameraConnectingDialog::onConnect() {
    if (!userRow_.textField || !passwordRow_.textField) {
        return;
    }
    std::string user = toCameraText(userRow_.textField->getText(), kMaxUserLength);
    std::string password = toCameraText(passwordRow_.textField->getText(), kMaxPasswordLength);
    CaImageSource* source = project_ != nullptr ? project_->getProjectImageSource() : nullptr;
    if (source != nullptr) {
        CaImageSourceCommand command(CaImageSourceCommand::SetCredentials);
        command.pointers.pointerA = user.data();
        command.pointers.pointerB = password.data();
        (void)sendImageSourceCommand(source, command);
    }
    std::fill(password.begin(), password.end(), '\0');
}

CameraConnectionWatch* CameraConnectionWatch::create(utils::IHeap* heap) {
    return utils::createHeapObject<CameraConnectionWatch>(heap);
}

void CameraConnectionWatch::destroy(CameraConnectionWatch* watch) {
    utils::destroyHeapObject(watch);
}

CameraConnectionWatch::CameraConnectionWatch(utils::IHeap* heap) : utils::HeapObject(heap) {}

CameraConnectionWatch::~CameraConnectionWatch() {
    // An open dialog must not call back into a watch that is gone.
    if (dialog_) {
        dialog_->cancelHandler = {};
        dialog_->dismiss();
    }
}

void CameraConnectionWatch::setProject(CameraConnectionWatch* watch, CaConnectionProject* project) {
    watch->project_ = project;
}

void CameraConnectionWatch::clearProject(CameraConnectionWatch* watch) {
    watch->project_ = nullptr;
    if (watch->dialog_) {
        watch->dialog_->setProject(nullptr);
    }
}

void CameraConnectionWatch::update(CameraConnectionWatch* watch) {
    CaConnectionProject* project = watch->project_;
    if (project == nullptr) {
        return;
    }
    const bool online = project->isProjectOnline();
    CaImageSource* source = project->getProjectImageSource();
    if (source == nullptr || getImageSourceType(source) != CaImageSource::TypeCamera) {
        return;
    }
    const CaImageSourceConnectionStatus status = getImageSourceConnectionStatus(source);
    if (status.state != CaImageSourceConnectionStatus::Connected && online &&
        status.detail != CaImageSourceConnectionStatus::DetailNeverConnected) {
        if (!watch->dialog_) {
            watch->dialog_ = std::make_shared<CameraConnectingDialog>();
            watch->dialog_->setProject(project);
            watch->dialog_->cancelHandler = [watch](ui::UIDialog*, const ui::UIEvent&) { watch->onCancel(); };
            watch->dialog_->show(false);
        }
        watch->dialog_->update(project);
        return;
    }
    if (watch->dialog_) {
        watch->dialog_->dismiss();
        watch->dialog_.reset();
    }
}

void CameraConnectionWatch::onCancel() {
    if (dialog_) {
        dialog_->dismiss();
    }
    if (project_ != nullptr) {
        project_->setProjectOnline(false);
    }
}
