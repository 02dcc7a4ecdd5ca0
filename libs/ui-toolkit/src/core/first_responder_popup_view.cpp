#include "ui/first_responder_popup_view.h"

#include "ui/draw_context.h"
#include "ui/event.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kPopupEdgeMargin = 5.0f;
constexpr float kPopupArrowHalfWidth = 5.0f;
constexpr float kPopupArrowDepth = UIFirstResponderPopupView::kArrow - UIFirstResponderPopupView::kBorder;
constexpr UIColor kPopupOutline{162.0f / 255.0f, 186.0f / 255.0f, 210.0f / 255.0f, 1.0f};

} // namespace

UIFirstResponderPopupView::UIFirstResponderPopupView() : UIView({0, 0}, {100, 30}) {
    visibility_ = UIVisibilityTransition::create(
        0.3f, [this] { setAlpha(0); }, [this] { setAlpha(1); }, UIEasing::CubicInOut);
    setCacheRenderMode(CRM_BitmapRedrawOnResize);
}

UIFirstResponderPopupView::~UIFirstResponderPopupView() = default;

void UIFirstResponderPopupView::setContent(const std::shared_ptr<UIView>& content) {
    if (content_) {
        content_->setEnabled(false);
    }
    content_ = content;
    if (content_) {
        if (content_->getParent() != this) {
            addChild(content_);
        }
        content_->setEnabled(true);
    }
    setNeedsLayout(false);
}

void UIFirstResponderPopupView::show() {
    visibility_->animateIn(0);
}

void UIFirstResponderPopupView::hide() {
    visibility_->animateOut(0);
}

void UIFirstResponderPopupView::onLayout(const UILayoutRecord&) {
    const std::shared_ptr<UIView> target = target_.lock();
    const auto* content = dynamic_cast<const UIFirstResponderPopupContent*>(content_.get());
    UIView* parent = getParent();
    if (!target || content_ == nullptr || parent == nullptr) {
        return;
    }
    const UIRect bounds = parent->getWindowFrame();
    math::vec2 anchor = content != nullptr ? target->convertToWindow(content->getAnchorPoint(*target))
                                           : target->convertToWindow({0, 0});
    const UISize contentSize = content_->getSize();
    setSize({contentSize.width + 2 * kBorder, contentSize.height + kArrow + kBorder});
    anchor.x = std::clamp(anchor.x, bounds.left + kPopupEdgeMargin, bounds.right - kPopupEdgeMargin);
    const float y = anchor.y - kArrow;
    float top = 0;
    if (y >= bounds.top + kPopupEdgeMargin) {
        content_->setPosition({kBorder, kBorder});
        top = y - kBorder;
        arrowAtTop_ = false;
    } else {
        const UIRect targetFrame = target->getWindowFrame();
        top = targetFrame.bottom + (targetFrame.top - (contentSize.height + y + kArrow));
        content_->setPosition({kBorder, kArrow});
        arrowAtTop_ = true;
    }
    setPosition(parent->convertFromWindow({anchor.x - kBorder, top}));
    setNeedsDisplay(false);
}

void UIFirstResponderPopupView::outlinePoints(UISize size, bool arrowAtTop, math::vec2 points[7]) {
    const float w = size.width;
    const float h = size.height;
    const float c = w / 2;
    const float d = kPopupArrowDepth;
    const float a = kPopupArrowHalfWidth;
    if (arrowAtTop) {
        const math::vec2 outline[7] = {{0, d}, {c - a, d}, {c, 0}, {c + a, d}, {w, d}, {w, h}, {0, h}};
        std::copy(outline, outline + 7, points);
    } else {
        const math::vec2 outline[7] = {{0, 0}, {w, 0},         {w, h - d}, {c + a, h - d},
                                       {c, h}, {c - a, h - d}, {0, h - d}};
        std::copy(outline, outline + 7, points);
    }
}

void UIFirstResponderPopupView::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const bool sameShape = outline_ && outline_->drawContext() == &context &&
                           outlineSize_.width == size.width && outlineSize_.height == size.height &&
                           outlineArrowAtTop_ == arrowAtTop_;
    if (!sameShape) {
        outline_.reset();
        math::vec2 points[7];
        outlinePoints(size, arrowAtTop_, points);
        outline_ = context.makeUIPolygon(context.createPolygon(points, 7, 1.0f));
        outlineSize_ = size;
        outlineArrowAtTop_ = arrowAtTop_;
    }
    if (outline_->handle() != nullptr) {
        context.setPaint(UIPaint::makeSolidColor(kPopupOutline, 1.0f));
        context.strokePolygon(outline_->handle(), {0, 0}, 1.0f);
    }
}

void UIFirstResponderPopupView::releaseGraphicsResources() {
    outline_.reset();
}

bool UIFirstResponderPopupView::onEvent(const UIEvent& event) {
    if (event.type != UET_KeyboardShift) {
        return false;
    }
    const math::vec2 position = getPosition();
    setPosition({position.x, position.y + event.keyboardShift.deltaY});
    return false;
}

} // namespace ui
