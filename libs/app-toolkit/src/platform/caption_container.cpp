#include "app/platform/caption_container.h"

#include "ui/animation.h"

namespace ui {

namespace {

constexpr float kCaptionContainerMoveSeconds = 0.6f;
constexpr int kCaptionContainerMoveOptions = 10;

} // namespace

UICaptionContainer::UICaptionContainer(math::vec2 position, UISize size) : ILayoutAwareView(position, size) {
    content_ = makeSharedUIView("captio0-1#UIView", {0, 0}, size);
    UIView::addChild(content_);
}

UICaptionContainer::~UICaptionContainer() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UICaptionContainer::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    const math::vec2 target{0, offset_};
    const math::vec2 at = content_->getPosition();
    if (at.x == target.x && at.y == target.y) {
        return;
    }
    UIView* content = content_.get();
    UIAnimation::animate(
        UIAnimation::manager(), kCaptionContainerMoveSeconds,
        [content, target](UIAnimationController*) { content->setPosition(target); }, {}, UIEasing::BounceOut,
        kCaptionContainerMoveOptions, this);
}

void UICaptionContainer::addChild(const std::shared_ptr<UIView>& child) {
    content_->addChild(child);
}

UIRect UICaptionContainer::getContentBounds() const {
    UIRect bounds = content_->getContentBounds();
    bounds.bottom += offset_;
    return bounds;
}

float UICaptionContainer::getBandCentre() const {
    return (getSize().height - offset_) * 0.5f + offset_;
}

bool UICaptionContainer::setOffset(float offset) {
    if (offset == offset_) {
        return false;
    }
    offset_ = offset;
    setNeedsLayout(false);
    return true;
}

void UICaptionContainer::setBandHeight(float height) {
    const float width = getSize().width;
    content_->setSize({content_->getSize().width, height});
    setSize({width, height + offset_});
}

void UICaptionContainer::fitToContent() {
    const UIRect bounds = getContentBounds();
    setSize({bounds.right - bounds.left, bounds.bottom - bounds.top});
}

} // namespace ui
