#include "projectconfiguration/conflict_solution_options_controller.h"

#include "common/app_colours.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

void conflictOptionsStyle(ui::UIIconButton& button) {
    button.setFont(ui::kFontHeading, 0, ui::kButtonStateAll);
    button.setTextColor({1, 1, 1, 1}, ui::kButtonStateAll);
    button.setIconColor({1, 1, 1, 1}, ui::kButtonStateAll);
    button.setBackgroundColor(appRgb(4, 82, 125), ui::kButtonStateAll);
    button.setBackgroundColor(appRgb(0, 154, 237), ui::kButtonStateHover | ui::kButtonStateSelected);
    button.setBorder({0, 0, 0, 1}, 15, 1);
    button.setShadow({0, 0}, 6, -3, {0, 0, 0, 0.25f}, ui::kButtonStateAll);
}

} // namespace

ConflictSolutionOptionsController::ConflictSolutionOptionsController(std::uint32_t localIcon,
                                                                     std::uint32_t cloudIcon)
    : localIcon_(localIcon), cloudIcon_(cloudIcon) {}

std::shared_ptr<ui::UIView> ConflictSolutionOptionsController::onLoadView() {
    auto view = ui::makeSharedUIView("config1-8#UIView", {0, 0}, {200, 110});
    const auto make = [&](const char* identifier, std::uint32_t icon, ui::TextId title, ui::TextId help,
                          float y, int choice) {
        auto button = std::make_shared<ui::UIIconButton>(icon, ui::localized(title), math::vec2{10, y},
                                                         UISize{180, 40}, ui::UIIconButton::kIconLeft);
        button->setIdentifier(identifier);
        button->setAutoresizingMask(ui::kResizeKeepLeftRight);
        conflictOptionsStyle(*button);
        ui::UIHelpAnnotation annotation;
        annotation.body = ui::localized(help);
        button->setHelpAnnotation(annotation);
        button->onClicked = [this, choice](ui::UIButton*, const ui::UIEvent&) {
            if (onSelection) {
                onSelection(choice);
            }
        };
        view->addChild(button);
        return button;
    };
    local_ = make("cloudf1-1D#UIIconButton", localIcon_, ui::TextId::KeepLocalFile,
                  ui::TextId::LocalFileUploadedOverwriteCloud, 10, CloudFileConflictDialog::kChoiceLocal);
    cloud_ = make("cloudf1-1E#UIIconButton", cloudIcon_, ui::TextId::KeepCloudFile,
                  ui::TextId::CloudFileImportedLocalFile, 60, CloudFileConflictDialog::kChoiceCloud);
    const float widest = std::max(local_->getContentBounds().width(), cloud_->getContentBounds().width());
    view->setSize({std::ceil(widest) + 34, 110});
    return view;
}
