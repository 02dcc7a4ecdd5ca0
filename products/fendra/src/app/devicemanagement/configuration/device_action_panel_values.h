#pragma once
// What the configuration screen's action panel shows for a camera's status and detail codes, worked out from
// the codes and the camera's record by the panel's owner: the panel draws these values, hands their codes
// back to the owner as actions and knows nothing of the record or of what a code means.

#include "certificates/certificate_fields.h"
#include "devicemanagement/configuration/device_summary_values.h"
#include "fendra_fwd.h"
#include "projects/snapshot_image.h"
#include "ui/text_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A code as the panel uses it: the number goes back to the owner as the action to run and names the overlay
// shown for it; the texts are its message and the title of the button that runs it.
struct DeviceActionCode {
    std::uint32_t code = 0;
    std::u16string message;
    std::u16string actionText;
};

// The buttons of the bar.
enum class PanelButtons : std::uint8_t {
    // One action button.
    Action,
    // Revert and accept of edited settings.
    EditPair,
    // Revert alone while entries are incorrect.
    EntriesPair,
    // "Done" and "Cancel" of the summary.
    SummaryPair,
};

// What the status code does to the action button, and what it places over the content first.
enum class PanelStatusStep : std::uint8_t {
    None,
    // The step's action, shown disabled.
    DisableAction,
    // The step's action, which the button runs.
    OfferAction,
    // The step's action disabled and the summary covering the content.
    ConcludedSummary,
    // A blocker covers the content; the status code names it.
    NotFoundBlocker,
};

// What the detail code covers the content with.
enum class PanelDetailStep : std::uint8_t {
    // No message; the overlay goes unless the status step placed one.
    Fallback,
    // The detail's message, whose button runs the detail; the overlay goes unless the status step placed one.
    Message,
    Blocker,
    Certificate,
    Authenticate,
    ConnectWlan,
    // A waiting overlay with `waitingText`.
    Waiting,
    // A waiting overlay with `waitingText` that counts down the camera's reboot.
    Rebooting,
    Searching,
    // The comparison of the project's and the camera's settings.
    Compare,
    Summary,
};

struct DeviceActionPanelValues {
    DeviceActionCode status;
    DeviceActionCode detail;
    // The action the status step shows on the action button.
    DeviceActionCode stepAction;
    PanelButtons buttons = PanelButtons::Action;
    PanelStatusStep statusStep = PanelStatusStep::None;
    PanelDetailStep detailStep = PanelDetailStep::Fallback;
    bool singleCamera = false;
    // The action button opens the certificate's own page before it accepts the certificate.
    bool actionOpensCertificate = false;
    // The password question covers the content at once instead of waiting behind its message.
    bool authenticateExpanded = false;
    std::optional<ui::TextId> waitingText;
    // The buttons of the camera's own status (not the shown code); without a camera, the action button.
    PanelButtons recordButtons = PanelButtons::Action;
    // The certificate waiting for the installer.
    DeviceCertificateRecord certificate;
    // Only while a step shows the summary.
    std::optional<DeviceSummaryValues> summary;
    std::vector<project::SnapshotEntry> snapshots;
};

// The panel's values for `status` and `detail` (the codes shown, which need not be the camera's own);
// `device` may be null. The summary's snapshots are left to the caller.
DeviceActionPanelValues readDeviceActionPanelValues(model::DeviceData* device, std::uint32_t status,
                                                    std::uint32_t detail, bool singleCamera);
