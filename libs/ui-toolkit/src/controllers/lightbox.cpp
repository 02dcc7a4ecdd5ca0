#include "ui/lightbox.h"

#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/popover_controller.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

constexpr const char16_t* kLightboxCloseGlyph = u"\uE0F0";
constexpr const char16_t* kLightboxPreviousGlyph = u"\uE0A0";
constexpr const char16_t* kLightboxNextGlyph = u"\uE181";
constexpr float kLightboxBarHeight = 48;
constexpr UIColor kLightboxDotColor{191.0f / 255.0f, 192.0f / 255.0f, 194.0f / 255.0f, 1};

void lightboxStyleArrow(UIButton& button, const UIColor& color) {
    button.setAutoresizingMask(ui::kResizeNone);
    button.setBackgroundColor({1, 1, 1, 1}, kButtonStateAll);
    button.setFont(ui::kFontIcon48, 0, kButtonStateAll);
    button.setTextColor(color, kButtonStateAll);
    button.setTextColor(shadeColor(color, 1), kButtonStateHover);
}

} // namespace

// ---- page indicator

PageIndicator::PageIndicator() : UIView({0, 0}, {100, 48}) {}

PageIndicator::~PageIndicator() = default;

void PageIndicator::setPages(int count, int current) {
    if (count == pageCount_ && current == currentPage_) {
        return;
    }
    pageCount_ = count;
    currentPage_ = current;
    setNeedsDisplay(false);
}

void PageIndicator::onDraw(UIDrawContext& context) {
    currentCentre_ = {0, 0};
    if (pageCount_ < 2) {
        return;
    }
    const UISize size = getSize();
    const float x0 = (size.width - (static_cast<float>(pageCount_ - 1) * kDotSpacing + 12)) / 2;
    const float y = size.height / 2;
    for (int i = 0; i < pageCount_; ++i) {
        const float x = x0 + kDotSpacing * static_cast<float>(i);
        const bool current = i == currentPage_;
        const float r = current ? kCurrentRadius : kDotRadius;
        context.fillEllipse(UIRect{y - r, x - r, y + r, x + r}, current ? currentColor_ : kLightboxDotColor);
        if (current) {
            currentCentre_ = {x, y};
        }
    }
}

bool PageIndicator::onEvent(const UIEvent& event) {
    if (event.type == UET_KeyDownUnhandled) {
        return onKeyDown(event);
    }
    return false;
}

bool PageIndicator::onKeyDown(const UIEvent& event) {
    if (event.key.keyCode == UIKeyCode::Left) {
        if (onPrevious && currentPage_ > 0) {
            onPrevious();
        }
        return true;
    }
    if (event.key.keyCode == UIKeyCode::Right) {
        if (onNext && currentPage_ < pageCount_ - 1) {
            onNext();
        }
        return true;
    }
    return false;
}

bool PageIndicator::onPointerDown(const UIEvent& event) {
    // Taken so that the release comes back here.
    return isEventInside(event, false);
}

void PageIndicator::onPointerUp(const UIEvent& event) {
    math::vec2 local{0, 0};
    if (!isPointerInside(event, &local, 0) || (currentCentre_.x == 0 && currentCentre_.y == 0)) {
        return;
    }
    if (local.x < currentCentre_.x - kTapSlack) {
        if (onPrevious && currentPage_ > 0) {
            onPrevious();
        }
    } else if (local.x > currentCentre_.x + kTapSlack) {
        if (onNext && currentPage_ < pageCount_ - 1) {
            onNext();
        }
    }
}

// ---- lightbox

Lightbox::Lightbox()
    : UINavigationController(UINavigationBar::Components::BackButton | UINavigationBar::Components::Title) {
    setNavigationBarHeight(kLightboxBarHeight);
    setContentInsets({40, 48, 40, 48});
    setDelegate(this);
}

Lightbox::~Lightbox() {
    setDelegate(nullptr);
    for (UIButton* button : {previousButton_.get(), nextButton_.get(), closeButton_.get()}) {
        if (button != nullptr) {
            button->onClicked = nullptr;
        }
    }
    if (indicator_) {
        indicator_->onPrevious = nullptr;
        indicator_->onNext = nullptr;
    }
}

std::shared_ptr<UIView> Lightbox::onLoadView() {
    std::shared_ptr<UIView> root = UINavigationController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    setNavigationBarColor({1, 1, 1, 1});
    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    bar->setTitleStyle(UITextStyle{{0, 0, 0, 1}, 6, 16});

    closeButton_ = makeSharedView<UIButton>("lightb9-1#UIButton", math::vec2{bar->getSize().width - 48, 0},
                                            UISize{48, 48}, kLightboxCloseGlyph);
    closeButton_->setBackgroundColor({0, 0, 0, 0}, kButtonStateAll);
    closeButton_->setTextColor({0, 0, 0, 1}, kButtonStateAll);
    closeButton_->setFont(ui::kFontIcon24, 0, kButtonStateAll);
    closeButton_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    closeButton_->onClicked = [this](UIButton*, const UIEvent&) { close(); };
    bar->addChild(closeButton_);

    previousButton_ = makeSharedView<UIButton>("lightb9-2#UIButton", math::vec2{0, 0},
                                               UISize{kArrowWidth, kArrowHeight}, kLightboxPreviousGlyph);
    nextButton_ = makeSharedView<UIButton>("lightb9-3#UIButton", math::vec2{0, 0},
                                           UISize{kArrowWidth, kArrowHeight}, kLightboxNextGlyph);
    lightboxStyleArrow(*previousButton_, arrowColor_);
    lightboxStyleArrow(*nextButton_, arrowColor_);
    previousButton_->onClicked = [this](UIButton*, const UIEvent&) { showPrevious(); };
    nextButton_->onClicked = [this](UIButton*, const UIEvent&) { showNext(); };
    root->addChild(previousButton_);
    root->addChild(nextButton_);

    indicator_ = makeSharedView<PageIndicator>("lightb9-4#PageIndicator");
    indicator_->setAutoresizingMask(ui::kResizeNone);
    indicator_->onPrevious = [this] { showPrevious(); };
    indicator_->onNext = [this] { showNext(); };
    root->addChild(indicator_);
    root->setNeedsLayout(false);
    return root;
}

void Lightbox::viewWillAppear(UIViewController* other, AnyData* transitionData) {
    UINavigationController::viewWillAppear(other, transitionData);
    if (!pages_.empty()) {
        showPage(0, 0);
    }
    updateArrows();
    updateDots();
}

void Lightbox::onViewLayout(UISize size, UISize previousSize) {
    UINavigationController::onViewLayout(size, previousSize);
    if (!previousButton_) {
        return;
    }
    const float h = getContentContainer()->getSize().height;
    const float y = (h - kArrowHeight) / 2 + getContentInsets().top;
    previousButton_->setPosition({0, y});
    nextButton_->setPosition({size.width - kArrowWidth, y});
    const UISize dots = indicator_->getSize();
    indicator_->setPosition({(size.width - dots.width) / 2, size.height - dots.height});
}

void Lightbox::transitionWillStart(UINavigationController*, UIViewController*, int, bool) {
    previousVisible_ = false;
    nextVisible_ = false;
    if (previousButton_) {
        previousButton_->setHidden(true);
        nextButton_->setHidden(true);
    }
}

void Lightbox::transitionDidFinish(UINavigationController*, UIViewController*, bool) {
    updateArrows();
}

void Lightbox::updateArrows() {
    const int n = getPageCount();
    previousVisible_ = n > 1 && currentPage_ != 0;
    nextVisible_ = n > 1 && currentPage_ != n - 1;
    if (previousButton_) {
        previousButton_->setHidden(!previousVisible_);
        nextButton_->setHidden(!nextVisible_);
    }
}

void Lightbox::updateDots() {
    if (indicator_) {
        indicator_->setPages(getPageCount(), currentPage_);
    }
}

void Lightbox::addPage(std::shared_ptr<UIView> page) {
    pages_.push_back(std::move(page));
    if (isViewLoaded()) {
        updateArrows();
        updateDots();
    }
}

void Lightbox::setInsetMode(int mode) {
    if (mode == insetMode_) {
        return;
    }
    insetMode_ = mode;
    if (!isViewLoaded()) {
        return;
    }
    if (mode == 0) {
        setContentInsets({40, 48, 40, 48});
    } else if (mode == 1) {
        setContentInsets({0, 48, 0, 48});
    }
}

UISize Lightbox::presentationSize(UISize root) {
    const float limit = root.width >= 992 ? 1232.0f : root.width >= 768 ? 800.0f : 292.0f;
    return {std::min(root.width, limit), std::min(root.height, 700.0f)};
}

void Lightbox::present() {
    const std::shared_ptr<UIViewController> self = shared_from_this(); // throws unless shared
    UISize root{0, 0};
    if (UIViewManager* manager = getUIViewManager();
        manager != nullptr && manager->getRootView() != nullptr) {
        root = manager->getRootView()->getSize();
    }
    UIPopoverOptions options;
    options.contentSize = presentationSize(root);
    options.appearAnimation = 2;
    auto popover = std::make_shared<UIPopoverController_Deprecated>();
    popover->setContentViewController(self, &options);
    popover->onDidDisappear = onDismissed;
    popover_ = popover;
    popover->present(false);
}

void Lightbox::showPage(int index, std::uint32_t animation) {
    if (index < 0 || index >= getPageCount()) {
        return;
    }
    // Set first: a transition that runs at once reads it when it ends.
    currentPage_ = index;
    replaceTopViewController(
        std::make_shared<PresentationController>(pages_[static_cast<std::size_t>(index)]), animation);
    updateDots();
}

void Lightbox::showNext() {
    const int n = getPageCount();
    if (n > 0) {
        showPage((currentPage_ + n + 1) % n, 2);
    }
}

void Lightbox::showPrevious() {
    const int n = getPageCount();
    if (n > 0) {
        showPage((currentPage_ + n - 1) % n, 1);
    }
}

void Lightbox::close() {
    if (const std::shared_ptr<UIPopoverController_Deprecated> popover = popover_.lock()) {
        popover->dismiss(0);
    }
}

} // namespace ui
