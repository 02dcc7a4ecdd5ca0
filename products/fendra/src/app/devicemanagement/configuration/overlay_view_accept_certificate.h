#pragma once
// The overlay that shows the TLS certificate a camera presented and lets the installer accept it: the
// certificate sheet with its "Accept" button, dates in the current locale's day, month and four-digit year.
// Accepting only calls onAction; the action panel that installs it accepts the pending certificate.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "fendra_fwd.h"
#include "vistrel_fwd.h"

#include <memory>

class OverlayViewAcceptCertificate final : public ConfigurationOverlayView {
public:
    static constexpr std::int32_t kDetailCode = 7;

    OverlayViewAcceptCertificate(math::vec2 position, UISize size, std::int32_t detailCode);
    ~OverlayViewAcceptCertificate() override;

    void setCertificate(const DeviceCertificateRecord& record);
    CertificateView& certificateView() const { return *certificateView_; }

    utils::FixedFunction<void()> onAction;

private:
    std::shared_ptr<CertificateView> certificateView_;
    const char16_t* datePattern_ = nullptr;
};
