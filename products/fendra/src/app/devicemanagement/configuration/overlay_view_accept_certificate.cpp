#include "devicemanagement/configuration/overlay_view_accept_certificate.h"

#include "common/certificate_view.h"
#include "ui/date_format.h"

OverlayViewAcceptCertificate::OverlayViewAcceptCertificate(math::vec2 position, UISize size,
                                                           std::int32_t detailCode)
    : ConfigurationOverlayView(position, size, detailCode),
      datePattern_(ui::acquireLocalizedDatePattern(u"dd.MM.yyyy")) {
    certificateView_ =
        ui::makeSharedView<CertificateView>("ovlcer0-1#CertificateView", math::vec2{0, 0}, size, true);
    certificateView_->setAutoresizingMask(ui::kResizeStretch);
    certificateView_->acceptHandler = [this] {
        if (onAction) {
            onAction();
        }
    };
    addChild(certificateView_);
}

OverlayViewAcceptCertificate::~OverlayViewAcceptCertificate() {
    certificateView_->acceptHandler = nullptr;
    ui::releaseLocalizedDatePattern(datePattern_);
}

void OverlayViewAcceptCertificate::setCertificate(const DeviceCertificateRecord& record) {
    certificateView_->setCertificate(datePattern_ != nullptr ? datePattern_ : u"dd.MM.yyyy", record);
}
