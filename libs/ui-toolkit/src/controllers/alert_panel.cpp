#include "ui/alert_panel.h"

#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "utils/assert.h"
#include "utils/memory.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

constexpr float kAlertPanelMargin = 32;
constexpr float kAlertPanelRow = 48;
constexpr float kAlertPanelGap = 16;
constexpr float kAlertPanelStrip = 6;
constexpr const char16_t* kAlertPanelCloseGlyph = u"\uE0F0";
constexpr UIColor kAlertPanelSeparator{0.749f, 0.753f, 0.761f, 1};

struct AlertPanelKind {
    const char* image;
    std::uint32_t accent;
};

constexpr AlertPanelKind kAlertPanelKinds[] = {
    {nullptr, 0},
    {"ui-toolkit/dialog/dialog_info.png", UICorporateColor::LightBlue},
    {"ui-toolkit/dialog/dialog_success.png", UICorporateColor::LightGreen},
    {"ui-toolkit/dialog/dialog_warning.png", UICorporateColor::Yellow},
    {"ui-toolkit/dialog/dialog_error.png", UICorporateColor::Red},
};

} // namespace

UIAlertDialog2::UIAlertDialog2(UISize panelSize) : UIView({0, 0}, {100, 44}), panelSize_(panelSize) {
    setBackgroundColor({1, 1, 1, 1});
    iconView_ = makeSharedView<UIImageView>("alertp9-1#UIImageView", math::vec2{0, 0}, UISize{24, 24});
    iconView_->setContentMode(3);
    titleLabel_ = makeSharedView<UILabel>("alertp9-2#UILabel", math::vec2{0, 0}, UISize{200, 48}, u"");
    titleLabel_->setFont(ui::kFontBold, 0);
    titleLabel_->setVerticalAlignment(2);
    closeButton_ = makeSharedView<UIButton>("alertp9-3#UIButton", math::vec2{panelSize.width - 48, 0},
                                            UISize{48, 48}, kAlertPanelCloseGlyph);
    UIStyle::applyActionButtonStyle(closeButton_.get(), 2, nullptr);
    closeButton_->setTextColor({0, 0, 0, 1}, kButtonStateNormal);
    closeButton_->onClicked = [this](UIButton*, const UIEvent&) { dismiss(); };
    documentView_ = makeSharedView<UIDocumentView>("alertp9-4#UIDocumentView", utils::defaultHeap(),
                                                   math::vec2{0, 30}, UISize{200, 300});
    documentView_->setContentInsets({0, 0, 0, 32});
    documentView_->setEdgeShadows(0);
    const UIDocumentView::Font message{kFontBold, kFontLargeHeadingSize};
    UIDocumentView::FontTable fonts{message, message, message};
    documentView_->setFonts(fonts);
    for (UIView* child : std::initializer_list<UIView*>{iconView_.get(), titleLabel_.get(),
                                                        closeButton_.get(), documentView_.get()}) {
        child->setAutoresizingMask(ui::kResizeNone);
    }
    addChild(iconView_);
    addChild(titleLabel_);
    addChild(closeButton_);
    addChild(documentView_);
}

UIAlertDialog2::~UIAlertDialog2() {
    closeButton_->onClicked = nullptr;
    for (AlertAction& action : actions_) {
        action.button->onClicked = nullptr;
    }
}

void UIAlertDialog2::setKind(int kind) {
    kind_ = std::clamp(kind, 0, 4);
    const AlertPanelKind& entry = kAlertPanelKinds[kind_];
    UIImage image;
    if (entry.image != nullptr && image.loadNamed(entry.image, 1)) {
        iconView_->setImage(image);
    } else {
        iconView_->setImage(UIImage());
    }
    accentColor_ = kind_ == 0 ? UIColor{0, 0, 0, 0} : UIStyle::getCorporateColor(entry.accent);
    setNeedsLayout(false);
}

void UIAlertDialog2::setTitle(const char16_t* text) {
    titleLabel_->setText(text);
}

void UIAlertDialog2::addHeading(const char16_t* text) {
    documentView_->addHeading(text, true);
}

void UIAlertDialog2::addParagraph(const char16_t* text) {
    documentView_->addParagraph(text, true);
}

std::shared_ptr<UIButton> UIAlertDialog2::makeActionButton(const char16_t* title, int style, float* width) {
    auto button = makeSharedView<UIButton>("alertp9-5#UIButton", math::vec2{0, 0}, UISize{100, 48}, title);
    UIStyle::applyActionButtonStyle(button.get(), style, nullptr);
    button->setAutoresizingMask(ui::kResizeNone);
    *width = button->measureText(false, 0).width() + 32;
    button->onClicked = [this](UIButton* pressed, const UIEvent&) { onActionTapped(pressed); };
    addChild(button);
    setNeedsLayout(false);
    return button;
}

void UIAlertDialog2::addAction(const char16_t* title, utils::FixedFunction<void()> callback,
                               const char* name) {
    KV_CHECK_MSG(!isShowing(), "Forbidden to add actions while presenting the AlertDialog");
    AlertAction action;
    action.kind = 0;
    action.button = makeActionButton(title, 0, &action.width);
    action.callback = std::move(callback);
    action.name = name != nullptr ? name : "";
    if (!actions_.empty() && actions_.back().kind == 1) {
        actions_.insert(actions_.end() - 1, std::move(action));
    } else {
        actions_.push_back(std::move(action));
    }
}

void UIAlertDialog2::addCancelAction(const char16_t* title) {
    KV_CHECK_MSG(!isShowing(), "Forbidden to add actions while presenting the AlertDialog");
    if (!actions_.empty() && actions_.back().kind == 1) {
        actions_.back().button->onClicked = nullptr;
        actions_.back().button->removeFromParent(true);
        actions_.pop_back();
    }
    AlertAction action;
    action.kind = 1;
    action.button = makeActionButton(title != nullptr ? title : localized(TextId::Cancel), 1, &action.width);
    actions_.push_back(std::move(action));
}

void UIAlertDialog2::onActionTapped(const UIButton* button) {
    const std::shared_ptr<UIView> keep = weak_from_this().lock();
    for (const AlertAction& action : actions_) {
        if (action.button.get() == button) {
            const utils::FixedFunction<void()> callback = action.callback;
            dismiss();
            if (callback) {
                callback();
            }
            return;
        }
    }
}

void UIAlertDialog2::show() {
    const std::shared_ptr<UIView> self = shared_from_this(); // throws unless shared
    UIPopoverOptions options;
    options.contentSize = panelSize_;
    options.permittedArrows = Arrow::None;
    options.modal = true;
    options.appearAnimation = 1;
    options.layoutMode = 0;
    auto popover = std::make_shared<UIPopoverController_Deprecated>();
    popover->setContentView(self, &options);
    popover_ = popover;
    popover->present(false);
}

void UIAlertDialog2::dismiss() {
    if (const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock()) {
        popover->dismiss(1);
    }
}

bool UIAlertDialog2::isShowing() const {
    const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock();
    return popover && popover->isPresented();
}

void UIAlertDialog2::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    const float b = kind_ != 0 ? kAlertPanelStrip : 0.0f;
    strip_ = kind_ != 0 ? UIRect{0, 0, kAlertPanelStrip, w} : UIRect{0, 0, 0, 0};
    const bool hasIcon = iconView_->getImage().isValid();
    iconView_->setHidden(!hasIcon);
    float titleStart = kAlertPanelMargin;
    if (hasIcon) {
        iconView_->setPosition({kAlertPanelMargin, 12 + b});
        iconView_->setSize({24, 24});
        titleStart = kAlertPanelMargin + 24 + 8;
    }
    const bool closeShown = actions_.empty();
    closeButton_->setHidden(!closeShown);
    closeButton_->setPosition({w - 48, b});
    const float titleEnd = closeShown ? w - 48 : w;
    titleLabel_->setPosition({titleStart, b});
    titleLabel_->setSize({titleEnd - titleStart, kAlertPanelRow});
    separator_[0] = {0, b + kAlertPanelRow};
    separator_[1] = {w, b + kAlertPanelRow};

    if (!actions_.empty()) {
        const float y = h - kAlertPanelMargin - kAlertPanelRow;
        float needed = -kAlertPanelGap;
        for (const AlertAction& action : actions_) {
            needed += action.width + kAlertPanelGap;
        }
        const float available = w - 2 * kAlertPanelMargin;
        const float s = needed > available ? available / needed : 1.0f;
        float right = w - kAlertPanelMargin;
        for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
            const float x = std::max(kAlertPanelMargin, right - s * it->width);
            it->button->setPosition({x, y});
            it->button->setSize({s * it->width, kAlertPanelRow});
            right = x - kAlertPanelGap;
        }
    }
    const float top = b + kAlertPanelRow + 24;
    const float bottom = actions_.empty() ? h - kAlertPanelMargin : h - kAlertPanelMargin - 72;
    documentView_->setPosition({kAlertPanelMargin, top});
    documentView_->setSize({w - kAlertPanelMargin, std::max(0.0f, bottom - top)});
}

void UIAlertDialog2::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes&, const UIRect&) {
    if (strip_.width() > 0 && strip_.height() > 0) {
        context.fillRect(strip_, accentColor_);
    }
    context.drawLine(separator_[0], separator_[1], kAlertPanelSeparator, 1);
}

} // namespace ui
