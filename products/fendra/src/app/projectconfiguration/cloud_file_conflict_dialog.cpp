#include "projectconfiguration/cloud_file_conflict_dialog.h"

#include "helper/conversion_helpers.h"
#include "projectconfiguration/file_conflict_rows.h"
#include "ui/alert_dialog.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/icon_button.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/scroll_view.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "utils/assert.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kConflictDialogLocalIcon = 112;
constexpr std::uint32_t kConflictDialogCloudIcon = 113;
constexpr float kConflictDialogCellWidth = 200;
constexpr float kConflictDialogIconWidth = 40;
constexpr float kConflictDialogCellHeight = 48;

UIColor conflictDialogRgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1};
}

void conflictDialogStyleOption(ui::UIIconButton& button) {
    button.setFont(ui::kFontHeading, 0, ui::kButtonStateAll);
    button.setTextColor({1, 1, 1, 1}, ui::kButtonStateAll);
    button.setIconColor({1, 1, 1, 1}, ui::kButtonStateAll);
    button.setBackgroundColor(conflictDialogRgb(4, 82, 125), ui::kButtonStateAll);
    button.setBackgroundColor(conflictDialogRgb(0, 154, 237),
                              ui::kButtonStateHover | ui::kButtonStateSelected);
    button.setBorder({0, 0, 0, 1}, 15, 1);
    button.setShadow({0, 0}, 6, -3, {0, 0, 0, 0.25f}, ui::kButtonStateAll);
}

} // namespace

// ---- value cell

LabelWithIconView::LabelWithIconView(math::vec2 position, UISize size, const std::u16string& text,
                                     const char16_t* glyph, bool differs)
    : UIView(position, size), differs_(differs) {
    icon_ = ui::makeSharedView<ui::UILabel>("cloudf0-2#UILabel", math::vec2{0, 0},
                                            UISize{kConflictDialogIconWidth, size.height}, glyph);
    icon_->setFont(ui::UIIconButton::kIconFontStyle, 0);
    icon_->setTextAlignment(ui::kTextAlignCenter);
    icon_->setVerticalAlignment(ui::kTextAlignCenter);
    icon_->setTextColor({1, 1, 1, 1});
    text_ = ui::makeSharedView<ui::UILabel>("cloudf0-1#UILabel", math::vec2{kConflictDialogIconWidth, 0},
                                            UISize{size.width - kConflictDialogIconWidth, size.height},
                                            text.c_str());
    text_->setTextAlignment(ui::kTextAlignCenter);
    text_->setVerticalAlignment(ui::kTextAlignCenter);
    text_->setMultiline(true);
    if (differs) {
        text_->setTextColor({1, 1, 1, 1});
        text_->setBackgroundColor(conflictDialogRgb(255, 164, 109));
        icon_->setBackgroundColor({0, 0, 0, 0});
        setBackgroundColor(conflictDialogRgb(255, 164, 109));
    } else {
        text_->setTextColor(conflictDialogRgb(151, 156, 164));
        text_->setBackgroundColor(conflictDialogRgb(235, 237, 240));
        icon_->setBackgroundColor(conflictDialogRgb(157, 162, 169));
    }
    addChild(icon_);
    addChild(text_);
    setUserInteractionMode(16);
}

void LabelWithIconView::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    text_->setPosition({kConflictDialogIconWidth, 0});
    text_->setSize({std::max(size.width - kConflictDialogIconWidth, 1.0f), size.height});
    icon_->setSize({kConflictDialogIconWidth, size.height});
}

// ---- options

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
        conflictDialogStyleOption(*button);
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

// ---- comparison page

FileConflictViewController::FileConflictViewController(const project::Device& local,
                                                       const project::Device& cloud)
    : local_(local), cloud_(cloud) {
    setTitle(ui::localized(ui::TextId::FileConflict));
}

std::shared_ptr<ui::UIView> FileConflictViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    const UISize size = root->getSize();
    ui::UIFormLayouter layouter(0);
    std::shared_ptr<ui::UIScrollView> form =
        layouter.begin({0, 0}, {700, std::max(size.height, 100.0f)}, UIRect{10, 20, 20, 20}, 0.382f, -1);
    const char16_t* localGlyph = ui::getIconGlyph(kConflictDialogLocalIcon);
    const char16_t* cloudGlyph = ui::getIconGlyph(kConflictDialogCloudIcon);
    rows_.clear();
    for (const FileConflictRow& row : buildFileConflictRows(local_, cloud_)) {
        if (!row.header.empty()) {
            layouter.addHeader(row.header.c_str());
            continue;
        }
        auto local = ui::makeSharedView<LabelWithIconView>("cloudf0-4#LabelWithIconView", math::vec2{0, 0},
                                                           UISize{400, kConflictDialogCellHeight}, row.local,
                                                           localGlyph, row.differs);
        auto cloud = ui::makeSharedView<LabelWithIconView>("cloudf0-5#LabelWithIconView", math::vec2{0, 0},
                                                           UISize{400, kConflictDialogCellHeight}, row.cloud,
                                                           cloudGlyph, row.differs);
        // A long value wraps; both cells of the row take the taller height.
        const float textWidth = kConflictDialogCellWidth - kConflictDialogIconWidth;
        const float height =
            std::max({kConflictDialogCellHeight,
                      std::ceil(local->getTextLabel()->measureContent(true, textWidth).height()),
                      std::ceil(cloud->getTextLabel()->measureContent(true, textWidth).height())});
        local->setSize({400, height});
        cloud->setSize({400, height});
        layouter.beginRow(row.title.c_str(), 1, {}, UIRect{0, 0, 0, 0});
        layouter.addRowElement(local, kConflictDialogCellWidth, 0, false);
        layouter.addRowElement(cloud, kConflictDialogCellWidth, 0, false);
        layouter.endRow();
        rows_.push_back({row.title, local, cloud});
    }
    layouter.end();
    form->setAutoresizingMask(ui::kResizeStretch);
    form->setSize(size);
    root->addChild(form);
    return root;
}

LabelWithIconView* FileConflictViewController::findCell(const std::u16string& title, bool cloudSide) const {
    for (const ShownRow& row : rows_) {
        if (row.title == title) {
            return cloudSide ? row.cloud.get() : row.local.get();
        }
    }
    return nullptr;
}

// ---- dialog

namespace {

const CloudFileConflictDialog::DeviceFileConflict&
deviceFileConflict(const CloudFileConflictDialog::FileConflict& conflict) {
    const auto* device = dynamic_cast<const CloudFileConflictDialog::DeviceFileConflict*>(&conflict);
    KV_CHECK_MSG(device != nullptr && conflict.kind == CloudFileConflictDialog::FileConflict::kDeviceFile,
                 "conflict.kind == kDeviceFile");
    return *device;
}

} // namespace

CloudFileConflictDialog::CloudFileConflictDialog(UISize size, const FileConflict& conflict)
    : ui::UIDialog(size, kButtonOk | kButtonCancel, 2, kCheckboxNone, 1),
      local_(deviceFileConflict(conflict).local), cloud_(deviceFileConflict(conflict).cloud),
      message_(ui::localized(ui::TextId::LocalCameraDataConflictsCamera)) {
    comparison_ = std::make_shared<FileConflictViewController>(local_, cloud_);
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) { showOptions(); };
}

CloudFileConflictDialog::~CloudFileConflictDialog() {
    if (optionsPopover_ && optionsPopover_->isPresented()) {
        optionsPopover_->dismiss(0);
    }
}

std::shared_ptr<ui::UIView> CloudFileConflictDialog::createContentView(UISize containerSize) {
    header_ =
        ui::makeSharedView<ui::UITextBox>("cloudf0-1C#UITextBox", math::vec2{0, 0},
                                          UISize{containerSize.width, 50}, utils::toUtf8(message_).c_str());
    header_->getLabel()->setVerticalAlignment(ui::kTextAlignCenter);
    header_->getLabel()->setTextColor(ui::UIStyle::getColor(38));
    return header_;
}

void CloudFileConflictDialog::prepareToShow() {
    setButtonTitle(DDB_OK, ui::localized(ui::TextId::ResolveConflict));
    popToRootViewController(0);
    pushViewController(comparison_, 0);
}

void CloudFileConflictDialog::showOptions() {
    if (resolved_ || (optionsPopover_ && optionsPopover_->isPresented())) {
        return;
    }
    options_ = std::make_shared<ConflictSolutionOptionsController>(kConflictDialogLocalIcon,
                                                                   kConflictDialogCloudIcon);
    options_->onSelection = [this](int choice) { choose(choice); };
    ui::UIPopoverOptions options;
    options.backgroundColor = conflictDialogRgb(0, 154, 237);
    options.anchorView = getButton(DDB_OK);
    options.modal = true;
    options.dismissOnDeactivation = true;
    options.arrowOverlap = 0;
    optionsPopover_ = std::make_shared<ui::UIPopoverController_Deprecated>();
    optionsPopover_->setContentViewController(options_, &options);
    optionsPopover_->present(false);
}

void CloudFileConflictDialog::choose(int choice) {
    if (optionsPopover_) {
        optionsPopover_->dismiss(0);
    }
    int code = kResolutionNone;
    if (choice == kChoiceLocal) {
        code = kResolutionKeepLocal;
    } else if (choice == kChoiceCloud) {
        code = kResolutionKeepCloud;
    }
    if (code == kResolutionNone || resolved_) {
        return;
    }
    const bool localFinished = local_.commissioningState == 1;
    const bool cloudFinished = cloud_.commissioningState == 1;
    if (!localFinished && !cloudFinished) {
        resolve(code);
        return;
    }
    ui::TextId message = ui::TextId::ConflictShowsTwoFinishedCameras;
    if (localFinished != cloudFinished) {
        const bool choseFinished = (code == kResolutionKeepLocal) == localFinished;
        message = choseFinished ? ui::TextId::PreferredConfigurationWhere
                                : ui::TextId::PreferredConfigurationWhereProgressMake;
    }
    auto warning = std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::CriticalConflict),
                                                       ui::localized(message), kButtonOk | kButtonCancel,
                                                       ui::UIAlertDialog::kWarning, kCheckboxNone);
    warning->setButtonTitle(DDB_OK, ui::localized(ui::TextId::ResolveConflict));
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    warning->okHandler = [self, code](ui::UIDialog* alert, const ui::UIEvent&) {
        alert->dismiss();
        if (auto dialog = std::static_pointer_cast<CloudFileConflictDialog>(self.lock())) {
            dialog->resolve(code);
        }
    };
    warning_ = warning;
    warning->show(false);
}

void CloudFileConflictDialog::resolve(int code) {
    if (resolved_) {
        return;
    }
    resolved_ = true;
    warning_.reset();
    if (onResolved) {
        onResolved(code);
    }
    dismiss();
}
