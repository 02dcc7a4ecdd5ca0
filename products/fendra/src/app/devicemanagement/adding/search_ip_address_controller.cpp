#include "devicemanagement/adding/search_ip_address_controller.h"

#include "model/device_connection_manager.h"
#include "model/device_status.h"
#include "model/project_model.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/form_view.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/ip_address.h"

#include <cstring>
#include <string>

namespace devicemanagement {

namespace {

// The available action that says the camera answers over its control protocol.
constexpr std::uint32_t kSearchIpReachable = 0x2;

} // namespace

SearchIPAddressController::SearchIPAddressController(model::ProjectModel& model, std::uint32_t options,
                                                     const char16_t* preset)
    : model_(model), options_(options), preset_(preset != nullptr ? preset : u"") {
    setTitle(ui::localized(ui::TextId::DirectCameraConnectionLan));
    statusHandler_ = std::make_shared<model::DeviceEventObserver>([this](model::DeviceData* device) {
        if (device != nullptr) {
            onDeviceStatus(*device);
        }
    });
}

SearchIPAddressController::~SearchIPAddressController() {
    // The provisional camera holds only a weak reference: dropping ours silences it.
    statusHandler_.reset();
}

std::shared_ptr<ui::UIView> SearchIPAddressController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getCorporateColor(8));
    form_ = ui::makeSharedView<ui::UIFormView>("search1-1#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({16, 16, 16, 16});
    form_->setVerticalAlignment(1);
    form_->setItemWidth(400);
    root->addChild(form_);
    field_ = form_->addTextField(nullptr, nullptr, 0);
    field_->setPlaceholder(ui::localized(ui::TextId::IpAddressSearchPlaceholder));
    if (!preset_.empty()) {
        field_->setText(preset_.c_str(), false);
    }
    field_->textDidChange = [this](ui::UITextField&) { validate(); };
    field_->shouldReturn = [this](ui::UITextField&, const ui::UIEvent&, bool) { return handleReturn(); };
    if ((options_ & kOfferSettingsImport) != 0) {
        form_->addSpacing(20);
        checkbox_ = form_->addCheckbox(ui::localized(ui::TextId::ImportCameraSettings));
        checkbox_->changeCallback = [this](ui::UICheckbox*, bool checked) { importSettings_ = checked; };
        form_->addDescription(ui::localized(ui::TextId::UseCurrentCameraSettingsInstead), nullptr);
    }
    return root;
}

void SearchIPAddressController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (field_ && !field_->isEmpty()) {
        validate();
    } else if (state_ != Invalid) {
        state_ = Invalid;
        showState();
    }
}

void SearchIPAddressController::viewDidAppear() {
    if (state_ == Invalid && field_) {
        if (ui::UIViewManager* manager = ui::getUIViewManager()) {
            manager->setFirstResponder(field_);
        }
    }
}

void SearchIPAddressController::validate() {
    if (!field_ || field_->isEmpty()) {
        setState(Invalid);
        return;
    }
    char narrow[512] = {};
    const char16_t* text = field_->getText();
    std::size_t length = 0;
    for (; text[length] != 0 && length + 1 < sizeof narrow; ++length) {
        narrow[length] = text[length] < 0x80 ? static_cast<char>(text[length]) : '?';
    }
    std::uint8_t bytes[4] = {};
    if (!net::parseIPv4Address(narrow, bytes, net::kIPv4HostAddress)) {
        setState(Invalid);
        return;
    }
    std::memcpy(&address_, bytes, sizeof bytes);
    setState(Valid);
}

bool SearchIPAddressController::handleReturn() {
    if (state_ != Valid) {
        return false;
    }
    startSearch();
    return true;
}

void SearchIPAddressController::setState(State state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    showState();
}

void SearchIPAddressController::showState() {
    if (field_) {
        field_->setEnabled(state_ != Searching);
    }
    ModalWorkflowBaseDialog* frame = baseDialog_;
    if (frame == nullptr) {
        return;
    }
    ui::UIButton* button = frame->getBarButton(2);
    if (button != nullptr) {
        button->setHidden(false);
        switch (state_) {
        case Searching:
            button->setText(u"");
            button->setEnabled(false);
            break;
        case NotFound:
            button->setText(ui::localized(ui::TextId::RetrySearchIp));
            button->setEnabled(true);
            button->setAlpha(1);
            break;
        default:
            button->setText(ui::localized(ui::TextId::ConnectSearchIp));
            button->setEnabled(state_ == Valid);
            button->setAlpha(state_ == Valid ? 1.0f : 0.6f);
            break;
        }
        button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (state_ == Valid || state_ == NotFound) {
                startSearch();
            }
        };
        frame->layoutBarButtons();
    }
    switch (state_) {
    case Searching:
        frame->showMessage(ui::localized(ui::TextId::ConnectingSearchIp), nullptr, 6, nullptr);
        break;
    case NotFound:
        frame->showMessage(ui::localized(ui::TextId::NoCameraIpAddressFound), nullptr, 5, nullptr);
        break;
    default:
        frame->showMessage(ui::localized(ui::TextId::EnterAValidIpAddress),
                           ui::localized(ui::TextId::IfCameraReachableLanKnowIp), 1, nullptr);
        break;
    }
}

void SearchIPAddressController::startSearch() {
    const bool withDefaults = model_.isRegularProject() && (options_ & kOfferSettingsImport) != 0;
    model::DeviceConfiguration record;
    record.ipAddress = address_;
    record.ntpMode = 2;
    record.setFlags = model::IP4;
    model::DeviceData* device = model_.addDeviceWithConfiguration(
        record, model::DCV_RetrievedValue, model::ProjectModel::DK_Standalone, withDefaults);
    if (device == nullptr) {
        return;
    }
    device->setStatusObserver(statusHandler_);
    // Searching before the first report, so that the reports of the check can end it.
    checkSeen_ = false;
    setState(Searching);
    model_.connectDevice(device);
    model_.connectionManager().checkReachability(device, model::DeviceConnectionManager::ChannelVoq, 0);
    onDeviceStatus(*device);
}

void SearchIPAddressController::onDeviceStatus(model::DeviceData& device) {
    if (state_ != Searching) {
        return;
    }
    const std::uint32_t detail = device.getStatus().second;
    if ((device.getAvailableActions() & kSearchIpReachable) != 0 ||
        detail == model::kStatusAcceptCertificate || device.hasStateFlags(model::SF_CertificatePending)) {
        device.setStatusObserver({});
        if (completion) {
            completion(&device, importSettings_);
        }
        return;
    }
    if (detail == model::kStatusSearching || device.hasStateFlags(model::SF_Checking) ||
        (device.getRunningWorkflows() & model::RW_CheckReachability) != 0) {
        checkSeen_ = true;
        return;
    }
    // Reports from before the check say nothing about the camera yet.
    if (checkSeen_) {
        setState(NotFound);
    }
}

} // namespace devicemanagement
