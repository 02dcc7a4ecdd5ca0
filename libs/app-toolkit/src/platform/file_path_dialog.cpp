#include "app/platform/file_path_dialog.h"

#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "utils/unicode.h"

namespace app {

namespace {

constexpr float kFilePathMargin = 20;
constexpr float kFilePathHintHeight = 70;
constexpr std::uint32_t kFilePathHintColorStyle = 38;
constexpr int kFilePathWarningIcon = 2;

} // namespace

FilePathDialog::FilePathDialog(const std::string& preset)
    : ui::UIDialog(kFilePathDialogSize, kButtonOk | kButtonCancel, kFilePathWarningIcon, kCheckboxNone, 0) {
    setTitle(ui::localized(ui::TextId::PathOfTheFile));
    pathField =
        ui::makeSharedView<ui::UITextField>("filpat9-1#UITextField", math::vec2{0, 0}, UISize{100, 30},
                                            ui::UITextField::Plain, ui::UITextField::kClearButton);
    pathField->setPlaceholder(ui::localized(ui::TextId::PathOfTheFile));
    if (!preset.empty()) {
        pathField->setText(utils::toUtf16(preset).c_str(), false);
    }
}

FilePathDialog::~FilePathDialog() {
    pathField->shouldReturn = nullptr;
    pathField->textDidChange = nullptr;
}

void FilePathDialog::buildContent(ui::UIView& container) {
    const float height = ui::UIPlatformMetrics::defaultControlHeight();
    pathField->setPosition({kFilePathMargin, kFilePathMargin});
    pathField->setSize({container.getSize().width - 2 * kFilePathMargin, height});
    pathField->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    container.addChild(pathField);
    pathField->shouldReturn = [this](ui::UITextField&, const ui::UIEvent& event, bool) {
        return pressOkOnEnter(event);
    };
    pathField->textDidChange = [this](ui::UITextField& field) { setOkButtonEnabled(!field.isEmpty()); };
    setOkButtonEnabled(!pathField->isEmpty());
}

bool FilePathDialog::pressOkOnEnter(const ui::UIEvent& event) {
    if (event.type == ui::UET_KeyDown && event.key.keyCode == ui::UIKeyCode::Enter && !pathField->isEmpty()) {
        handleButton(DDB_OK, event, false);
    }
    return event.key.keyCode == ui::UIKeyCode::Enter || event.key.keyCode == ui::UIKeyCode::Escape;
}

std::shared_ptr<ui::UIView> FilePathDialog::createContentView(UISize containerSize) {
    auto hint = ui::makeSharedView<ui::UITextBox>("filpat9-2#UITextBox", math::vec2{0, 0},
                                                  UISize{containerSize.width, kFilePathHintHeight}, nullptr);
    hint->getLabel()->setText(ui::localized(ui::TextId::NoFileChooserTypePath));
    hint->getLabel()->setMultiline(true);
    hint->getLabel()->setVerticalAlignment(2);
    hint->getLabel()->setTextColor(ui::UIStyle::getColor(kFilePathHintColorStyle));
    return hint;
}

void FilePathDialog::viewDidAppear() {
    ui::UIDialog::viewDidAppear();
    pathField->becomeFirstResponder();
    pathField->setSelection(pathField->getTextLength(), pathField->getTextLength());
}

std::string FilePathDialog::path() const {
    return utils::toUtf8(pathField->getText());
}

} // namespace app
