#include "devicemanagement/configuration/device_action_panel_values.h"

#include "devicemanagement/configuration/device_status_texts.h"
#include "model/device_connection_manager.h"
#include "model/device_data.h"
#include "model/device_status.h"

namespace {

DeviceActionCode panelValuesCode(std::uint32_t code) {
    return DeviceActionCode{code, getDeviceStatusMessage(code), getDeviceStatusActionText(code)};
}

PanelButtons panelValuesButtons(std::uint32_t status) {
    switch (status) {
    case model::kStatusChangedSettings:
        return PanelButtons::EditPair;
    case model::kStatusIncorrectEntries:
        return PanelButtons::EntriesPair;
    case model::kStatusFinalReview:
        return PanelButtons::SummaryPair;
    default:
        return PanelButtons::Action;
    }
}

// The status step and the action it shows.
void panelValuesStatusStep(DeviceActionPanelValues& values, std::uint32_t status, bool singleCamera) {
    const auto step = [&values](PanelStatusStep kind, std::uint32_t action) {
        values.statusStep = kind;
        values.stepAction = panelValuesCode(action);
    };
    switch (status) {
    case model::kStatusNothingToDo:
    case model::kStatusManagedByRecorder:
    case model::kStatusRecording:
    case model::kStatusFirmwareNotSupported:
    case model::kStatusIncomplete:
    case model::kStatusRebooting:
        step(PanelStatusStep::DisableAction, model::kStatusWriteConfiguration);
        return;
    case model::kStatusMacAddressRequired:
    case model::kStatusBusy:
        if (!singleCamera) {
            step(PanelStatusStep::DisableAction, model::kStatusWriteConfiguration);
        } else if (status == model::kStatusBusy) {
            step(PanelStatusStep::DisableAction, model::kStatusBusy);
        }
        return;
    case model::kStatusNotReachableDirectly:
    case model::kStatusCompleteNotReachable:
        if (singleCamera) {
            step(PanelStatusStep::DisableAction, model::kStatusWriteConfiguration);
        } else {
            step(PanelStatusStep::OfferAction, model::kStatusNotFoundInLan);
        }
        return;
    case model::kStatusFinishSetup:
        if (singleCamera) {
            step(PanelStatusStep::DisableAction, model::kStatusWriteConfiguration);
        }
        return;
    case model::kStatusSearching:
        step(PanelStatusStep::DisableAction,
             singleCamera ? model::kStatusWriteConfiguration : model::kStatusNotFoundInLan);
        return;
    case model::kStatusConcluded:
        if (!singleCamera) {
            step(PanelStatusStep::ConcludedSummary, model::kStatusConcluded);
        }
        return;
    case model::kStatusNotFoundInLan:
        if (singleCamera) {
            values.statusStep = PanelStatusStep::NotFoundBlocker;
        }
        return;
    default:
        return;
    }
}

PanelDetailStep panelValuesDetailStep(std::uint32_t detail, bool singleCamera) {
    const auto either = [singleCamera](PanelDetailStep single, PanelDetailStep several) {
        return singleCamera ? single : several;
    };
    switch (detail) {
    case model::kStatusAmbiguousAddress:
    case model::kStatusRecording:
        return either(PanelDetailStep::Blocker, PanelDetailStep::Fallback);
    case model::kStatusFirmwareNotSupported:
        return PanelDetailStep::Blocker;
    case model::kStatusAcceptCertificate:
        return PanelDetailStep::Certificate;
    case model::kStatusAuthenticate:
        return PanelDetailStep::Authenticate;
    case model::kStatusFinishSetup:
    case model::kStatusDisconnectWlan:
    case model::kStatusReopen:
        return either(PanelDetailStep::Fallback, PanelDetailStep::Message);
    case model::kStatusConnectWlan:
        return either(PanelDetailStep::ConnectWlan, PanelDetailStep::Message);
    case model::kStatusJoinWlan:
        return either(PanelDetailStep::Waiting, PanelDetailStep::Fallback);
    case model::kStatusTryWlan:
    case model::kStatusOpenImageSettings:
        return PanelDetailStep::Message;
    case model::kStatusNotFoundInLan:
        return either(PanelDetailStep::Blocker, PanelDetailStep::Message);
    case model::kStatusTurnOffWlan:
        return either(PanelDetailStep::Message, PanelDetailStep::Fallback);
    case model::kStatusAuthenticating:
        return PanelDetailStep::Waiting;
    case model::kStatusRebooting:
        return PanelDetailStep::Rebooting;
    case model::kStatusSearching:
        return PanelDetailStep::Searching;
    case model::kStatusCompareSettings:
        return PanelDetailStep::Compare;
    case model::kStatusFinalReview:
        return either(PanelDetailStep::Fallback, PanelDetailStep::Summary);
    default:
        return PanelDetailStep::Fallback;
    }
}

std::optional<ui::TextId> panelValuesWaitingText(std::uint32_t detail) {
    switch (detail) {
    case model::kStatusJoinWlan:
        return ui::TextId::ConnectingPleaseWait;
    case model::kStatusAuthenticating:
        return ui::TextId::AuthenticatingPleaseWait;
    case model::kStatusRebooting:
        return ui::TextId::PleaseWait;
    default:
        return std::nullopt;
    }
}

DeviceCertificateRecord panelValuesCertificate(const model::PendingCertificate* pending) {
    DeviceCertificateRecord record;
    if (pending == nullptr) {
        record.state = kDeviceCertificateNotReceived;
        return record;
    }
    record.address = pending->url;
    record.der = deviceCertificateDer(pending->bytes.data(), pending->bytes.size(), pending->kind);
    return record;
}

} // namespace

DeviceActionPanelValues readDeviceActionPanelValues(model::DeviceData* device, std::uint32_t status,
                                                    std::uint32_t detail, bool singleCamera) {
    DeviceActionPanelValues values;
    values.status = panelValuesCode(status);
    values.detail = panelValuesCode(detail);
    values.buttons = panelValuesButtons(status);
    values.singleCamera = singleCamera;
    panelValuesStatusStep(values, status, singleCamera);
    values.detailStep = panelValuesDetailStep(detail, singleCamera);
    values.actionOpensCertificate = status == model::kStatusAcceptCertificate;
    values.waitingText = panelValuesWaitingText(detail);
    values.authenticateExpanded = singleCamera;
    // The certificate's page opens only for the certificate's own code.
    const bool certificate =
        status == model::kStatusAcceptCertificate || detail == model::kStatusAcceptCertificate;
    if (device == nullptr) {
        if (certificate) {
            values.certificate = panelValuesCertificate(nullptr);
        }
        return values;
    }
    values.authenticateExpanded = singleCamera || device->hasStateFlags(model::SF_TakeSettingsFromCamera);
    values.recordButtons = panelValuesButtons(device->getStatus().first);
    if (certificate) {
        values.certificate = panelValuesCertificate(device->getPendingCertificate());
    }
    if (values.statusStep == PanelStatusStep::ConcludedSummary ||
        values.detailStep == PanelDetailStep::Summary) {
        values.summary = readDeviceSummary(*device);
    }
    return values;
}
