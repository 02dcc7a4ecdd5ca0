#include "devicemanagement/configuration/overlay_view_config_mismatch.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/config_mismatch_delegate.h"
#include "devicemanagement/configuration/config_mismatch_values.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"
#include "ui/style.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kMismatchTableWidth = 400;
// Between the texts of the key that tells whether a refresh changes what the overlay shows.
constexpr char16_t kMismatchKeySeparator = u'\u001F';
constexpr UIColor kMismatchGrey{0.478f, 0.498f, 0.533f, 1};
constexpr UIColor kMismatchGrid{0.941f, 0.941f, 0.941f, 1};

} // namespace

OverlayViewConfigMismatch::OverlayViewConfigMismatch(math::vec2 position, UISize size,
                                                     std::int32_t detailCode,
                                                     IConfigMismatchDelegate* delegate)
    : ConfigurationOverlayView(position, size, detailCode), delegate_(delegate) {
    setBackgroundColor({1, 1, 1, 1});
}

OverlayViewConfigMismatch::~OverlayViewConfigMismatch() = default;

void OverlayViewConfigMismatch::refreshContent() {
    const std::optional<ConfigMismatchValues> values =
        delegate_ != nullptr ? delegate_->configMismatchValues() : std::nullopt;
    if (!values) {
        removeAllChildren(false);
        form_.reset();
        sheet_.reset();
        writeButton_.reset();
        importButton_.reset();
        incompleteLabel_.reset();
        passwordsLabel_.reset();
        contentKey_.clear();
        return;
    }
    const std::vector<ConfigMismatchValues::Row>& rows = values->rows;
    const bool writable = values->writable;
    const bool incomplete = values->incomplete;
    const bool importable = values->importable;

    // A status refresh that changes nothing shown leaves the overlay as it is: its scroll position, and the
    // buttons where the pointer found them.
    std::u16string key;
    for (const ConfigMismatchValues::Row& entry : rows) {
        key += entry.empty ? u'e' : entry.marked ? u'm' : u'r';
        key += entry.ours;
        key += kMismatchKeySeparator;
        key += entry.theirs;
        key += kMismatchKeySeparator;
    }
    key += writable ? u'w' : u'-';
    key += incomplete ? u'i' : u'-';
    key += importable ? u'm' : u'-';
    key += values->passwordsDiffer ? u'p' : u'-';
    if (form_ != nullptr && key == contentKey_) {
        return;
    }
    contentKey_ = key;
    const math::vec2 offset = form_ != nullptr ? form_->getContentOffset() : math::vec2{0, 0};
    removeAllChildren(false);
    sheet_.reset();
    writeButton_.reset();
    importButton_.reset();
    incompleteLabel_.reset();
    passwordsLabel_.reset();

    const UISize size = getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("ovlmis0-1#UIFormView", math::vec2{0, 0}, size);
    ui::UIFormView* form = form_.get();
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setItemWidth(kMismatchTableWidth);
    form->setContentInsets({10, 50, 10, 10});
    addChild(form_);

    sheet_ = ui::makeSharedView<ui::SheetView>("ovlmis0-2#SheetView", math::vec2{0, 0},
                                               UISize{kMismatchTableWidth, std::max(0.0f, size.height - 60)},
                                               0, 3);
    sheet_->setAutoresizingMask(ui::kResizeStretch);
    sheet_->setDefaultLabelStyle(9, 0, kMismatchGrey);
    sheet_->setColumnFitsContent(0, true);
    sheet_->setRowColor(0, {1, 1, 1, 1});
    sheet_->setGridLineColor(kMismatchGrid);
    const UIColor marker = ui::UIStyle::getCorporateColor(10);
    const int header = sheet_->addRow(u"", ui::localized(ui::TextId::ProjectMismatch),
                                      ui::localized(ui::TextId::CameraMismatch));
    sheet_->setRowFont(header, 8, 12, kMismatchGrey);
    for (const ConfigMismatchValues::Row& entry : rows) {
        if (entry.empty) {
            sheet_->addEmptyRow();
            continue;
        }
        const std::u16string caption = getDeviceParameterDisplayName(entry.parameter);
        const int index = sheet_->addRow(caption.c_str(), entry.ours.c_str(), entry.theirs.c_str());
        if (entry.marked) {
            sheet_->setRowColor(index, marker);
        }
    }

    sheet_->setColumnFont(0, 8, 12, kMismatchGrey);
    sheet_->setColumnAlignment(0, 2);
    sheet_->setPreferredColumnWidth(90);
    sheet_->relayout();
    ui::UIFormView::RowMetrics tableRow;
    tableRow.insets.bottom = 30;
    ui::SheetView* sheet = sheet_.get();
    form->addCustomView(
        sheet_,
        [sheet](ui::UIView*, float width) {
            const float w = std::min(width, kMismatchTableWidth);
            const float x = (width - w) / 2;
            return UIRect{0, x, sheet->getPreferredSize(w).height(), x + w};
        },
        &tableRow);

    if (values->passwordsDiffer) {
        passwordsLabel_ = form->addLabel(ui::localized(ui::TextId::PasswordsDifferTypeOrWrite), 0);
    }
    // The buttons' direction glyphs are not in the icon font: their titles are the texts alone.
    writeButton_ = form->addButton(ui::localized(ui::TextId::WriteToCamera));
    writeButton_->setEnabled(writable);
    IConfigMismatchDelegate* delegate = delegate_;
    // The camera asked about is the one selected when the button is pressed.
    writeButton_->onClicked = [delegate](ui::UIButton*, const ui::UIEvent&) {
        delegate->configMismatchWriteChosen();
    };
    if (incomplete) {
        incompleteLabel_ = form->addLabel(ui::localized(ui::TextId::NotAllowedWhileLocal), 0);
    }
    importButton_ = form->addButton(ui::localized(ui::TextId::ImportFromCameraMismatch));
    importButton_->setEnabled(importable);
    importButton_->onClicked = [delegate](ui::UIButton*, const ui::UIEvent&) {
        delegate->configMismatchImportChosen();
    };
    // Rebuilt because something shown changed: the table stays where the installer scrolled it.
    if (offset.y != 0 || offset.x != 0) {
        form->updateLayout(false);
        form->setContentOffset(offset, false, true);
    }
}
