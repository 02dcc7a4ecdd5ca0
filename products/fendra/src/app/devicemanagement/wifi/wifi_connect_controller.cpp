#include "devicemanagement/wifi/wifi_connect_controller.h"

#include "devicemanagement/wifi/wifi_connection_module.h"
#include "helper/conversion_helpers.h"
#include "ui/activity_indicator.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace devicemanagement {

namespace {

// The WLAN password, as the field takes it and as the module keeps it.
constexpr std::int32_t kWifiConnectMaxPassword = 64;
constexpr std::size_t kWifiConnectPassphraseBytes = 65;

} // namespace

WifiConnectController::WifiConnectController(ModalWorkflowBaseDialog* dialog, WifiQrScanProvider qrScan,
                                             ConnectionModule_Wifi& module, bool qrAllowed,
                                             std::int32_t resultCode, const WifiCameraSelection& selection,
                                             WifiFlowCompletion completion)
    : qrScan_(std::move(qrScan)), module_(module), qrAllowed_(qrAllowed), resultCode_(resultCode),
      selection_(selection), completion_(std::move(completion)) {
    baseDialog_ = dialog;
    if (selection_.name[0] != 0) {
        setTitle(selection_.name);
    }
}

WifiConnectController::~WifiConnectController() {
    if (listening_) {
        module_.removeConnectionListener(nullptr, this);
    }
}

std::shared_ptr<ui::UIView> WifiConnectController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getCorporateColor(8));
    const UISize size = root->getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("scanwl2-D#UIFormView", math::vec2{0, 0}, size);
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setItemWidth(350);
    form_->setVerticalAlignment(1);
    root->addChild(form_);
    field_ = form_->addTextField(nullptr, u"", 0);
    field_->setIdentifier("scanwl2-A#UITextField");
    field_->setPlaceholder(ui::localized(ui::TextId::EnterWlanPassword));
    field_->setSecureTextEntry();
    field_->setMaxLength(kWifiConnectMaxPassword);
    if (selection_.passphraseText[0] != 0) {
        field_->setText(selection_.passphraseText, false);
    }
    field_->textDidChange = [this](ui::UITextField& field) {
        setState(field.isEmpty() ? NeedsPassword : Ready);
    };
    field_->shouldReturn = [this](ui::UITextField& field, const ui::UIEvent&, bool) {
        if (field.isEmpty() || state_ == Connecting) {
            return false;
        }
        setState(Connect);
        return true;
    };
    if (qrAllowed_ && qrScan_) {
        form_->addSeparator(40, 40);
        scanButton_ = form_->addButton(ui::localized(ui::TextId::ScanQrCodeWifiConnect));
        scanButton_->setIdentifier("scanwl2-C#UIButton");
        scanButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { scanQrCode(); };
    }
    status_ =
        ui::makeSharedView<ui::UILabel>("scanwl2-E#UILabel", math::vec2{0, 0}, UISize{size.width, 30}, u"");
    status_->setFont(ui::kFontSymbol150, 0);
    status_->setTextAlignment(2);
    status_->setAutoresizingMask(ui::kResizeStretch);
    status_->setPosition({0, (size.height - 30) / 2 - 20});
    status_->setHidden(true);
    root->addChild(status_);
    const float width = std::min(size.width - 20, 300.0f);
    activity_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "scanwl2-F#UIActivityIndicatorView",
        math::vec2{(size.width - width) / 2, (size.height + 30 - 30) / 2}, UISize{width, 12}, 0);
    activity_->setAutoresizingMask(ui::kResizeStretch);
    activity_->setHidden(true);
    root->addChild(activity_);
    return root;
}

void WifiConnectController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (form_) {
        form_->setHidden(true);
    }
}

void WifiConnectController::viewDidAppear() {
    ModalWorkflowController::viewDidAppear();
    const bool hasText = field_ && !field_->isEmpty();
    listening_ = module_.addConnectionListener(&WifiConnectController::onConnectionEvent, this);
    visible_ = true;
    if (hasText) {
        // A password from the project or a label code: connect at once.
        setState(Ready);
        setState(Connect);
        return;
    }
    form_->setHidden(false);
    setState(NeedsPassword);
    if (ui::UIViewManager* manager = ui::getUIViewManager()) {
        manager->setFirstResponder(field_);
    }
}

void WifiConnectController::viewWillDisappear(ui::UIViewController* replacing) {
    visible_ = false;
    if (listening_) {
        module_.removeConnectionListener(nullptr, this);
        listening_ = false;
    }
    ModalWorkflowController::viewWillDisappear(replacing);
}

void WifiConnectController::setState(std::uint32_t state) {
    state_ = state;
    ModalWorkflowBaseDialog* frame = baseDialog_;
    switch (state) {
    case NeedsPassword:
        form_->setHidden(false);
        showAction(ui::TextId::ConnectWifiConnect, false);
        if (frame != nullptr) {
            frame->showMessage(ui::localized(ui::TextId::EnterWlanPassword), nullptr, 3, nullptr);
        }
        break;
    case Ready:
        showAction(ui::TextId::ConnectWifiConnect, true);
        if (frame != nullptr) {
            frame->clearMessage();
        }
        break;
    case Connect:
        connect();
        break;
    case Connecting:
        hideAction();
        if (frame != nullptr) {
            frame->showMessage(ui::localized(ui::TextId::ConnectingWifiConnect), nullptr, 1, nullptr);
        }
        setBusy(true);
        break;
    case Joined:
        setBusy(false);
        joined();
        break;
    case Failed:
        if (frame != nullptr) {
            frame->showMessage(ui::localized(ui::TextId::CouldNotConnect), nullptr, 5, nullptr);
        }
        setBusy(false);
        form_->setHidden(false);
        showAction(ui::TextId::RetryWifiConnect, true);
        break;
    case Incomplete:
        setBusy(false);
        form_->setHidden(false);
        if (frame != nullptr) {
            frame->showMessage(ui::localized(ui::TextId::ConnectionNotFullyEstablished), nullptr, 5, nullptr);
        }
        showAction(ui::TextId::Retry, true);
        break;
    case DeniedByUser:
        setBusy(false);
        setState(NeedsPassword);
        state_ = DeniedByUser;
        showAction(ui::TextId::RetryWifiConnect, !field_->isEmpty());
        break;
    case DeniedBySystem:
        setBusy(false);
        if (frame != nullptr) {
            frame->showMessage(ui::localized(ui::TextId::NetworkConfigurationServiceNot), nullptr, 5,
                               nullptr);
        }
        hideAction();
        break;
    default:
        break;
    }
}

void WifiConnectController::connect() {
    // The passphrase as UTF-8 (what NetworkManager takes), cut at a character boundary; the copy is wiped.
    char passphrase[kWifiConnectPassphraseBytes] = {};
    if (utils::utf16ToUtf8(field_->getText(), passphrase, sizeof passphrase) < 0) {
        passphrase[0] = 0;
    }
    const int result = module_.connectToCamera(selection_.cameraMac, passphrase);
    std::memset(passphrase, 0, sizeof passphrase);
    if (result == ConnectionModule_Wifi::kConnecting) {
        hideAction();
        setState(Connecting);
        state_ = Connecting;
        return;
    }
    if (result == ConnectionModule_Wifi::kConnectAlreadyRunning) {
        setState(Failed);
        form_->setHidden(true);
        hideAction();
        showAlreadyKnownAlert();
        return;
    }
    // Refused: the form returns for another try.
    hideAction();
    form_->setHidden(false);
    setBusy(false);
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(ui::localized(ui::TextId::CouldNotConnect), nullptr, 5, nullptr);
    }
    showAction(ui::TextId::RetryWifiConnect, !field_->isEmpty());
    state_ = Failed;
}

void WifiConnectController::joined() {
    const WifiConnectionInfo& info = module_.getConnectionInfo(true);
    selection_.passphrase = module_.findPassphrase(info);
    const bool sameCamera = std::memcmp(info.cameraMac, selection_.cameraMac, 6) == 0;
    if (selection_.connectDirectly == 1) {
        if (sameCamera && completion_) {
            completion_(selection_, resultCode_);
        }
        return;
    }
    if (module_.isConnectedToCamera() && info.link.valid == 1 && baseDialog_ != nullptr) {
        baseDialog_->popToRootViewController(1);
    }
}

void WifiConnectController::setBusy(bool busy) {
    if (busy) {
        form_->setHidden(true);
    }
    status_->setHidden(!busy);
    activity_->setHidden(!busy);
    if (busy) {
        status_->setText(ui::localized(ui::TextId::ConnectingWifiConnect));
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
    }
}

void WifiConnectController::showAction(ui::TextId textId, bool enabled) {
    if (baseDialog_ == nullptr) {
        return;
    }
    if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
        button->setText(ui::localized(textId));
        button->setHidden(false);
        button->setEnabled(enabled);
        button->setAlpha(enabled ? 1.0f : 0.6f);
        button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (state_ != Connecting && field_ && !field_->isEmpty()) {
                setState(Connect);
            }
        };
        baseDialog_->layoutBarButtons();
    }
}

void WifiConnectController::hideAction() {
    if (baseDialog_ == nullptr) {
        return;
    }
    if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
        button->setHidden(true);
        button->setEnabled(false);
    }
}

void WifiConnectController::dismissFlow() {
    if (baseDialog_ != nullptr && baseDialog_->cancelHandler) {
        baseDialog_->cancelHandler();
    }
}

void WifiConnectController::showAlreadyKnownAlert() {
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::ConnectingWlanCameraFailed),
        ui::localized(ui::TextId::ConnectingCameraFailsIfConnected), ui::UIDialog::kButtonOk,
        ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::CloseWifiConnect));
    ModalWorkflowBaseDialog* frame = baseDialog_;
    alert->okHandler = [frame](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (frame != nullptr && frame->cancelHandler) {
            frame->cancelHandler();
        }
    };
    alert->show(false);
}

void WifiConnectController::scanQrCode() {
    if (!qrScan_ || state_ == Connecting) {
        return;
    }
    // The scan may end after this step is gone (the dialog closed meanwhile).
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    qrScan_([self](const std::vector<std::u16string>& texts) {
        if (std::shared_ptr<ui::UIViewController> step = self.lock()) {
            static_cast<WifiConnectController*>(step.get())->handleQrScanResult(texts);
        }
    });
}

void WifiConnectController::handleQrScanResult(const std::vector<std::u16string>& texts) {
    // One scan gives one text; anything else is no answer to the request.
    if (texts.size() != 1 || !field_) {
        return;
    }
    helper::DeviceLabel label = helper::parseDeviceLabelCode(texts.front());
    if (!helper::hasWlanPassphrase(label)) {
        return;
    }
    // The label's password is 20 digits.
    char16_t passphrase[std::size(label.wlanPassphrase)] = {};
    for (std::size_t i = 0; label.wlanPassphrase[i] != 0; ++i) {
        passphrase[i] = static_cast<char16_t>(label.wlanPassphrase[i]);
    }
    field_->setText(passphrase, false);
    std::memset(passphrase, 0, sizeof passphrase);
    std::memset(label.wlanPassphrase, 0, sizeof label.wlanPassphrase);
    if (!visible_) {
        // On its way back on screen: viewDidAppear connects with the text in the field.
        return;
    }
    setState(Ready);
    setState(Connect);
}

void WifiConnectController::onConnectionEvent(void* context, std::int32_t event) {
    static_cast<WifiConnectController*>(context)->handleConnectionEvent(event);
}

void WifiConnectController::handleConnectionEvent(std::int32_t event) {
    switch (event) {
    case ConnectionModule_Wifi::Connected:
        setState(Joined);
        break;
    case ConnectionModule_Wifi::ConnectFailed:
        setState(Failed);
        break;
    case ConnectionModule_Wifi::AddressTimeout:
        setState(Incomplete);
        break;
    case ConnectionModule_Wifi::AccessDeniedByUser:
        setState(DeniedByUser);
        break;
    case ConnectionModule_Wifi::AccessDeniedBySystem:
        setState(DeniedBySystem);
        break;
    case ConnectionModule_Wifi::AccessAllowed:
        dismissFlow();
        break;
    default:
        break;
    }
}

} // namespace devicemanagement
