#include "ui/navigation_bar.h"

#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/navigation_controller.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <memory>
#include <utility>

namespace ui {

namespace {

constexpr std::uint32_t kNavigationBarAllStates = 63;
constexpr float kNavigationBarBackWidth = 48;
constexpr float kNavigationBarHelpWidth = 32;
constexpr const char* kNavigationBarStripImage = "ui-toolkit/flowband/flowband_strip.png";

bool navigationBarHas(std::uint32_t components, std::uint32_t bit) {
    return (components & bit) != 0;
}

} // namespace

UINavigationBar::UINavigationBar(math::vec2 position, UISize size, UINavigationController* owner)
    : UIView(position, size), owner_(owner), barHeight_(size.height) {
    setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    setComponents(Components::BackButton | Components::Title);
}

UINavigationBar::~UINavigationBar() = default;

float UINavigationBar::topPadding() const {
    return getSafeAreaInsets().top;
}

float UINavigationBar::horizontalMargin() const {
    if (UIViewManager* manager = getUIViewManager()) {
        if (UIWindow* window = manager->getWindow()) {
            return window->getMetrics()->horizontalMargin;
        }
    }
    return UIStyle::getResponsiveMetrics(getSize().width).horizontalMargin;
}

void UINavigationBar::setComponents(std::uint32_t components) {
    if (components == components_) {
        return;
    }
    const float h = getSize().height;
    const float width = getSize().width;
    if (!navigationBarHas(components, Components::BackButton) && backBtn_) {
        backBtn_->removeFromParent(true);
        backBtn_.reset();
    }
    if (!navigationBarHas(components, Components::Title) && titleLbl_) {
        titleLbl_->removeFromParent(true);
        titleLbl_.reset();
    }
    if (!navigationBarHas(components, Components::Icon)) {
        if (iconLbl_) {
            iconLbl_->removeFromParent(true);
            iconLbl_.reset();
        }
        if (iconImg_) {
            iconImg_->removeFromParent(true);
            iconImg_.reset();
        }
    }
    if (!navigationBarHas(components, Components::BottomStrip) && strip_) {
        strip_->removeFromParent(true);
        strip_.reset();
    }
    if (navigationBarHas(components, Components::BackButton) && !backBtn_) {
        backBtn_ =
            makeSharedView<UIButton>("navbar9-1#UIButton", math::vec2{0, 0}, UISize{50, h}, kBackGlyph);
        backBtn_->setAutoresizingMask(ui::kResizeNone);
        backBtn_->setFont(ui::kFontIcon24, 0, kNavigationBarAllStates);
        backBtn_->setBackgroundColor(UIColor{0, 0, 0, 0}, kNavigationBarAllStates);
        backBtn_->setTextColor(UIColor{0, 0, 0, 1}, kNavigationBarAllStates);
        backBtn_->setTextColor(UIStyle::getColor(33), 2);
        backBtn_->setTextColor(UIStyle::getColor(33), 4);
        backBtn_->setTextColor(UIStyle::getColorWithAlpha(33, 0.5f), 32);
        backBtn_->setHidden(true);
        backBtn_->onClicked = [this](UIButton*, const UIEvent&) { pressBack(); };
        backBtn_->setPressedBySpace(false);
        addChild(backBtn_);
    }
    if (navigationBarHas(components, Components::Title) && !titleLbl_) {
        titleLbl_ =
            makeSharedView<UILabel>("navbar9-2#UILabel", math::vec2{32, 0}, UISize{width - 48, h}, u"");
        titleLbl_->setAutoresizingMask(ui::kResizeNone);
        titleLbl_->setFont(ui::kFontBold, 0);
        titleLbl_->setVerticalAlignment(2);
        titleLbl_->setTextColor(UIColor{0, 0, 0, 1});
        titleLbl_->setMarqueeEnabled(true);
        addChild(titleLbl_);
    }
    if (navigationBarHas(components, Components::Icon) && !iconLbl_) {
        iconLbl_ = makeSharedView<UILabel>("navbar9-3#UILabel", math::vec2{0, 0}, UISize{h, h}, u"");
        iconLbl_->UIView::setBackgroundColor(UIColor{0, 0, 0, 0});
        iconLbl_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        iconLbl_->setFont(ui::kFontBody, 0);
        iconLbl_->setTextAlignment(2);
        iconLbl_->setVerticalAlignment(2);
        iconLbl_->setTextColor(UIColor{0, 0, 0, 1});
        addChild(iconLbl_);
    }
    if (navigationBarHas(components, Components::Icon) && !iconImg_) {
        iconImg_ = makeSharedView<UIImageView>("navbar9-4#UIImageView", math::vec2{0, (h - 36) * 0.5f},
                                               UISize{36, 36});
        iconImg_->setContentMode(4);
        iconImg_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        addChild(iconImg_);
    }
    if (navigationBarHas(components, Components::BottomStrip) && !strip_) {
        strip_ = makeSharedView<UIImageView>("navbar9-5#UIImageView", math::vec2{0, h - kStripHeight},
                                             UISize{width, kStripHeight});
        strip_->setClipsToBounds(true);
        UIImage image;
        if (image.loadNamed(kNavigationBarStripImage, 1)) {
            strip_->setImage(image);
        }
        strip_->setContentMode(6);
        strip_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
        addChild(strip_);
    }
    components_ = components;
    setNeedsLayout(true);
}

UISize UINavigationBar::setBarHeight(UISize size) {
    barHeight_ = size.height;
    const float extra = navigationBarHas(components_, Components::BottomStrip) ? kStripHeight : 0.0f;
    const UISize full{size.width, topPadding() + barHeight_ + extra};
    setSize(full);
    return full;
}

void UINavigationBar::setFrameHeight(UISize size) {
    const float extra = navigationBarHas(components_, Components::BottomStrip) ? kStripHeight : 0.0f;
    const float height = size.height - topPadding() - extra;
    if (height != barHeight_) {
        barHeight_ = height;
        setNeedsLayout(true);
    }
    setSize(size);
}

void UINavigationBar::setBackgroundColor(const UIColor& color) {
    UIView::setBackgroundColor(color);
    if (backBtn_) {
        backBtn_->setNeedsDisplay(false);
    }
}

void UINavigationBar::setTopBandColor(const UIColor& color) {
    topBandColor_ = color;
    setNeedsDisplay(false);
}

void UINavigationBar::setTitle(const char16_t* title) {
    if (titleLbl_) {
        titleLbl_->setText(title);
    }
}

void UINavigationBar::setTitleStyle(const UITextStyle& style) {
    KV_CHECK_MSG(titleLbl_ != nullptr, "titleLbl_");
    titleLbl_->setFont(style.fontStyle, style.fontSize);
    titleLbl_->setTextColor(style.color);
}

void UINavigationBar::setIconText(const char16_t* text) {
    KV_CHECK_MSG(iconLbl_ != nullptr, "iconLbl_");
    iconLbl_->setText(text);
    setNeedsLayout(false);
}

void UINavigationBar::setIconStyle(const UITextStyle& style) {
    KV_CHECK_MSG(iconLbl_ != nullptr, "iconLbl_");
    iconLbl_->setFont(style.fontStyle, 0);
    iconLbl_->setTextColor(style.color);
}

void UINavigationBar::setIconImage(const UIImage& image) {
    KV_CHECK_MSG(iconImg_ != nullptr, "iconImg_");
    iconImg_->setImage(image);
    setNeedsLayout(false);
}

void UINavigationBar::setBackButtonStyle(std::uint32_t elements, const UITextStyle& style) {
    if ((elements & 1) == 0 || !backBtn_) {
        return;
    }
    backBtn_->setTextColor(style.color, kNavigationBarAllStates);
    backBtn_->setFont(style.fontStyle, 0, kNavigationBarAllStates);
}

void UINavigationBar::configureBackButton(const utils::FixedFunction<void(UIButton*)>& configure) {
    KV_CHECK_MSG(backBtn_ != nullptr, "backBtn_");
    const math::vec2 posBefore = backBtn_->getPosition();
    const UISize szBefore = backBtn_->getSize();
    if (configure) {
        configure(backBtn_.get());
    }
    const math::vec2 posAfter = backBtn_->getPosition();
    const UISize szAfter = backBtn_->getSize();
    KV_CHECK_MSG(posBefore.x == posAfter.x && posBefore.y == posAfter.y, "posBefore == posAfter");
    KV_CHECK_MSG(szBefore.width == szAfter.width && szBefore.height == szAfter.height, "szBefore == szAfter");
}

void UINavigationBar::setBackButtonEnabled(bool enabled) {
    if (backBtn_) {
        backBtn_->setEnabled(enabled);
    }
}

void UINavigationBar::setBackButtonAlwaysVisible(bool alwaysVisible) {
    KV_CHECK_MSG(navigationBarHas(components_, Components::BackButton),
                 "has_flag(components_, Components::BackButton)");
    backButtonAlwaysVisible_ = alwaysVisible;
    if (alwaysVisible) {
        updateBackButtonVisibility(true);
    }
}

void UINavigationBar::updateBackButtonVisibility(bool show) {
    if (!backBtn_ || backBtn_->isHidden() == !show || (!show && backButtonAlwaysVisible_)) {
        return;
    }
    const float backWidth = backBtn_->getSize().width;
    backBtn_->setHidden(!show);
    if (iconLbl_) {
        iconLbl_->setHidden(show);
    }
    if (titleLbl_ && !iconLbl_) {
        const UISize titleSize = titleLbl_->getSize();
        if (show) {
            titleLbl_->setPosition({backWidth, titleLbl_->getPosition().y});
            titleLbl_->setSize({titleSize.width - backWidth + 32, titleSize.height});
        } else {
            titleLbl_->setPosition({32, titleLbl_->getPosition().y});
            titleLbl_->setSize({backWidth + titleSize.width - 32, titleSize.height});
        }
    }
}

void UINavigationBar::pressBack() {
    if (onBackPressed) {
        onBackPressed(this);
    } else if (owner_ != nullptr) {
        owner_->onBackButtonPressed();
    }
}

void UINavigationBar::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    const float p = topPadding();
    const float b = barHeight_;
    const float m = horizontalMargin();
    const float width = getSize().width;
    const float height =
        p + b + (navigationBarHas(components_, Components::BottomStrip) ? kStripHeight : 0.0f);
    if (height != getSize().height) {
        setNeedsLayout(true);
        setSize({width, height});
    }
    if (backBtn_) {
        backBtn_->setPosition({0, p});
        backBtn_->setSize({kNavigationBarBackWidth, b});
    }
    if (iconLbl_) {
        iconLbl_->setPosition({0, p});
        iconLbl_->setSize({kNavigationBarBackWidth, b});
    }
    float x = m;
    if ((backBtn_ && !backBtn_->isHidden()) || (iconLbl_ && !iconLbl_->getText().empty())) {
        x = 64;
    } else if (iconImg_ && iconImg_->getImage().isValid()) {
        x = 44;
    }
    // The close button takes the right end; the help button and the title keep clear of it.
    placeCloseButton();
    const float right = closeButton_ ? closeButton_->getPosition().x : width;
    if (titleLbl_) {
        titleLbl_->setPosition({x, p});
        const float titleWidth =
            helpButton_ ? right - x - helpButton_->getSize().width - 2 * m : right - x - m;
        titleLbl_->setSize({titleWidth, b});
    }
    if (helpButton_) {
        const UISize helpSize = helpButton_->getSize();
        helpButton_->setPosition({right - helpSize.width - m, (b - helpSize.height) * 0.5f + p});
    }
    if (strip_) {
        strip_->setPosition({0, height - kStripHeight});
        strip_->setSize({width, kStripHeight});
    }
}

void UINavigationBar::onDraw(UIDrawContext& context) {
    const float p = topPadding();
    if (topBandColor_.a > 0 && p > 0) {
        context.fillRect(UIRect{0, 0, p, getSize().width}, topBandColor_);
    }
}

void UINavigationBar::setHelpButtonVisible(bool visible, const std::shared_ptr<UIView>& view, bool compact) {
    if (!visible) {
        if (helpButton_) {
            helpButton_->removeFromParent(true);
            helpButton_.reset();
        }
        return;
    }
    if (!helpButton_) {
        helpButton_ = UIButton::makeHelpButton(view);
        addChild(helpButton_);
        setNeedsLayout(false);
    }
    const float width = getSize().width;
    if (compact) {
        const float right = width - 10;
        helpButton_->setPosition({right - helpButton_->getSize().width,
                                  (getSize().height - helpButton_->getSize().height) * 0.5f});
    } else {
        helpButton_->setSize({kNavigationBarHelpWidth, barHeight_});
        helpButton_->setPosition({width - kNavigationBarHelpWidth - horizontalMargin(), topPadding()});
    }
    helpButton_->setAutoresizingMask(ui::kResizeNone);
    if (titleLbl_) {
        titleLbl_->setSize(
            {helpButton_->getPosition().x - titleLbl_->getPosition().x, titleLbl_->getSize().height});
    }
}

void UINavigationBar::setCloseButtonVisible(bool visible, utils::FixedFunction<void()> handler,
                                            bool compact) {
    if (!visible) {
        if (closeButton_) {
            closeButton_->removeFromParent(true);
            closeButton_.reset();
            closeHandler_.reset();
            setNeedsLayout(false);
        }
        return;
    }
    if (!closeButton_) {
        closeHandler_ = std::make_shared<utils::FixedFunction<void()>>();
        closeButton_ = UIButton::makeCloseButton("navbar9-6#UIButton", closeHandler_);
        addChild(closeButton_);
    }
    *closeHandler_ = std::move(handler);
    closeCompact_ = compact;
    placeCloseButton();
    setNeedsLayout(false);
}

void UINavigationBar::placeCloseButton() {
    if (!closeButton_) {
        return;
    }
    const float width = getSize().width;
    const float buttonWidth = closeButton_->getSize().width;
    if (closeCompact_) {
        closeButton_->setSize({buttonWidth, UIPlatformMetrics::defaultControlHeight()});
        closeButton_->setPosition({width - buttonWidth, 0});
    } else {
        closeButton_->setSize({buttonWidth, barHeight_});
        closeButton_->setPosition({width - buttonWidth, topPadding()});
    }
}

} // namespace ui
