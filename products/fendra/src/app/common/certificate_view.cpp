#include "common/certificate_view.h"

#include "common/app_colours.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/scroll_view.h"
#include "ui/sheet_view.h"

#include <algorithm>

namespace {

constexpr float kCertificateViewTitleWidth = 200;
constexpr float kCertificateViewColumnWidth = 500;
constexpr float kCertificateViewSheetWidth = 400;
constexpr float kCertificateViewAcceptWidth = 400;
constexpr float kCertificateViewRowSpace = 20;

// Blue with white text, darker when hovered, grey when disabled; a soft shadow unless disabled.
void certificateViewStyleAcceptButton(ui::UIButton& button) {
    constexpr std::uint32_t kHovered = 2;
    constexpr std::uint32_t kDisabled = 32;
    button.setFont(ui::kFontHeading, 0, ui::kButtonStateAll);
    button.setTextColor({1, 1, 1, 1}, ui::kButtonStateAll);
    button.setBackgroundColor(appRgb(57, 192, 255), ui::kButtonStateAll);
    button.setBackgroundColor(appRgb(0, 154, 237), kHovered);
    button.setBackgroundColor(appRgb(200, 200, 200), kDisabled);
    button.setTextColor(appRgb(151, 156, 164), kDisabled);
    button.setShadow({0, 0}, 6, -3, {0, 0, 0, 0.25f}, ui::kButtonStateAll);
    button.setShadow({0, 0}, 6, -3, {0, 0, 0, 0}, kDisabled);
}

} // namespace

CertificateView::CertificateView(math::vec2 position, UISize size, bool withAcceptButton)
    : UIView(position, size) {
    ui::UIFormLayouter layouter(0);
    layouter.setAlignment(1);
    form_ =
        layouter.beginForm({0, 0}, {size.width, std::max(100.0f, size.height)}, kCertificateViewTitleWidth,
                           kCertificateViewColumnWidth, UIRect{30, 30, 10, 30});
    form_->setSize(size);
    form_->setAutoresizingMask(ui::kResizeStretch);
    addChild(form_);
    layouter.addHeader(ui::localized(ui::TextId::Certificate));
    address_ = layouter.addHeader(u"title");

    sheet_ = ui::makeSharedView<ui::SheetView>("certvi0-1#SheetView", math::vec2{0, 0},
                                               UISize{size.width, 100}, 0, 0);
    sheet_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    sheet_->setDefaultLabelStyle(9, 0, appRgb(122, 127, 136));
    const ui::TextId titles[4] = {ui::TextId::Subject, ui::TextId::Issuer, ui::TextId::Validity,
                                  ui::TextId::Sha1Fingerprint};
    std::shared_ptr<ui::UILabel>* values[4] = {&subject_, &issuer_, &validity_, &fingerprint_};
    for (int row = 0; row < 4; ++row) {
        auto title = ui::makeSharedView<ui::UILabel>("certvi0-2#UILabel", math::vec2{0, 0}, UISize{100, 20},
                                                     ui::localized(titles[row]));
        *values[row] =
            ui::makeSharedView<ui::UILabel>("certvi0-3#UILabel", math::vec2{0, 0}, UISize{100, 20}, u"");
        (*values[row])->setMultiline(true);
        sheet_->setCellView(title, 0, row);
        sheet_->setCellView(*values[row], 1, row);
    }
    // The fingerprint wraps between its bytes only.
    fingerprint_->setBreaksAfterColons(true);
    sheet_->setColumnFitsContent(0, true);
    sheet_->setColumnFont(0, 8, 12, appRgb(151, 156, 164));
    sheet_->setPreferredColumnWidth(100);
    layouter.addView(sheet_, [](ui::UIView* view, float available) {
        const float width = std::min(available, kCertificateViewSheetWidth);
        const float left = (available - width) / 2;
        return UIRect{0, left, view->getSize().height, left + width};
    });

    if (withAcceptButton) {
        layouter.addSpacer(kCertificateViewRowSpace);
        layouter.beginRow(nullptr, 0, {}, UIRect{0, 0, 0, 0});
        accept_ =
            ui::makeSharedView<ui::UIButton>("certvi0-4#UIButton", math::vec2{0, 0},
                                             UISize{kCertificateViewAcceptWidth, layouter.getRowHeight()},
                                             ui::localized(ui::TextId::AcceptCertificateView));
        certificateViewStyleAcceptButton(*accept_);
        accept_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (acceptHandler) {
                acceptHandler();
            }
        };
        layouter.addRowElement(accept_, 100, 0, false);
        layouter.endRow();
    }
    layouter.end();
}

CertificateView::~CertificateView() = default;

void CertificateView::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    sheet_->relayout();
}

void CertificateView::setCertificate(std::u16string_view datePattern, const DeviceCertificateRecord& record) {
    if (record.state == kDeviceCertificateNotReceived) {
        return;
    }
    fillCertificateFields(fields_, record, datePattern);
    showFields();
}

void CertificateView::showFields() {
    address_->setText(fields_.address.c_str());
    subject_->setText(fields_.subject.c_str());
    issuer_->setText(fields_.issuer.c_str());
    validity_->setText(fields_.validity.c_str());
    fingerprint_->setText(fields_.fingerprint.c_str());
    sheet_->relayout();
    setNeedsLayout(false);
}
