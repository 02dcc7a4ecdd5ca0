#include "app/platform/autoupdater_dialog.h"

#include "platform/autoupdater_dialog_content.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/progress_bar.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "ui/text_context.h"

namespace app {

namespace {

constexpr UISize kUpdateDialogSize{500, 450};
constexpr std::uint32_t kUpdateDescriptionColorStyle = 38;
constexpr std::uint32_t kUpdateBarColorStyle = 26;
constexpr std::uint32_t kUpdateTrackColorStyle = 16;
constexpr std::uint32_t kUpdateIconColorStyle = 7;
constexpr std::uint32_t kUpdateIconId = 53;
constexpr float kUpdateIconSize = 100;

} // namespace

AutoUpdaterDialog::AutoUpdaterDialog(AutoUpdater& updater)
    : UIDialog(kUpdateDialogSize, kButtonOk | kButtonCancel, 1, kCheckboxNone, 1), updater_(&updater) {
    setTitle(ui::localized(ui::TextId::UpdateTitle));
    description_ = ui::makeSharedView<ui::UITextBox>("autodi0-1#UITextBox", math::vec2{0, 0},
                                                     UISize{kUpdateDialogSize.width, 50}, nullptr);
    description_->getLabel()->setVerticalAlignment(TextLayoutAlign::Center);
    description_->getLabel()->setTextColor(ui::UIStyle::getColor(kUpdateDescriptionColorStyle));
    highlights_ = ui::makeSharedView<ui::UIDocumentView>(
        "autodi0-2#UIDocumentView", nullptr, math::vec2{0, 0}, UISize{kUpdateDialogSize.width, 300});
    highlights_->setContentInsets({10, 20, 10, 20});
    highlights_->setLineSpacing(0.5f);
    cancelHandler = [this](ui::UIDialog*, const ui::UIEvent&) {
        updater_->cancelDownload();
        setOkButtonEnabled(true);
    };
    // The dialog stays open while the package downloads; the updater's alerts take it from there.
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) {
        setOkButtonEnabled(false);
        if (!updater_->startUpdate()) {
            setOkButtonEnabled(true);
        }
    };
}

AutoUpdaterDialog::~AutoUpdaterDialog() = default;

void AutoUpdaterDialog::setUpdateInfo(const AutoUpdateInfo& info) {
    setTitle(makeUpdateDialogTitle(info.version).c_str());
    description_->getLabel()->setText(info.description.c_str());
    // The text box places its label inside its margins only when it lays out.
    description_->setNeedsLayout(false);
    highlights_->setHidden(!fillUpdateHighlights(*highlights_, info.highlights));
}

std::shared_ptr<ui::UIView> AutoUpdaterDialog::createContentView(UISize containerSize) {
    description_->setSize({containerSize.width, 50});
    return description_;
}

void AutoUpdaterDialog::buildContent(ui::UIView& container) {
    fitMessageHeight();
    const UISize size = container.getSize();
    progressPanel_ = ui::makeSharedUIView("autodi0-3#UIView", {0, 0}, size);
    progressPanel_->setAutoresizingMask(ui::kResizeStretch);
    progressPanel_->setHidden(true);
    container.addChild(progressPanel_);

    progressBar_ =
        ui::makeSharedView<ui::UIProgressBar>("autodi0-4#UIProgressBar", math::vec2{40, size.height - 60},
                                              UISize{size.width - 80, 4}, ui::UIProgressBar::kBar);
    progressBar_->setColor(ui::UIStyle::getColor(kUpdateBarColorStyle));
    progressBar_->setTrackColor(ui::UIStyle::getColor(kUpdateTrackColorStyle));
    progressBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    progressPanel_->addChild(progressBar_);

    auto icon = ui::makeSharedView<ui::UILabel>(
        "autodi0-5#UILabel",
        math::vec2{(size.width - kUpdateIconSize) / 2, (size.height - kUpdateIconSize) / 2},
        UISize{kUpdateIconSize, kUpdateIconSize}, ui::getIconGlyph(kUpdateIconId));
    icon->setTextColor(ui::UIStyle::getColor(kUpdateIconColorStyle));
    icon->setFont(ui::kFontSymbol48, 0);
    icon->setTextAlignment(TextLayoutAlign::Center);
    icon->setVerticalAlignment(TextLayoutAlign::Center);
    icon->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically |
                              ui::kResizeCentreHorizontally);
    progressPanel_->addChild(icon);

    highlights_->setPosition({0, 0});
    highlights_->setSize(size);
    highlights_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(highlights_);
    setButtonTitle(DDB_OK, ui::localized(ui::TextId::UpdateButton));
}

void AutoUpdaterDialog::onProgress(float progress) {
    highlights_->setHidden(true);
    if (progressPanel_) {
        progressPanel_->setHidden(false);
        progressBar_->setProgress(progress);
    }
}

} // namespace app
