#include "ui/dialog.h"

#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/popover_controller.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace ui {

namespace {

constexpr const char* kDialogBandImage = "ui-toolkit/flowband/flowband_blue.png";
constexpr float kDialogTitleBarHeight = 48;
constexpr float kDialogWatermarkHeight = 183;
constexpr float kDialogMessageMinHeight = 50;
constexpr float kDialogMessageMaxHeight = 100;

struct DialogStyleHolder {
    std::once_flag once;
    UIDialogStyle style;
};

DialogStyleHolder& dialogStyleHolder() {
    static DialogStyleHolder holder;
    std::call_once(holder.once, [] { holder.style = makeDefaultDialogStyle(); });
    return holder;
}

UIRect dialogRectFromInsets(const UIInsets& i) {
    return UIRect{i.top, i.left, i.bottom, i.right};
}

} // namespace

// ---- style

UIDialogStyle makeDefaultDialogStyle() {
    UIDialogStyle style;
    style.titleBarBackground = UIStyle::getCorporateColor(UICorporateColor::White);
    style.titleColor = UIStyle::getCorporateColor(UICorporateColor::Black);
    style.dialogBackground = UIStyle::getColor(4);
    style.buttonBarBackground = UIStyle::getColor(16);
    style.minimumButtonWidth = UIPlatformMetrics::dialogButtonMinWidth();
    style.buttonHeight = UIPlatformMetrics::dialogButtonHeight();
    return style;
}

const UIDialogStyle& getDialogStyle() {
    return dialogStyleHolder().style;
}

void setDialogStyle(const UIDialogStyle& style) {
    dialogStyleHolder().style = style;
}

DialogIcon getDialogIcon(int kind) {
    DialogIcon icon;
    switch (kind) {
    case 2:
        return DialogIcon{u"\uEB0D", 12, nullptr, 10, 12};
    case 3:
        return DialogIcon{u"\uEB09", 12, nullptr, 13, 15};
    case 4:
        return DialogIcon{u"\uE23F", 12, nullptr, 7, 9};
    case 5:
        icon.glyph = getIconGlyph(60);
        return icon;
    case 6:
        icon.glyph = u"\uE242";
        return icon;
    case 7:
        icon.imageName = "ui-toolkit/dialog/dialog_warning.png";
        return icon;
    case 8:
        icon.imageName = "ui-toolkit/dialog/dialog_error.png";
        return icon;
    default:
        icon.glyph = getIconGlyph(62);
        return icon;
    }
}

// ---- event handler

UIEventResult UIDialogEventHandler::onPreviewEvent(UIEventDispatch& dispatch) {
    const UIEvent& event = *dispatch.getEvent(true);
    const auto type = static_cast<std::int32_t>(event.type);
    if (type == UET_KeyDownUnhandled && event.key.keyCode == UIKeyCode::Enter) {
        if (dialog_->handleButton(UIDialog::DDB_OK, event, false)) {
            return UIEventResult{true, kEventResultCounts};
        }
    } else if (type == UET_KeyDownUnhandled && event.key.keyCode == UIKeyCode::Escape) {
        if (dialog_->handleButton(UIDialog::DDB_Cancel, event, true)) {
            return UIEventResult{true, kEventResultCounts};
        }
    } else if (type == UIPopoverController_Deprecated::kCancelEvent) {
        if (dialog_->handleButton(UIDialog::DDB_Cancel, event, true)) {
            return UIEventResult{true, kEventResultCounts | kEventResultStop};
        }
    }
    return UIEventResult{};
}

// ---- dialog

UIDialog::UIDialog(UISize size, std::uint32_t buttonFlags, int iconKind, int checkboxKind, int layoutMode)
    : UINavigationController(UINavigationBar::Components::BackButton | UINavigationBar::Components::Title |
                             UINavigationBar::Components::Icon),
      size_(size), contentSize_(size), layoutMode_(layoutMode), style_(getDialogStyle()),
      buttonFlags_(buttonFlags), iconKind_(iconKind), checkboxKind_(checkboxKind) {
    setContentInsets({0, kDialogTitleBarHeight, 0, style_.buttonBarHeight});
    setNavigationBarHeight(kDialogTitleBarHeight);
    eventHandler_ = std::make_unique<UIDialogEventHandler>(this);
    const int language = getCurrentLanguage();
    if ((buttonFlags_ & kButtonCancel) != 0) {
        cancelButton_ = makeSharedView<UIButton>("dialog9-1#UIButton", math::vec2{0, 0}, UISize{40, 40},
                                                 localized(TextId::Cancel, language));
    }
    if ((buttonFlags_ & kButtonOk) != 0) {
        okButton_ = makeSharedView<UIButton>("dialog9-2#UIButton", math::vec2{0, 0}, UISize{40, 40},
                                             localized(TextId::Ok, language));
        okButton_->setMultiline(true);
    }
    if (checkboxKind_ != kCheckboxNone) {
        const TextId text =
            checkboxKind_ == kCheckboxDoNotShowAgain ? TextId::DoNotShowAgain : TextId::RememberMyDecision;
        checkbox_ = makeSharedView<UICheckbox>("dialog9-3#UICheckbox", math::vec2{0, 0}, UISize{100, 40},
                                               localized(text, language));
        checkbox_->setFont(ui::kFontLight, 12);
    }
}

UIDialog::~UIDialog() {
    if (isViewLoaded()) {
        if (const std::shared_ptr<UIView> view = getView();
            view && view->getEventHandler() == eventHandler_.get()) {
            view->setEventHandler(nullptr);
        }
    }
    if (okButton_) {
        okButton_->onClicked = nullptr;
    }
    if (cancelButton_) {
        cancelButton_->onClicked = nullptr;
    }
}

float UIDialog::rightInset() const {
    if (style_.insets.right != 0) {
        return style_.insets.right;
    }
    if (UIViewManager* manager = getUIViewManager(); manager != nullptr && manager->getWindow() != nullptr) {
        return manager->getWindow()->getMetrics()->horizontalMargin;
    }
    return UIStyle::getResponsiveMetrics(size_.width).horizontalMargin;
}

float UIDialog::bottomInset() const {
    if (style_.insets.bottom != 0) {
        return style_.insets.bottom;
    }
    if (UIViewManager* manager = getUIViewManager(); manager != nullptr && manager->getWindow() != nullptr) {
        return manager->getWindow()->getMetrics()->horizontalMargin;
    }
    return UIStyle::getResponsiveMetrics(size_.width).horizontalMargin;
}

float UIDialog::standardButtonWidth(const UIButton& button) const {
    return std::max(button.measureText(false, 0).width() + 2 * kPadding, style_.minimumButtonWidth);
}

float UIDialog::titleBarBottom() const {
    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    return bar ? bar->getPosition().y + bar->getSize().height : kDialogTitleBarHeight;
}

std::shared_ptr<UIView> UIDialog::onLoadView() {
    setOuterMargins(style_.insets);
    setPreferredViewSize(size_);
    std::shared_ptr<UIView> root = UINavigationController::onLoadView();
    root->setClipsToBounds(true);
    root->setEventHandler(eventHandler_.get());
    root->setBackgroundColor(style_.dialogBackground);

    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    bar->setBackgroundColor(style_.titleBarBackground);
    bar->configureBackButton([](UIButton* back) { back->setFont(ui::kFontIcon24, 0, kButtonStateAll); });
    const DialogIcon icon = getDialogIcon(iconKind_);
    bar->setIconStyle(UITextStyle{style_.titleColor, icon.fontStyle, 16});
    UIImage image;
    if (icon.imageName != nullptr && image.loadNamed(icon.imageName, 1)) {
        bar->setIconImage(image);
    } else {
        bar->setIconText(icon.glyph);
        // An image kind whose image is missing shows nothing rather than an empty glyph box.
        bar->getIconLabel()->setHidden(icon.glyph[0] == 0);
    }
    bar->setTitleStyle(UITextStyle{style_.titleColor, 4, 16});

    getContentContainer()->setBackgroundColor(UIStyle::getColor(6));
    buildButtonBar(*root);
    buildHeaderBand(*root);
    buildContent(*getContentContainer());

    float x = kPadding;
    const float y = buttonBar_->getSize().height - style_.buttonHeight - bottomInset();
    for (int i = 0; i < getExtraButtonCount(); ++i) {
        const std::shared_ptr<UIButton> extra = getExtraButton(i);
        if (!extra) {
            continue;
        }
        extra->setPosition({x, y});
        extra->setSize({extra->getSize().width, style_.buttonHeight});
        extra->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
        buttonBar_->addChild(extra);
        x += extra->getSize().width + kPadding;
    }
    if (showsHelpButton()) {
        bar->setHelpButtonVisible(true, root, false);
    }
    // The first layout pass places everything for the dialog's size (onViewLayout).
    root->setNeedsLayout(false);
    return root;
}

void UIDialog::buildButtonBar(UIView& root) {
    const float barHeight = style_.buttonBarHeight;
    buttonBar_ =
        makeSharedUIView("dialog9-4#UIView", {0, size_.height - barHeight}, {size_.width, barHeight});
    buttonBar_->setAutoresizingMask(ui::kResizeNone);
    buttonBar_->setBackgroundColor(style_.buttonBarBackground);
    buttonBar_->setBorder(UIStyle::getColor(17), style_.buttonBarBorderEdges, 1);
    if (style_.buttonBarOutlineColor.a > 0) {
        buttonBar_->setOutline(dialogRectFromInsets(style_.buttonBarOutlineWidths),
                               style_.buttonBarOutlineColor);
    }
    root.addChild(buttonBar_);

    const float y = barHeight - style_.buttonHeight - bottomInset();
    const std::weak_ptr<UIViewController> weak = weak_from_this();
    auto pressHandler = [weak](int id) {
        return [weak, id](UIButton*, const UIEvent& event) {
            if (const std::shared_ptr<UIViewController> self = weak.lock()) {
                static_cast<UIDialog*>(self.get())->handleButton(id, event, false);
            }
        };
    };
    if (cancelButton_) {
        cancelButton_->setSize({standardButtonWidth(*cancelButton_), style_.buttonHeight});
        UIStyle::applyActionButtonStyle(cancelButton_.get(), 1, nullptr);
        cancelButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepBottom);
        cancelButton_->onClicked = pressHandler(DDB_Cancel);
        buttonBar_->addChild(cancelButton_);
    }
    if (okButton_) {
        okButton_->setSize({standardButtonWidth(*okButton_), style_.buttonHeight});
        UIStyle::applyActionButtonStyle(okButton_.get(), 0, nullptr);
        okButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepBottom);
        okButton_->onClicked = pressHandler(DDB_OK);
        buttonBar_->addChild(okButton_);
    }
    placeStandardButtons(size_.width, y);
    if (okButton_ && cancelButton_) {
        okButton_->setNextFirstResponder(cancelButton_);
        cancelButton_->setNextFirstResponder(okButton_);
    } else if (okButton_ || cancelButton_) {
        (okButton_ ? okButton_ : cancelButton_)->setSelfAsNextResponder();
    }
    if (checkbox_) {
        const float width = checkbox_->getContentBounds().width();
        checkbox_->setPosition({kPadding, y});
        checkbox_->setSize({width, style_.buttonHeight});
        checkbox_->setAutoresizingMask(ui::kResizeKeepTopLeft);
        buttonBar_->addChild(checkbox_);
    }
}

void UIDialog::placeStandardButtons(float width, float y) {
    const float r = rightInset();
    float cancelX = width;
    if (cancelButton_) {
        cancelX = width - (cancelButton_->getSize().width + r);
        cancelButton_->setPosition({cancelX, y});
    }
    if (okButton_) {
        okButton_->setPosition({cancelX - (okButton_->getSize().width + kButtonGap), y});
    }
}

void UIDialog::buildHeaderBand(UIView& root) {
    const std::shared_ptr<UIView>& container = getContentContainer();
    std::shared_ptr<UIView> content = createContentView(container->getSize());
    if (!content) {
        return;
    }
    const DialogIcon icon = getDialogIcon(iconKind_);
    const float width = container->getSize().width;
    const float height = content->getSize().height;
    headerBand_ =
        makeSharedView<UIImageView>("dialog9-5#UIImageView", container->getPosition(), UISize{width, height});
    if (style_.headerBandMode == 1) {
        UIImage image;
        if (image.loadNamed(kDialogBandImage, 1)) {
            headerBand_->setImage(image);
        } else {
            // Without the band image the kind's colour stands in, so that light band texts stay readable.
            headerBand_->setBackgroundColor(UIStyle::getColor(icon.bandColorStyle));
        }
        headerBand_->setClipsToBounds(true);
        headerBand_->setContentMode(2);
    } else {
        headerBand_->setBackgroundColor(style_.bandColor.a > 0 ? style_.bandColor
                                                               : UIStyle::getColor(icon.bandColorStyle));
    }
    if (style_.bandOutlineColor.a > 0) {
        headerBand_->setOutline(dialogRectFromInsets(style_.bandOutlineWidths), style_.bandOutlineColor);
    }
    if (style_.headerBandMode == 0 && iconKind_ != 0) {
        watermark_ = makeSharedView<UILabel>(
            "dialog9-6#UILabel", math::vec2{width - (46 + height), height - kDialogWatermarkHeight},
            UISize{width * 1.25f, kDialogWatermarkHeight}, icon.imageName != nullptr ? u"" : icon.glyph);
        watermark_->setFont(icon.fontStyle == kFontIcon24 ? kFontIcon150 : kFontSymbol150, 0);
        watermark_->setTextColor(UIColor{1, 1, 1, 30.0f / 255.0f});
        watermark_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
        watermark_->setCacheRenderMode(CRM_Bitmap);
        headerBand_->addChild(watermark_);
    }
    headerBand_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    root.addChild(headerBand_);
    root.placeChildAbove(headerBand_, container);
    headerContent_ = std::move(content);
    headerContent_->setPosition({0, 0});
    headerContent_->setSize({width, height});
    headerContent_->setAutoresizingMask(ui::kResizeStretch);
    headerBand_->addChild(headerContent_);

    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    bar->setBorder(UIStyle::getColor(icon.borderColorStyle), style_.titleBarBorderEdges, 1);
    if (style_.titleBarOutlineColor.a > 0) {
        bar->setOutline(dialogRectFromInsets(style_.titleBarOutlineWidths), style_.titleBarOutlineColor);
    }
    UIInsets insets = getContentInsets();
    insets.top = titleBarBottom() + height;
    setContentInsets(insets);
}

void UIDialog::onUnloadView() {
    if (const std::shared_ptr<UIView> view = getView();
        view && view->getEventHandler() == eventHandler_.get()) {
        view->setEventHandler(nullptr);
    }
    popover_.reset();
    UINavigationController::onUnloadView();
}

void UIDialog::viewDidAppear() {
    UINavigationController::viewDidAppear();
    UIViewManager* manager = getUIViewManager();
    if (manager == nullptr || manager->getFirstResponder() != nullptr) {
        return;
    }
    if (okButton_) {
        okButton_->becomeFirstResponder();
    } else if (cancelButton_) {
        cancelButton_->becomeFirstResponder();
    }
}

void UIDialog::onViewLayout(UISize size, UISize previousSize) {
    size_ = size;
    UINavigationController::onViewLayout(size, previousSize);
    UIInsets insets = getContentInsets();
    if (headerBand_) {
        headerBand_->setPosition({headerBand_->getPosition().x, titleBarBottom()});
        fitHeaderToMessage(size.width);
        insets = getContentInsets();
        insets.top = titleBarBottom() + headerBand_->getSize().height;
    }
    if (buttonBar_) {
        const float b = bottomInset();
        const float barHeight = style_.buttonHeight + 2 * b;
        buttonBar_->setSize({size.width, barHeight});
        buttonBar_->setPosition({0, size.height - barHeight});
        insets.bottom = barHeight;
        placeStandardButtons(size.width, b);
    }
    setContentInsets(insets);
}

void UIDialog::onWindowResized() {
    if (isViewLoaded()) {
        getView()->setNeedsLayout(false);
    }
}

void UIDialog::fitHeaderToMessage(float width) {
    (void)width;
    auto* box = dynamic_cast<UITextBox*>(headerContent_.get());
    if (box == nullptr || !headerBand_) {
        return;
    }
    const UIRect bounds = box->getContentBounds();
    const float h = bounds.height() + box->getHorizontalMargin();
    float height = box->getSize().height;
    if (h < kDialogMessageMinHeight) {
        height = kDialogMessageMinHeight;
    } else if (h < kDialogMessageMaxHeight) {
        height = h;
    } else if (h > kDialogMessageMaxHeight) {
        height = kDialogMessageMaxHeight;
    }
    box->setSize({box->getSize().width, height});
    headerBand_->setSize({headerBand_->getSize().width, height});
    headerContent_->setSize({headerBand_->getSize().width, height});
    UIInsets insets = getContentInsets();
    insets.top = titleBarBottom() + height;
    setContentInsets(insets);
}

void UIDialog::fitMessageHeight() {
    if (headerBand_) {
        fitHeaderToMessage(headerBand_->getSize().width);
    }
}

void UIDialog::setHeaderHeight(float height) {
    if (!headerBand_) {
        return;
    }
    headerBand_->setSize({headerBand_->getSize().width, height});
    if (headerContent_) {
        headerContent_->setSize({headerContent_->getSize().width, height});
    }
    UIInsets insets = getContentInsets();
    insets.top = titleBarBottom() + height;
    setContentInsets(insets);
}

void UIDialog::layoutButtonsToFit(UISize size) {
    const float wo = okButton_ ? standardButtonWidth(*okButton_) : 0.0f;
    const float wc = cancelButton_ ? standardButtonWidth(*cancelButton_) : 0.0f;
    const float r = rightInset();
    const float needed = wc + wo + kPadding + style_.insets.right + style_.insets.left;
    const float s = size.width < needed ? size.width / needed : 1.0f;
    float x = size.width - r - s * wc;
    if (cancelButton_) {
        cancelButton_->setPosition({x, cancelButton_->getPosition().y});
        cancelButton_->setSize({s * wc, cancelButton_->getSize().height});
        x -= s * kPadding;
    }
    if (okButton_) {
        okButton_->setPosition({x - s * wo, okButton_->getPosition().y});
        okButton_->setSize({s * wo, okButton_->getSize().height});
    }
    if (!checkbox_ || !buttonBar_) {
        return;
    }
    const UIButton* leftmost = okButton_ ? okButton_.get() : cancelButton_.get();
    if (leftmost == nullptr) {
        return;
    }
    const math::vec2 box = checkbox_->getPosition();
    const bool collides = leftmost->getPosition().x < box.x + checkbox_->getSize().width + 10;
    const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock();
    if (collides && leftmost->getPosition().y <= box.y && popover) {
        const float grow = checkbox_->getSize().height;
        const float barHeight = buttonBar_->getSize().height;
        UIButton* const buttons[] = {okButton_.get(), cancelButton_.get()};
        float fromBottom[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (buttons[i] != nullptr) {
                fromBottom[i] = barHeight - buttons[i]->getPosition().y;
            }
        }
        // The dialog grows by the row; the bar keeps its top and grows with it.
        buttonBar_->setSize({buttonBar_->getSize().width, barHeight + grow});
        for (int i = 0; i < 2; ++i) {
            if (buttons[i] != nullptr) {
                buttons[i]->setPosition({buttons[i]->getPosition().x, barHeight + grow - fromBottom[i]});
            }
        }
        checkbox_->setPosition({box.x, 5});
        size_ = {size.width, size.height + grow};
        contentSize_ = size_;
        popover->setContentSize(size_);
    }
}

std::shared_ptr<UIButton> UIDialog::getButton(int button) const {
    KV_CHECK_MSG(button != DDB_Default, "button != DDB_Default");
    if (button == DDB_OK) {
        return okButton_;
    }
    if (button == DDB_Cancel) {
        return cancelButton_;
    }
    return nullptr;
}

bool UIDialog::handleButton(int button, const UIEvent& event, bool force) {
    if ((buttonFlags_ & static_cast<std::uint32_t>(button)) == 0 && !force) {
        return false;
    }
    // A handler may let go of the dialog's last owner.
    const std::shared_ptr<UIViewController> keep = weak_from_this().lock();
    const bool ticked = checkbox_ && checkbox_->isChecked();
    if (button == DDB_OK) {
        if (ticked && decisionHandler) {
            decisionHandler(this, DDB_OK);
        }
        if (okHandler) {
            okHandler(this, event);
            return true;
        }
        dismiss();
        return true;
    }
    if (button == DDB_Cancel) {
        if (!cancelButton_ || !cancelButton_->isEnabled()) {
            return false;
        }
        if (ticked && decisionHandler) {
            decisionHandler(this, DDB_Cancel);
        }
        if (cancelHandler) {
            cancelHandler(this, event);
        }
        dismiss();
        return true;
    }
    return false;
}

// ---- showing

void UIDialog::show(bool animated) {
    const std::shared_ptr<UIViewController> self = shared_from_this(); // throws unless shared
    if (UIViewManager* manager = getUIViewManager()) {
        manager->resignFirstResponder(nullptr);
    }
    prepareToShow();
    UIPopoverOptions options;
    options.contentSize = contentSize_;
    options.backgroundColor = UIColor{0, 0, 0, 0};
    options.arrowColor = UIColor{0, 0, 0, 0};
    options.shadowInset = 4;
    options.shadowRadius = 7;
    options.modal = true;
    options.dismissOnDeactivation = false;
    options.permittedArrows = Arrow::None;
    options.arrowOverlap = 5;
    options.presentationKind = 1;
    options.appearAnimation = presentationStyle_;
    options.layoutMode = layoutMode_;
    auto popover = std::make_shared<UIPopoverController_Deprecated>();
    popover->setContentViewController(self, &options);
    popover_ = popover;
    popover->present(animated);
}

void UIDialog::dismiss(utils::FixedFunction<void()> completion) {
    const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock();
    if (!popover || !popover->isPresented()) {
        return;
    }
    if (completion) {
        popover->onDidDisappear = std::move(completion);
    }
    popover->dismiss(0);
}

bool UIDialog::isShowing() const {
    const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock();
    return popover && popover->isPresented();
}

// ---- setters

void UIDialog::setDialogSize(UISize size) {
    size_ = size;
    contentSize_ = size;
    if (const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock()) {
        popover->setContentSize(size);
    } else if (isViewLoaded()) {
        getView()->setSize(size);
    }
}

void UIDialog::setOkButtonEnabled(bool enabled) {
    if (okButton_) {
        okButton_->setEnabled(enabled);
    }
}

void UIDialog::setButtonTitle(int button, const char16_t* text) {
    if (button == DDB_OK && okButton_) {
        const float right = okButton_->getPosition().x + okButton_->getSize().width;
        okButton_->setText(text);
        const float width = standardButtonWidth(*okButton_);
        okButton_->setSize({width, okButton_->getSize().height});
        okButton_->setPosition({right - width, okButton_->getPosition().y});
    } else if (button == DDB_Cancel && cancelButton_) {
        cancelButton_->setText(text);
    }
}

void UIDialog::applyStyle(UIDialog& dialog, const UIDialogStyle& style) {
    dialog.style_ = style;
    dialog.setContentInsets({0, kDialogTitleBarHeight, 0, style.buttonBarHeight});
}

} // namespace ui
