#pragma once
// The view of the TLS certificate a camera presented: a "Certificate" header, the camera's address, a sheet
// with subject, issuer, validity and SHA-1 fingerprint, and optionally an "Accept" button whose press runs
// the owner's handler. The screen that asks the user to trust an unknown camera certificate embeds it.
//
// Thread: main thread only.

#include "certificates/certificate_fields.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>
#include <string_view>

class CertificateView : public ui::UIView {
public:
    CertificateView(math::vec2 position, UISize size, bool withAcceptButton);
    ~CertificateView() override;

    void onLayout(const ui::UILayoutRecord& record) override;

    // Fills the texts from the record (nothing changes for a record without a certificate); `datePattern`
    // formats the validity (the accepting screen passes the pattern of "dd.MM.yyyy").
    void setCertificate(std::u16string_view datePattern, const DeviceCertificateRecord& record);

    utils::FixedFunction<void()> acceptHandler;

    const CertificateFields& getFields() const { return fields_; }
    const std::shared_ptr<ui::SheetView>& getSheet() const { return sheet_; }
    const std::shared_ptr<ui::UIButton>& getAcceptButton() const { return accept_; }

private:
    void showFields();

    std::shared_ptr<ui::UIScrollView> form_;
    std::shared_ptr<ui::SheetView> sheet_;
    std::shared_ptr<ui::SelfLayoutingFormLabel> address_;
    std::shared_ptr<ui::UILabel> subject_;
    std::shared_ptr<ui::UILabel> issuer_;
    std::shared_ptr<ui::UILabel> validity_;
    std::shared_ptr<ui::UILabel> fingerprint_;
    std::shared_ptr<ui::UIButton> accept_;
    CertificateFields fields_;
};
