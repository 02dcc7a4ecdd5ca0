#include "ui/help_layout_pane.h"
#include "ui/font_styles.h"

#include "ui/animation.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/icon_button.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_context.h"
#include "utils/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

namespace {

// Sizes and distances of the pane's elements.
struct HelpPaneMetrics {
    static constexpr float kDocumentInset = 10;
    static constexpr float kDocumentMargin = 10;
    static constexpr float kDocumentMaxWidth = 400;
    static constexpr float kDocumentMaxHeight = 600;
    static constexpr float kHelpButtonSize = 80;
    static constexpr float kCornerGap = 10;
    static constexpr float kCornerMinWidth = 100;
    static constexpr float kCornerMinHeight = 30;
    static constexpr float kCornerTitlePadding = 16;
    static constexpr float kMarkerRadius = 15;
    static constexpr float kHoverRingRadius = 18;
    static constexpr float kDotSize = 8;
    static constexpr float kSelectedFrameGrowth = 5;
    static constexpr float kNearCentre = 30;
    static constexpr float kFarMove = 40;
    static constexpr float kPullDistance = 50;
    static constexpr float kAlignDistance = 8;
    static constexpr float kShadowBlur = 6;
    static constexpr float kShadowSpread = -3;
    static constexpr float kShadowAlpha = 0.25f;
};

constexpr char16_t kHelpPaneButtonGlyph[] = u"\uE3F5";
constexpr std::uint32_t kHelpPaneMarkerIcon = 63;
constexpr std::uint32_t kHelpPanePaletteBlue = 1;
constexpr std::uint8_t kHelpPaneResizeCentred = 63;
constexpr std::uint8_t kHelpPaneResizeCorner = 10;

std::uint64_t helpPaneKey(const UIHelpAnnotation& annotation) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(annotation.body) ^
                                      reinterpret_cast<std::uintptr_t>(annotation.title));
}

bool helpPaneInside(const UIRect& r, math::vec2 p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

float helpPaneDistance(math::vec2 a, math::vec2 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// A body that starts with a "[rev]:" line is a Markdown document.
bool helpPaneIsMarkdown(const char16_t* body) {
    if (body == nullptr) {
        return false;
    }
    const char16_t* end = body + std::char_traits<char16_t>::length(body);
    return UIDocumentView::parseRevisionMarker(body, end, nullptr) != nullptr;
}

} // namespace

UIHelpLayoutPane::UIHelpLayoutPane(math::vec2 position, UISize size)
    : UIView(position, size), voronoi_(utils::defaultHeap()) {
    using M = HelpPaneMetrics;
    document_ = makeSharedView<UIDocumentView>("helpla0-1#UIDocumentView", utils::defaultHeap(),
                                               math::vec2{0, 0}, UISize{100, 100});
    document_->setContentInset(M::kDocumentInset);
    document_->setShadow({0, 0}, M::kShadowBlur, M::kShadowSpread, UIColor{0, 0, 0, M::kShadowAlpha});

    helpButton_ = makeSharedView<UIIconButton>(
        "helpla0-2#UIIconButton", kHelpPaneButtonGlyph, ui::kFontIcon32, localized(TextId::Help),
        math::vec2{(size.width - M::kHelpButtonSize) / 2, (size.height - M::kHelpButtonSize) / 2},
        UISize{M::kHelpButtonSize, M::kHelpButtonSize}, UIIconButton::kIconAbove);
    helpButton_->setAutoresizingMask(kHelpPaneResizeCentred);
    const UIColor white{1, 1, 1, 1};
    UIStyle::applyActionButtonStyle(helpButton_.get(), static_cast<int32_t>(UIActionButtonKind::Filled),
                                    &white);
    const UIColor blue{0, 142.0f / 255, 207.0f / 255, 1};
    const UIColor darkBlue{0, 86.0f / 255, 145.0f / 255, 1};
    helpButton_->setTextColor(blue, kButtonStateNormal | kButtonStateHover);
    helpButton_->setTextColor(darkBlue, kButtonStateSelected);
    helpButton_->setHidden(true);
    helpButton_->onClicked = [this](UIButton*, const UIEvent&) {
        if (helpButtonAction_) {
            helpButtonAction_();
        }
    };
    addChild(helpButton_);
}

UIHelpLayoutPane::~UIHelpLayoutPane() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UIHelpLayoutPane::setExtraAction(Action action) {
    using M = HelpPaneMetrics;
    extraAction_ = action;
    if (!extraAction_) {
        if (cornerButton_) {
            cornerButton_->removeFromParent(true);
            cornerButton_.reset();
        }
        return;
    }
    if (cornerButton_) {
        return;
    }
    cornerButton_ = makeSharedView<UIButton>("helpla0-3#UIButton", math::vec2{0, 0}, UISize{0, 0},
                                             localized(TextId::CorporateInformationHelpPane));
    const UIRect title = cornerButton_->measureText(false, 0);
    cornerButton_->setSize({std::max(M::kCornerMinWidth, title.width() + M::kCornerTitlePadding),
                            std::max(M::kCornerMinHeight, title.height())});
    cornerButton_->setBackgroundColor(UIColor{0, 0, 0, 0.25f}, kButtonStateAll);
    cornerButton_->setTextColor(UIColor{1, 1, 1, 1}, kButtonStateAll);
    cornerButton_->onClicked = [this](UIButton*, const UIEvent&) {
        hasAnnotations_ = true;
        if (extraAction_) {
            extraAction_();
        }
    };
    addChild(cornerButton_);
}

math::vec2 UIHelpLayoutPane::toPane(math::vec2 windowPoint) const {
    return {windowPoint.x - area_.left, windowPoint.y - area_.top};
}

void UIHelpLayoutPane::build(const std::shared_ptr<UIView>& target, bool openedForView) {
    using M = HelpPaneMetrics;
    records_.clear();
    extraPoints_.clear();
    openedOnDetails_ = false;
    collectionFull_ = false;
    area_ = getWindowFrame();
    builtSize_ = getSize();
    const UISize size = builtSize_;
    if (cornerButton_) {
        const UISize button = cornerButton_->getSize();
        cornerButton_->setPosition(
            {size.width - button.width - M::kCornerGap, size.height - button.height - M::kCornerGap});
        cornerButton_->setAutoresizingMask(kHelpPaneResizeCorner);
        const math::vec2 at = cornerButton_->getPosition();
        extraPoints_.push_back({at.x + button.width / 2, at.y + button.height / 2});
    }
    if (helpButtonAction_ && helpButton_) {
        const UISize button = helpButton_->getSize();
        helpButton_->setPosition({(size.width - button.width) / 2, (size.height - button.height) / 2});
        helpButton_->setAutoresizingMask(kHelpPaneResizeCentred);
        extraPoints_.push_back({size.width / 2, size.height / 2});
        helpButton_->setHidden(false);
    }
    if (target) {
        collectSubtree(*target);
    }
    selected_ = -1;
    hovered_ = -1;
    visibility_.setImmediate(0);

    if (records_.empty()) {
        hasAnnotations_ = false;
        Record none;
        none.annotation.title = localized(TextId::NoHelpOnThisPage);
        none.annotation.body = localized(TextId::DialogNoAdditionalHelp);
        none.key = helpPaneKey(none.annotation);
        none.anchor = {size.width / 2, size.height / 2};
        records_.push_back(none);
        selected_ = 0;
        showDetails(0, true);
        openedOnDetails_ = true;
        return;
    }
    hasAnnotations_ = true;
    layoutMarkers();
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { visibility_.setValue(1); }, {},
        UIEasing::QuadOut, 0, this);
    setNeedsDisplay(false);
    if (!openedForView || !target->hasHelpProvider()) {
        return;
    }
    UIHelpAnnotation asked[kAnnotationsPerView];
    const int count = target->getHelpAnnotations(asked, kAnnotationsPerView);
    for (int i = 0; i < count; ++i) {
        if (asked[i].body == nullptr) {
            continue;
        }
        const std::uint64_t key = helpPaneKey(asked[i]);
        for (std::size_t r = 0; r < records_.size(); ++r) {
            if (records_[r].key == key) {
                selected_ = static_cast<int>(r);
                showDetails(selected_, true);
                openedOnDetails_ = true;
                return;
            }
        }
        return;
    }
}

// The target, then (when it was visible) its subtree in child order, until the collection is full.
void UIHelpLayoutPane::collectSubtree(UIView& view) {
    const CollectResult result = collect(view);
    if (result == CollectResult::Full) {
        collectionFull_ = true;
        return;
    }
    if (result != CollectResult::Visible) {
        return;
    }
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size() && !collectionFull_; ++i) {
        const UIView::ChildEntry& entry = children[i];
        if (entry.sort_index < 0 || !entry.view) {
            continue;
        }
        const std::shared_ptr<UIView> child = entry.view;
        collectSubtree(*child);
    }
}

UIHelpLayoutPane::CollectResult UIHelpLayoutPane::collect(UIView& view) {
    if (static_cast<int>(records_.size()) > kCollectLimit) {
        return CollectResult::Full;
    }
    const bool visible = view.isVisible(false);
    if (!visible) {
        return CollectResult::Invisible;
    }
    const UIRect window = view.getWindowFrame();
    const UIRect frame{window.top - area_.top, window.left - area_.left, window.bottom - area_.top,
                       window.right - area_.left};
    // An opaque, interactive view drawn later hides the help beneath it.
    if (view.handlesOwnEvents() && view.getBackgroundColor(false).a > 0) {
        for (Record& record : records_) {
            if (!record.covered && helpPaneInside(frame, record.anchor)) {
                record.covered = true;
            }
        }
    }
    if (!view.hasHelpProvider()) {
        return CollectResult::Visible;
    }
    UIHelpAnnotation asked[kAnnotationsPerView];
    const int count = std::min(view.getHelpAnnotations(asked, kAnnotationsPerView), kAnnotationsPerView);
    const UIRect paneArea{0, 0, area_.height(), area_.width()};
    for (int i = 0; i < count; ++i) {
        const UIHelpAnnotation& annotation = asked[i];
        const math::vec2 anchor{frame.left + annotation.anchorX, frame.top + annotation.anchorY};
        if (!helpPaneInside(paneArea, anchor)) {
            continue;
        }
        const std::uint64_t key = helpPaneKey(annotation);
        Record* found = nullptr;
        for (Record& record : records_) {
            if (!record.covered && record.key == key && record.annotation.body == annotation.body &&
                record.annotation.title == annotation.title) {
                found = &record;
                break;
            }
        }
        if (found == nullptr) {
            if (static_cast<int>(records_.size()) >= kMaxRecords) {
                continue;
            }
            records_.push_back(Record{});
            found = &records_.back();
            found->key = key;
            found->annotation = annotation;
        } else if (found->anchor.x <= anchor.x && found->anchor.y <= anchor.y) {
            continue; // the recorded point lies at or above-left of this one
        }
        found->anchor = anchor;
        found->annotation.anchorX = anchor.x;
        found->annotation.anchorY = anchor.y;
        found->viewFrame = frame;
    }
    return CollectResult::Visible;
}

math::vec2 UIHelpLayoutPane::placeMarker(math::vec2 a, math::vec2 c, math::vec2 far) {
    using M = HelpPaneMetrics;
    if (std::fabs(a.x - c.x) <= M::kNearCentre && std::fabs(a.y - c.y) <= M::kNearCentre) {
        const float d = helpPaneDistance(c, far);
        if (d > 0) {
            const float step = std::min(0.75f * d, M::kFarMove);
            c = {c.x + (far.x - c.x) / d * step, c.y + (far.y - c.y) / d * step};
        }
    } else {
        const float d = helpPaneDistance(c, a);
        if (d > M::kPullDistance) {
            c = {a.x + (c.x - a.x) / d * M::kPullDistance, a.y + (c.y - a.y) / d * M::kPullDistance};
        }
    }
    if (std::fabs(a.x - c.x) < M::kAlignDistance) {
        c.x = a.x;
    }
    if (std::fabs(a.y - c.y) < M::kAlignDistance) {
        c.y = a.y;
    }
    return c;
}

void UIHelpLayoutPane::onCellEdge(void* user, int siteIndex, const float* site, int edgeNumber,
                                  const float* ends) {
    auto& self = *static_cast<UIHelpLayoutPane*>(user);
    if (siteIndex < 0 || static_cast<std::size_t>(siteIndex) >= self.markers_.size()) {
        return;
    }
    Marker& marker = self.markers_[static_cast<std::size_t>(siteIndex)];
    if (edgeNumber == 0) {
        marker.vertexSum = {0, 0};
        marker.vertexCount = 0;
    }
    marker.vertexSum = {marker.vertexSum.x + ends[0], marker.vertexSum.y + ends[1]};
    ++marker.vertexCount;
    const math::vec2 centroid{(site[0] + ends[0] + ends[2]) / 3, (site[1] + ends[1] + ends[3]) / 3};
    const float dx = centroid.x - site[0];
    const float dy = centroid.y - site[1];
    const float distance = dx * dx + dy * dy;
    if (edgeNumber == 0 || distance > marker.farDistance) {
        marker.farPoint = centroid;
        marker.farDistance = distance;
    }
}

void UIHelpLayoutPane::layoutMarkers() {
    std::vector<gfx::VoronoiDiagram::Point> points;
    points.reserve(records_.size() + extraPoints_.size());
    for (const Record& record : records_) {
        points.push_back({record.anchor.x, record.anchor.y});
    }
    for (const math::vec2& point : extraPoints_) {
        points.push_back({point.x, point.y});
    }
    markers_.assign(points.size(), Marker{});
    const gfx::VoronoiDiagram::Rect rect{0, 0, area_.width(), area_.height()};
    voronoi_.generate(points.data(), static_cast<int>(points.size()), &rect);
    voronoi_.forEachCellEdge(&UIHelpLayoutPane::onCellEdge, this);
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        Marker& marker = markers_[i];
        const math::vec2 a{points[i].x, points[i].y};
        math::vec2 c = a;
        if (i < records_.size() && marker.vertexCount > 0) {
            const math::vec2 centre{marker.vertexSum.x / static_cast<float>(marker.vertexCount),
                                    marker.vertexSum.y / static_cast<float>(marker.vertexCount)};
            c = placeMarker(a, centre, marker.farPoint);
        }
        marker.x0 = c.x - kMarkerHalfSize;
        marker.y0 = c.y - kMarkerHalfSize;
        marker.x1 = c.x + kMarkerHalfSize;
        marker.y1 = c.y + kMarkerHalfSize;
        marker.anchor = a;
        marker.hidden = i >= records_.size() || records_[i].covered;
    }
}

bool UIHelpLayoutPane::isShowingDetails() const {
    return document_ && document_->getParent() == this;
}

void UIHelpLayoutPane::showDetails(int index, bool animated) {
    using M = HelpPaneMetrics;
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) {
        return;
    }
    const Record& record = records_[static_cast<std::size_t>(index)];
    const UISize size = getSize();
    UISize documentSize{std::min(size.width - 2 * M::kDocumentMargin, M::kDocumentMaxWidth),
                        std::min(size.height - 2 * M::kDocumentMargin, M::kDocumentMaxHeight)};
    document_->setSize(documentSize);
    const char16_t* body = record.annotation.body;
    if (helpPaneIsMarkdown(body)) {
        const auto units = static_cast<std::int64_t>(std::char_traits<char16_t>::length(body));
        document_->loadMarkdown(body, units * 2, false, nullptr);
    } else {
        document_->clear();
        if (record.annotation.title != nullptr) {
            document_->addHeading(record.annotation.title, false);
        }
        if (body != nullptr) {
            document_->addParagraph(body, false);
        }
    }
    document_->updateLayout(false);
    const float content = document_->getContentHeight(true);
    if (content < documentSize.height) {
        documentSize.height = content;
        document_->setSize(documentSize);
    }
    document_->setPosition({(size.width - documentSize.width) / 2, (size.height - documentSize.height) / 2});
    document_->setAlpha(0);
    if (document_->getParent() != this) {
        addChild(document_);
    }
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kFadeSeconds : 0,
        [this](UIAnimationController* controller) {
            document_->setAlpha(1);
            if (controller != nullptr) {
                controller->setRelativeDuration(0.5f);
            }
            visibility_.setValue(0);
            if (hasAnnotations_ && cornerButton_) {
                cornerButton_->setAlpha(0);
            }
        },
        {}, UIEasing::QuadOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
    setNeedsDisplay(false);
}

void UIHelpLayoutPane::hideDetails(bool animated) {
    const bool inPane = isShowingDetails();
    if (selected_ == -1 && !inPane) {
        return;
    }
    selected_ = -1;
    if (!inPane) {
        return;
    }
    const std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kFadeSeconds : 0,
        [this](UIAnimationController* controller) {
            document_->setAlpha(0);
            if (controller != nullptr) {
                controller->setRelativeDuration(0.5f);
            }
            visibility_.setValue(1);
            if (cornerButton_) {
                cornerButton_->setAlpha(1);
            }
        },
        [weak](UIAnimationResult, UIAnimationTrack*) {
            const std::shared_ptr<UIView> self = weak.lock();
            if (!self) {
                return;
            }
            auto& pane = static_cast<UIHelpLayoutPane&>(*self);
            // A newer selection shows the document again; only a document still fading goes.
            if (pane.selected_ == -1 && pane.document_->getParent() == &pane) {
                pane.document_->clear();
                pane.document_->removeFromParent(false);
            }
        },
        UIEasing::QuadOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
    setNeedsDisplay(false);
}

void UIHelpLayoutPane::hide() {
    hideDetails(true);
    if (helpButton_) {
        helpButton_->setHidden(true);
    }
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { visibility_.setValue(0); }, {},
        UIEasing::QuadOut, 0, this);
    setNeedsDisplay(false);
}

// The hovered marker while the point stays in its box, else the first marker whose box holds the point.
int UIHelpLayoutPane::markerAt(math::vec2 point) const {
    if (hovered_ >= 0 && static_cast<std::size_t>(hovered_) < markers_.size() &&
        markers_[static_cast<std::size_t>(hovered_)].contains(point)) {
        return hovered_;
    }
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        if (markers_[i].contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void UIHelpLayoutPane::runClose() {
    if (closeAction_) {
        closeAction_(*this);
    }
}

bool UIHelpLayoutPane::onPointerDown(const UIEvent& event) {
    hovered_ = -1;
    math::vec2 local{0, 0};
    const bool inside = isPointerInside(event, &local, 0);
    if (inside && selected_ == -1 && !isShowingDetails()) {
        hovered_ = markerAt(local);
    }
    return inside;
}

void UIHelpLayoutPane::onPointerMove(const UIEvent& event) {
    if (selected_ != -1 || isShowingDetails()) {
        return;
    }
    math::vec2 local{0, 0};
    isPointerInside(event, &local, 0);
    hovered_ = markerAt(local);
}

bool UIHelpLayoutPane::onPointerHover(const UIEvent& event) {
    if (selected_ != -1 || isShowingDetails()) {
        return true;
    }
    math::vec2 local{0, 0};
    isPointerInside(event, &local, 0);
    const int before = hovered_;
    hovered_ = markerAt(local);
    if (hovered_ != before) {
        setNeedsDisplay(false);
    }
    return true;
}

void UIHelpLayoutPane::onPointerUp(const UIEvent&) {
    const bool nothing = hovered_ == -1 && selected_ == -1 && !isShowingDetails();
    if (nothing || openedOnDetails_) {
        hovered_ = -1;
        runClose();
        return;
    }
    if (hovered_ != -1) {
        selected_ = hovered_;
        // The markers of the corner and help buttons can be selected but have nothing to show.
        showDetails(hovered_, true);
    } else {
        hideDetails(true);
    }
    hovered_ = -1;
}

bool UIHelpLayoutPane::onEvent(const UIEvent& event) {
    if (event.type == UET_ScaleChanged) {
        runClose();
    } else if (event.type == UET_WindowClosing) {
        releaseGraphicsResources();
    }
    return false;
}

void UIHelpLayoutPane::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    // A window resized under the overlay leaves the markers in the wrong places: help closes.
    const UISize size = getSize();
    if (builtSize_.width > 0 && (size.width != builtSize_.width || size.height != builtSize_.height)) {
        builtSize_ = size;
        runClose();
    }
}

void UIHelpLayoutPane::onDraw(UIDrawContext& context) {
    using M = HelpPaneMetrics;
    const float v = visibility_;
    if (v > 0) {
        const UIColor white{1, 1, 1, v};
        const UIColor blue = UIStyle::getColorWithAlpha(kHelpPanePaletteBlue, v);
        const char16_t* glyph = getIconGlyph(kHelpPaneMarkerIcon);
        const auto glyphLength = static_cast<std::uint32_t>(std::char_traits<char16_t>::length(glyph));
        for (std::size_t i = 0; i < markers_.size(); ++i) {
            const Marker& marker = markers_[i];
            if (marker.hidden) {
                continue;
            }
            const bool hovered = static_cast<int>(i) == hovered_;
            const UIColor line = hovered ? blue : white;
            const math::vec2 c = marker.centre();
            const math::vec2 a = marker.anchor;
            const math::vec2 corner =
                std::fabs(c.x - a.x) <= std::fabs(c.y - a.y) ? math::vec2{c.x, a.y} : math::vec2{a.x, c.y};
            const math::vec2 elbow[3] = {c, corner, a};
            context.drawPolyline(elbow, 3, line, 1);
            const float dot = M::kDotSize / 2;
            context.fillEllipse(UIRect{a.y - dot, a.x - dot, a.y + dot, a.x + dot}, line);
            const float r = M::kMarkerRadius;
            // A soft round shadow fading out between radius r - blur and r.
            const UIColor shade{0, 0, 0, M::kShadowAlpha * v / 2};
            for (const float ring : {r, r - M::kShadowBlur / 2}) {
                context.fillEllipse(UIRect{c.y - ring, c.x - ring, c.y + ring, c.x + ring}, shade);
            }
            const float disc = r + M::kShadowSpread;
            context.fillEllipse(UIRect{c.y - disc, c.x - disc, c.y + disc, c.x + disc}, white);
            context.drawText(glyph, glyphLength, UIRect{marker.y0, marker.x0, marker.y1, marker.x1},
                             ui::kFontSymbol24, blue, TextLayoutAlign::Center, TextLayoutAlign::Center, 0);
            if (hovered) {
                const float ring = M::kHoverRingRadius;
                context.strokeEllipse(UIRect{c.y - ring, c.x - ring, c.y + ring, c.x + ring}, white, 1);
            }
        }
    }
    if (selected_ >= 0 && static_cast<std::size_t>(selected_) < records_.size()) {
        const UIRect frame = records_[static_cast<std::size_t>(selected_)].viewFrame;
        if (frame.width() > 0 && frame.height() > 0) {
            const float g = M::kSelectedFrameGrowth;
            context.strokeRect(UIRect{frame.top - g, frame.left - g, frame.bottom + g, frame.right + g},
                               UIColor{1, 1, 1, (1 - v) * 0.6f}, 3);
        }
    }
    // The markers fade through an animated value of this view, not through its own alpha.
    if (visibility_.target() != v) {
        setNeedsDisplay(false);
    }
}

} // namespace ui
